#pragma once

// A bounded queue between producer threads and one consumer thread, where both sides may stop
// early: producers wait while it is full, `pop` waits for the next item. `finish` says no more
// items come (the consumer still takes what is queued); `close` says the consumer stopped (waiting
// producers are let go and every later push fails).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zephrin {

template <typename T>
class HandoffQueue {
public:
    explicit HandoffQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // False once the consumer has closed the queue.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_)
            return false;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }
    // The next item; nothing once the queue is finished and empty, or closed.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return done_ || closed_ || !items_.empty(); });
        if (items_.empty() || closed_)
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        room_.notify_one();
        return item;
    }
    void finish() {
        std::lock_guard lock(mutex_);
        done_ = true;
        ready_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        room_.notify_all();
        ready_.notify_all();
    }

private:
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool done_{false};
    bool closed_{false};
};

}  // namespace zephrin
