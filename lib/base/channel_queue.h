#pragma once

// The queue every channel is built on: values in order behind one mutex, a capacity, and the two
// ways a channel ends. Each channel kind adds only how a waiting receiver or sender is woken (the
// foreground executor, an Asio strand, a blocking wait), so the rules below are written once:
//  - a send is refused with `Closed` once either end closed, and with `Full` when the queue is at
//    capacity and the channel refuses rather than replaces;
//  - closing the sending side keeps what is queued: the receiver drains it, then sees the end;
//  - closing the receiving side drops what is queued, since no one is left to take it.
// Every member ending in `_locked` expects `mutex` held by the caller, who also holds it while
// deciding whom to wake; the waking itself happens after the lock is released.

#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "base/send_status.h"

namespace zephrin {

// What a send does when the queue is at capacity: refuse the value, or let it replace the one
// waiting (a channel of the latest state, where an older state is worth nothing).
enum class WhenFull { Refuse, Replace };

template <typename T>
class ChannelQueue {
public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    explicit ChannelQueue(std::size_t capacity = kUnbounded, WhenFull when_full = WhenFull::Refuse)
        : capacity_(capacity), when_full_(when_full) {}

    // Guards the queue and whatever wake-up state the channel built on it keeps.
    mutable std::mutex mutex;

    bool has_room_locked() const {
        return when_full_ == WhenFull::Replace || queue_.size() < capacity_;
    }

    // Queues `value` when the channel is open and has room; `value` is moved from only when the
    // result is `Sent`, so a refused value stays with the caller.
    SendStatus offer_locked(T& value) {
        if (closed_locked())
            return SendStatus::Closed;
        if (!has_room_locked())
            return SendStatus::Full;
        push_locked(std::move(value));
        return SendStatus::Sent;
    }

    // Queues `value` without checking: for a caller that has checked room and openness itself.
    void push_locked(T&& value) {
        if (when_full_ == WhenFull::Replace && queue_.size() >= capacity_ && !queue_.empty()) {
            queue_.back() = std::move(value);
        } else {
            queue_.push_back(std::move(value));
        }
    }

    // The oldest queued value, if any.
    std::optional<T> pop_locked() {
        if (queue_.empty())
            return std::nullopt;
        std::optional<T> value(std::move(queue_.front()));
        queue_.pop_front();
        return value;
    }

    // No more values will be accepted; those queued can still be taken.
    void close_send_locked() { send_closed_ = true; }
    // No more values will be accepted, and those queued are handed back to be dropped; the
    // caller destroys them after releasing the lock, so a value's destructor never runs under it.
    [[nodiscard]] std::deque<T> close_receive_locked() {
        receive_closed_ = true;
        return std::exchange(queue_, {});
    }

    bool send_closed_locked() const { return send_closed_; }
    bool receive_closed_locked() const { return receive_closed_; }
    // Either end closed: nothing more can be sent.
    bool closed_locked() const { return send_closed_ || receive_closed_; }
    // Closed and drained: nothing more can be received.
    bool finished_locked() const { return queue_.empty() && closed_locked(); }
    // A receiver would not wait: a value is queued, or the channel is closed.
    bool ready_locked() const { return !queue_.empty() || closed_locked(); }
    bool empty_locked() const { return queue_.empty(); }
    std::size_t size_locked() const { return queue_.size(); }

private:
    std::deque<T> queue_;
    const std::size_t capacity_;
    const WhenFull when_full_;
    bool send_closed_{false};
    bool receive_closed_{false};
};

}  // namespace zephrin
