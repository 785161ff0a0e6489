#pragma once

// The seam between the framework and whatever loop drives the main thread. The App and every
// task reach the platform only through this interface: the headless loop, the deterministic test
// dispatcher and the Qt event loop implement it.

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

namespace gui {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

// One frame at 60 Hz: the shortest timer interval the framework expects to be asked for.
inline constexpr Duration kFrameInterval = std::chrono::microseconds(16667);

// A move-only `void()` callable. Work crosses threads in these, so captured values (channels,
// results, unique owners) need not be copyable.
class Runnable {
public:
    Runnable() = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Runnable> &&
                                                      std::is_invocable_v<F&>>>
    Runnable(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

    Runnable(Runnable&&) noexcept = default;
    Runnable& operator=(Runnable&&) noexcept = default;

    explicit operator bool() const { return impl_ != nullptr; }
    void operator()() { impl_->call(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void call() = 0;
    };
    template <typename F>
    struct Impl final : Base {
        explicit Impl(F&& f) : f(std::move(f)) {}
        explicit Impl(const F& f) : f(f) {}
        void call() override { f(); }
        F f;
    };
    std::unique_ptr<Base> impl_;
};

// Runs work on the main thread and on background threads, and tells time.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    // Queues `work` for the main thread and wakes the main loop. Callable from any thread; work
    // posted from one thread runs in the order it was posted (the test dispatcher may interleave
    // it with other runnable work in its seeded order).
    virtual void post(Runnable work) = 0;

    // Queues `work` for the main thread once `delay` has passed on this dispatcher's clock.
    // Callable from any thread.
    virtual void post_after(Duration delay, Runnable work) = 0;

    // Runs `work` on a background thread. Callable from any thread.
    virtual void post_background(Runnable work) = 0;

    // This dispatcher's monotonic clock (fake in tests).
    virtual TimePoint now() const = 0;

    // True on the thread that runs the main loop.
    virtual bool is_main_thread() const = 0;
};

}  // namespace gui
