#include "gui/executor/thread_pool.h"

#include <algorithm>

#include "base/panic.h"

namespace gui {

ThreadPool::ThreadPool(std::string name, unsigned threads) : name_(std::move(name)) {
    if (threads == 0)
        threads = std::max(2u, std::thread::hardware_concurrency());
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { worker(); });
}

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
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

// Background workers: they only run posted closures; results go back to the main thread through
// the dispatcher (channels, task completions), never through shared state.
void ThreadPool::worker() {
    zephrin::set_current_thread_name(name_);
    for (;;) {
        Runnable work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

}  // namespace gui
