/*
 * Passes lines from a sending thread to a receiving one through a queue guarded by one mutex, with
 * a condition variable that wakes the receiver for a new line or the sender's end. Closing the
 * sender keeps queued lines for `receive`; closing the receiver drops them and makes later sends
 * fail.
 */
#include "agent/limits/line_channel.h"

namespace zephrin::agent {

bool LineChannel::send(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_closed_)
            return false;
        lines_.push_back(std::move(line));
    }
    ready_.notify_all();
    return true;
}

void LineChannel::close_sender() {
    {
        std::lock_guard lock(mutex_);
        sender_closed_ = true;
    }
    ready_.notify_all();
}

void LineChannel::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    lines_.clear();
}

LineChannel::Received LineChannel::receive(SteadyTime deadline, const Clock& clock) {
    std::uint64_t token = 0;
    if (clock.manual()) {
        // The wake only pokes the condition; the loop below reads the time itself.
        std::weak_ptr<LineChannel> weak = weak_from_this();
        token = clock.at(deadline, [weak] {
            // Taking the lock before notifying means a receiver between its time check and its
            // wait cannot miss the wake.
            if (auto self = weak.lock()) {
                { std::lock_guard lock(self->mutex_); }
                self->ready_.notify_all();
            }
        });
    }
    std::unique_lock lock(mutex_);
    Received result{Status::TimedOut, {}};
    while (true) {
        // Queued lines come before closing and the deadline, so even an expired deadline still
        // yields a waiting line.
        if (!lines_.empty()) {
            result = {Status::Line, std::move(lines_.front())};
            lines_.pop_front();
            break;
        }
        if (sender_closed_) {
            result.status = Status::Closed;
            break;
        }
        if (clock.now() >= deadline)
            break;
        if (clock.manual()) {
            ready_.wait(lock);
        } else {
            ready_.wait_until(lock, deadline);
        }
    }
    // The wake takes this mutex too, so it is released before calling into the clock.
    lock.unlock();
    if (token)
        clock.cancel(token);
    return result;
}

}  // namespace zephrin::agent
