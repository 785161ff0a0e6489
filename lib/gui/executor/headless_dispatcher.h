#pragma once

// A plain main loop without any window system: for tools, the agent-side harnesses and tests
// that need real threads. The thread that constructs it is the main thread.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "gui/executor/dispatcher.h"

namespace gui {

class ThreadPool;

class HeadlessDispatcher final : public Dispatcher {
public:
    explicit HeadlessDispatcher(unsigned background_threads = 0);
    ~HeadlessDispatcher() override;

    // Runs posted work and due timers until quit() is called (from any thread).
    void run();
    // Runs posted work and timers that are already due until none is left; does not wait for
    // timers in the future. Returns whether anything ran.
    bool run_until_idle();
    // Makes run() return once the work running now finishes. Callable from any thread.
    void quit();

    // Dispatcher
    void post(Runnable work) override;
    void post_after(Duration delay, Runnable work) override;
    void post_background(Runnable work) override;
    TimePoint now() const override;
    bool is_main_thread() const override;

private:
    // Takes one unit of work that is ready now, if any.
    Runnable take_ready(std::unique_lock<std::mutex>& lock);

    std::thread::id main_thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Runnable> ready_;
    // Timers by due time; the sequence number keeps equal due times in posting order.
    std::map<std::pair<TimePoint, uint64_t>, Runnable> timers_;
    uint64_t next_timer_seq_{0};
    bool quit_requested_{false};
    std::unique_ptr<ThreadPool> pool_;
};

}  // namespace gui
