#pragma once

// The framework's dispatcher on the Qt event loop: work posted from any thread wakes the loop and
// runs on the main thread in posting order; timers run there when due; background work goes to a
// thread pool. Construct it on the main thread, after the Qt application exists.

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/executor/dispatcher.h"

class QObject;
class QTimer;

namespace gui {

class ThreadPool;

class QtDispatcher final : public Dispatcher {
public:
    explicit QtDispatcher(unsigned background_threads = 0);
    ~QtDispatcher() override;

    // Dispatcher
    void post(Runnable work) override;
    void post_after(Duration delay, Runnable work) override;
    void post_background(Runnable work) override;
    TimePoint now() const override;
    bool is_main_thread() const override;

private:
    void schedule_drain();  // any thread, lock held
    void drain();           // main thread
    void arm_timer();       // main thread

    std::thread::id main_thread_;
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<QTimer> timer_;
    std::mutex mutex_;
    std::vector<Runnable> ready_;
    // Timers by due time; the sequence number keeps equal due times in posting order.
    std::map<std::pair<TimePoint, uint64_t>, Runnable> timers_;
    uint64_t next_timer_seq_{0};
    bool drain_scheduled_{false};
    std::unique_ptr<ThreadPool> pool_;
};

}  // namespace gui
