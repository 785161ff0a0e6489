#pragma once

// A fixed pool of named worker threads running queued work in FIFO order. Dispatchers use it for
// `post_background`; it joins its threads on destruction after finishing the queue.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/executor/dispatcher.h"

namespace gui {

class ThreadPool {
public:
    // `threads` = 0 picks one per core, at least two. Threads are named `name`.
    explicit ThreadPool(std::string name = "gui-background", unsigned threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(Runnable work);

private:
    void worker();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Runnable> queue_;
    bool stopping_{false};
    std::vector<std::thread> threads_;
};

}  // namespace gui
