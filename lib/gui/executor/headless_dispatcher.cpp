#include "gui/executor/headless_dispatcher.h"

#include "gui/executor/thread_pool.h"

namespace gui {

HeadlessDispatcher::HeadlessDispatcher(unsigned background_threads)
    : main_thread_(std::this_thread::get_id()),
      pool_(std::make_unique<ThreadPool>("gui-background", background_threads)) {}

HeadlessDispatcher::~HeadlessDispatcher() {
    // Background work may still post to the main queue while the pool drains.
    pool_.reset();
}

void HeadlessDispatcher::post(Runnable work) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void HeadlessDispatcher::post_after(Duration delay, Runnable work) {
    {
        std::lock_guard lock(mutex_);
        timers_.emplace(std::pair{now() + delay, next_timer_seq_++}, std::move(work));
    }
    wake_.notify_one();
}

void HeadlessDispatcher::post_background(Runnable work) {
    pool_->post(std::move(work));
}

TimePoint HeadlessDispatcher::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

bool HeadlessDispatcher::is_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

Runnable HeadlessDispatcher::take_ready(std::unique_lock<std::mutex>&) {
    // Due timers go behind work that is already queued, so a busy queue cannot starve them and
    // they cannot starve it.
    auto current = now();
    while (!timers_.empty() && timers_.begin()->first.first <= current) {
        ready_.push_back(std::move(timers_.begin()->second));
        timers_.erase(timers_.begin());
    }
    if (ready_.empty())
        return {};
    Runnable work = std::move(ready_.front());
    ready_.pop_front();
    return work;
}

void HeadlessDispatcher::run() {
    std::unique_lock lock(mutex_);
    while (!quit_requested_) {
        if (Runnable work = take_ready(lock)) {
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        if (timers_.empty()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, timers_.begin()->first.first);
        }
    }
    // A quit that arrives before run() starts still ends it; the next run() starts afresh.
    quit_requested_ = false;
}

bool HeadlessDispatcher::run_until_idle() {
    bool ran = false;
    std::unique_lock lock(mutex_);
    while (Runnable work = take_ready(lock)) {
        lock.unlock();
        work();
        ran = true;
        lock.lock();
    }
    return ran;
}

void HeadlessDispatcher::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_requested_ = true;
    }
    wake_.notify_all();
}

}  // namespace gui
