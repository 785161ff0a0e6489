#pragma once

// A pool of named worker threads running queued work in FIFO order. Dispatchers use it for
// `post_background`. Workers start on demand, one for each piece of work that finds every started
// worker busy, up to the pool's size; an application that posts little background work keeps few
// threads (and their stacks). With an idle end, a worker that has waited that long for work ends,
// and later work starts one again: an application at rest keeps none. Without one, workers stay.
// The pool joins its threads on destruction after finishing the queue.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/executor/dispatcher.h"

namespace gui {

class ThreadPool {
public:
    // Whether every worker is called `name`, or `name` followed by "-" and its index from 0.
    enum class ThreadNames : bool { Shared, Indexed };

    // `threads` = 0 allows one per core, at least two. Threads are named after `name`.
    // `idle_end`: how long a worker waits for work before it ends; none keeps workers for good.
    explicit ThreadPool(std::string name = "gui-background", unsigned threads = 0,
                        ThreadNames names = ThreadNames::Shared,
                        std::optional<std::chrono::milliseconds> idle_end = std::nullopt);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(Runnable work);

    // The workers running now (started and not ended for idleness).
    std::size_t thread_count() const;
    // The most workers the pool starts.
    std::size_t max_threads() const { return max_threads_; }
    // Blocks until the queue is empty and every started worker waits for work.
    void wait_until_idle();

private:
    void worker(std::string name, std::size_t index);
    // The lowest worker index no running worker has; indexed names stay 0 .. size - 1.
    std::size_t free_index() const;

    std::string name_;
    ThreadNames names_;
    std::size_t max_threads_;
    std::optional<std::chrono::milliseconds> idle_end_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_changed_;
    std::deque<Runnable> queue_;
    std::size_t idle_{0};  // workers waiting for work and not yet handed any
    bool stopping_{false};
    std::map<std::size_t, std::thread> threads_;  // running workers by index
    std::vector<std::thread> ended_;              // ended for idleness, not yet joined
};

}  // namespace gui
