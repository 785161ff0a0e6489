#pragma once

// Executors: where tasks run. The foreground executor runs root tasks on the main thread and
// keeps detached ones; the background executor runs plain functions on the dispatcher's thread
// pool and hands their results back as foreground tasks.

#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_set>

#include "gui/executor/dispatcher.h"
#include "gui/executor/task.h"

namespace gui {

namespace detail {
template <typename>
struct TaskValue;
template <typename T>
struct TaskValue<Task<T>> {
    using type = T;
};
}  // namespace detail

class ForegroundExecutor {
public:
    explicit ForegroundExecutor(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
    // Destroys the detached tasks that have not finished.
    ~ForegroundExecutor();
    ForegroundExecutor(const ForegroundExecutor&) = delete;
    ForegroundExecutor& operator=(const ForegroundExecutor&) = delete;

    Dispatcher& dispatcher() const { return dispatcher_; }

    // Starts `task` on the main thread (its first step runs from the dispatcher's queue, never
    // inside this call). Keep the returned handle or detach it; dropping it cancels the task.
    template <typename T>
    Task<T> spawn(Task<T> task) {
        start(task.handle(), task.handle().promise());
        return task;
    }

    // Calls `make(args...)`, a function returning a Task, and spawns the task. The callable is
    // kept alive as long as the task, so a lambda's captures stay valid across suspensions.
    template <typename F, typename... Args>
    auto spawn_fn(F make, Args... args) {
        return spawn(keep_alive(std::move(make), std::move(args)...));
    }

    // Called by Task::detach.
    void adopt(std::coroutine_handle<> root_frame);
    void forget(std::coroutine_handle<> root_frame);

private:
    template <typename F, typename... Args>
    static auto keep_alive(F make, Args... args) -> std::invoke_result_t<F&, Args&...> {
        if constexpr (std::is_void_v<
                          typename detail::TaskValue<std::invoke_result_t<F&, Args&...>>::type>) {
            co_await std::invoke(make, args...);
        } else {
            co_return co_await std::invoke(make, args...);
        }
    }

    void start(std::coroutine_handle<> frame, detail::PromiseBase& promise);

    Dispatcher& dispatcher_;
    std::unordered_set<void*> detached_;
};

namespace detail {

// The result of one background job, handed to the main thread.
template <typename R>
struct BackgroundResult {
    std::mutex mutex;
    bool done{false};
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    SuspensionPtr waiter;

    template <typename... V>
    void complete(V&&... v) {
        SuspensionPtr w;
        {
            std::lock_guard lock(mutex);
            if constexpr (!std::is_void_v<R>)
                value.emplace(std::forward<V>(v)...);
            done = true;
            w = std::move(waiter);
        }
        if (w)
            wake(w);
    }

    struct Awaiter {
        std::shared_ptr<BackgroundResult> state;
        bool await_ready() {
            std::lock_guard lock(state->mutex);
            return state->done;
        }
        template <typename P>
        bool await_suspend(std::coroutine_handle<P> h) {
            auto s = suspend(h);
            std::lock_guard lock(state->mutex);
            if (state->done)
                return false;
            state->waiter = std::move(s);
            return true;
        }
        R await_resume() {
            if constexpr (!std::is_void_v<R>) {
                std::lock_guard lock(state->mutex);
                return std::move(*state->value);
            }
        }
    };
};

template <typename R>
Task<R> await_background(std::shared_ptr<BackgroundResult<R>> state) {
    // A named awaiter: g++ 12 mishandles brace-initialised temporaries inside co_await.
    typename BackgroundResult<R>::Awaiter awaiter{std::move(state)};
    if constexpr (std::is_void_v<R>) {
        co_await awaiter;
    } else {
        co_return co_await awaiter;
    }
}

}  // namespace detail

class BackgroundExecutor {
public:
    BackgroundExecutor(Dispatcher& dispatcher, ForegroundExecutor& foreground)
        : dispatcher_(dispatcher), foreground_(foreground) {}

    // Runs `work()` on a background thread. The returned task (already spawned on the main
    // thread) finishes with work's result; await it from a foreground task. Dropping the task
    // discards the result; the work itself still runs to its end. `work` must not touch
    // entities.
    template <typename F>
    auto spawn(F work) -> Task<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto state = std::make_shared<detail::BackgroundResult<R>>();
        dispatcher_.post_background([state, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<R>) {
                work();
                state->complete();
            } else {
                state->complete(work());
            }
        });
        return foreground_.spawn(detail::await_background<R>(std::move(state)));
    }

private:
    Dispatcher& dispatcher_;
    ForegroundExecutor& foreground_;
};

}  // namespace gui
