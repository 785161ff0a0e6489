#include "gui/executor/thread_pool.h"

#include <algorithm>

#include "base/panic.h"

namespace gui {

ThreadPool::ThreadPool(std::string name, unsigned threads, ThreadNames names)
    : name_(std::move(name)),
      names_(names),
      max_threads_(threads != 0 ? threads : std::max(2u, std::thread::hardware_concurrency())) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void ThreadPool::post(Runnable work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // Each idle worker takes one queued piece of work, so the queue longer than the idle workers
    // means this piece would wait behind busy ones.
    if (queue_.size() > idle_ && threads_.size() < max_threads_)
        threads_.emplace_back([this, name = names_ == ThreadNames::Indexed
                                                ? name_ + "-" + std::to_string(threads_.size())
                                                : name_] { worker(name); });
    else
        wake_.notify_one();
}

std::size_t ThreadPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void ThreadPool::wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_changed_.wait(lock, [&] { return queue_.empty() && idle_ == threads_.size(); });
}

// Background workers: they only run posted closures; results go back to the main thread through
// the dispatcher (channels, task completions), never through shared state.
void ThreadPool::worker(std::string name) {
    zephrin::set_current_thread_name(std::move(name));
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_)
                return;
            ++idle_;
            idle_changed_.notify_all();
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            continue;
        }
        Runnable work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        work = Runnable();  // what the closure holds is released outside the lock
        lock.lock();
    }
}

}  // namespace gui
