#include "gui/executor/thread_pool.h"

#include <algorithm>

#include "base/panic.h"

namespace gui {

ThreadPool::ThreadPool(std::string name, unsigned threads, ThreadNames names,
                       std::optional<std::chrono::milliseconds> idle_end)
    : name_(std::move(name)),
      names_(names),
      max_threads_(threads != 0 ? threads : std::max(2u, std::thread::hardware_concurrency())),
      idle_end_(idle_end) {}

ThreadPool::~ThreadPool() {
    std::map<std::size_t, std::thread> running;
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // From here no worker ends for idleness, so the lists no longer change.
        running = std::move(threads_);
        ended = std::move(ended_);
    }
    wake_.notify_all();
    for (auto& [index, t] : running)
        t.join();
    for (auto& t : ended)
        t.join();
}

void ThreadPool::post(Runnable work) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        // Each idle worker takes one queued piece of work, so the queue longer than the idle
        // workers means this piece would wait behind busy ones.
        if (queue_.size() > idle_ && threads_.size() < max_threads_) {
            const std::size_t index = free_index();
            std::string name =
                names_ == ThreadNames::Indexed ? name_ + "-" + std::to_string(index) : name_;
            threads_.emplace(index, std::thread([this, name = std::move(name), index]() mutable {
                                 worker(std::move(name), index);
                             }));
            // Workers that ended are past their last touch of the pool: joining them is brief.
            ended = std::move(ended_);
            ended_.clear();
        } else {
            wake_.notify_one();
        }
    }
    for (auto& t : ended)
        t.join();
}

std::size_t ThreadPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::size_t ThreadPool::free_index() const {
    std::size_t index = 0;
    for (const auto& [used, t] : threads_) {
        if (used != index)
            break;
        ++index;
    }
    return index;
}

void ThreadPool::wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_changed_.wait(lock, [&] { return queue_.empty() && idle_ == threads_.size(); });
}

// Background workers: they only run posted closures; results go back to the main thread through
// the dispatcher (channels, task completions), never through shared state.
void ThreadPool::worker(std::string name, std::size_t index) {
    zephrin::set_current_thread_name(std::move(name));
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_)
                return;
            ++idle_;
            idle_changed_.notify_all();
            auto ready = [&] { return stopping_ || !queue_.empty(); };
            bool woken = true;
            if (idle_end_)
                woken = wake_.wait_for(lock, *idle_end_, ready);
            else
                wake_.wait(lock, ready);
            --idle_;
            if (!woken) {
                // Idle for the whole span: this worker goes, and later work starts another.
                auto self = threads_.find(index);
                ended_.push_back(std::move(self->second));
                threads_.erase(self);
                idle_changed_.notify_all();
                return;
            }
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
