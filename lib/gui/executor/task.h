#pragma once

// Tasks: C++20 coroutines that run on the main thread.
//
// A function returning `Task<T>` is a coroutine that starts suspended. It runs when it is spawned
// on a `ForegroundExecutor` (then it is a root task) or when another task awaits it (then it runs
// as part of the awaiting task). Whoever holds the `Task` owns the coroutine: dropping the handle
// destroys the suspended coroutine, which runs the destructors of its locals, and any waker that
// fires later does nothing. `detach()` hands a spawned task to its executor, which keeps it until
// it finishes (or until the executor goes). An exception escaping a task is a broken invariant:
// fallible work returns `zephrin::Result`.
//
// Everything a task awaits (timers, channels, background results, other tasks) resumes it on the
// main thread, through the dispatcher's queue.

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "gui/executor/dispatcher.h"

namespace gui {

template <typename T = void>
class Task;
class ForegroundExecutor;

namespace detail {

struct TaskRoot;

// One suspension of a task, woken at most once by whatever completes what it waits for.
struct Suspension {
    std::weak_ptr<TaskRoot> root;
    std::coroutine_handle<> handle;
    Dispatcher* dispatcher{nullptr};
    std::atomic<bool> fired{false};
};
using SuspensionPtr = std::shared_ptr<Suspension>;

// Wakes `s` from any thread: the resume is queued on the main thread. Later wakes do nothing.
void wake(const SuspensionPtr& s);
// Wakes `s` on the main thread at once; only for callbacks the dispatcher runs directly.
void wake_now(const SuspensionPtr& s);

// Shared by the frames of one root task (the spawned coroutine and the tasks it awaits).
struct TaskRoot {
    Dispatcher* dispatcher{nullptr};
    ForegroundExecutor* executor{nullptr};
    std::coroutine_handle<> handle;  // the spawned frame
    int running{0};
    bool drop_when_idle{false};  // the owner let go while the task was running
    bool detached{false};

    // Resumes `frame` (one of this root's frames), then destroys the root frame if its owner
    // dropped it meanwhile or it finished while detached.
    void resume(std::coroutine_handle<> frame);
    // Ends the task quietly: a detached task is destroyed after this resume; an owned one stays
    // suspended until its owner drops it.
    void abandon();
};

[[noreturn]] void task_exception();
[[noreturn]] void task_not_spawned(const char* what);
void detach_root(const std::shared_ptr<TaskRoot>& root, std::coroutine_handle<> handle);
void drop_root_frame(const std::shared_ptr<TaskRoot>& root, std::coroutine_handle<> handle);

class PromiseBase {
public:
    std::shared_ptr<TaskRoot> root;
    std::coroutine_handle<> continuation;  // an awaiting frame of the same root
    SuspensionPtr waiter;                  // another root awaiting this spawned task

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            PromiseBase& p = h.promise();
            if (p.continuation)
                return p.continuation;
            if (p.waiter)
                wake(p.waiter);
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { task_exception(); }
};

template <typename T>
class Promise : public PromiseBase {
public:
    Task<T> get_return_object() noexcept;
    template <typename U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    std::optional<T> value;
};

template <>
class Promise<void> : public PromiseBase {
public:
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
};

// Creates the suspension for frame `h`, which must belong to a running task.
template <typename P>
SuspensionPtr suspend(std::coroutine_handle<P> h) {
    PromiseBase& p = h.promise();
    if (!p.root)
        task_not_spawned("awaited");
    auto s = std::make_shared<Suspension>();
    s->root = p.root;
    s->handle = h;
    s->dispatcher = p.root->dispatcher;
    return s;
}

template <typename P>
TaskRoot& root_of(std::coroutine_handle<P> h) {
    PromiseBase& p = h.promise();
    if (!p.root)
        task_not_spawned("awaited");
    return *p.root;
}

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    ~Task() { reset(); }

    // True when this handle owns a coroutine.
    bool valid() const { return static_cast<bool>(h_); }
    // True once the coroutine has returned.
    bool is_ready() const { return h_ && h_.done(); }

    // Hands the spawned task to its executor, which keeps it running to its end.
    void detach() {
        if (!h_)
            return;
        auto h = std::exchange(h_, {});
        auto root = h.promise().root;
        if (!root)
            detail::task_not_spawned("detached");
        detail::detach_root(root, h);
    }

    // Cancels the task: the coroutine is destroyed (now, or right after its current step if it
    // is the one running).
    void reset() {
        if (!h_)
            return;
        auto h = std::exchange(h_, {});
        detail::drop_root_frame(h.promise().root, h);
    }

    Handle handle() const { return h_; }
    Handle release() { return std::exchange(h_, {}); }

    struct Awaiter {
        Handle inner;
        bool await_ready() const noexcept { return inner.done(); }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> outer) {
            promise_type& p = inner.promise();
            if (!p.root) {
                // Not spawned: it runs as part of the awaiting task and returns straight to it.
                p.root = outer.promise().root;
                if (!p.root)
                    detail::task_not_spawned("awaited");
                p.continuation = outer;
                return inner;
            }
            p.waiter = detail::suspend(outer);
            return std::noop_coroutine();
        }
        T await_resume() {
            if constexpr (!std::is_void_v<T>)
                return std::move(*inner.promise().value);
        }
    };
    Awaiter operator co_await() const& { return Awaiter{h_}; }
    Awaiter operator co_await() && { return Awaiter{h_}; }

private:
    Handle h_;
};

namespace detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

}  // namespace detail

// Awaitable: resumes the task after `delay` on the dispatcher's clock (a timer; the framework
// uses intervals from one frame, kFrameInterval, to 30 s).
class Timer {
public:
    explicit Timer(Duration delay) : delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> h) {
        auto s = detail::suspend(h);
        s->dispatcher->post_after(delay_, [s] { detail::wake_now(s); });
    }
    void await_resume() const noexcept {}

private:
    Duration delay_;
};

inline Timer timer(Duration delay) {
    return Timer(delay);
}

// Awaitable: lets other main-thread work run, then continues.
struct Yield {
    bool await_ready() const noexcept { return false; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> h) {
        detail::wake(detail::suspend(h));
    }
    void await_resume() const noexcept {}
};
inline Yield yield_now() {
    return {};
}

}  // namespace gui
