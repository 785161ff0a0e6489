#pragma once

// A channel of capacity one that carries messages without content, between a named thread and
// the main thread. A message offered while one is waiting is either dropped (`try_send`) or waits
// for room (`send`). Either end notices when the other end is gone.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "base/channel_queue.h"

namespace zephrin::instance {

namespace detail {
struct Pulse {};

// The sending side closes when the sender is gone, the receiving side when the receiver is.
struct PulseState : ChannelQueue<Pulse> {
    PulseState() : ChannelQueue<Pulse>(1) {}
    std::condition_variable changed;
    std::function<void()> on_ready;  // called, without the lock, after a message arrives
};
}  // namespace detail

enum class SendResult { Sent, Dropped, Closed };

class PulseSender {
public:
    explicit PulseSender(std::shared_ptr<detail::PulseState> state) : state_(std::move(state)) {}
    PulseSender(PulseSender&&) noexcept = default;
    PulseSender& operator=(PulseSender&&) noexcept = default;
    PulseSender(const PulseSender&) = delete;
    PulseSender& operator=(const PulseSender&) = delete;
    ~PulseSender() { close(); }

    // Offers a message without waiting: dropped when one is already waiting.
    SendResult try_send() { return deliver(false); }
    // Waits while the channel is full; Closed when the receiver is gone.
    SendResult send() { return deliver(true); }
    bool receiver_alive() const {
        std::lock_guard lock(state_->mutex);
        return !state_->receive_closed_locked();
    }

private:
    SendResult deliver(bool wait) {
        std::function<void()> notify;
        {
            std::unique_lock lock(state_->mutex);
            if (wait) {
                state_->changed.wait(
                    lock, [&] { return state_->has_room_locked() || state_->closed_locked(); });
            }
            detail::Pulse pulse;
            switch (state_->offer_locked(pulse)) {
                case SendStatus::Closed:
                    return SendResult::Closed;
                case SendStatus::Full:
                    return SendResult::Dropped;
                case SendStatus::Sent:
                    break;
            }
            notify = state_->on_ready;
        }
        state_->changed.notify_all();
        if (notify)
            notify();
        return SendResult::Sent;
    }
    void close() {
        if (!state_)
            return;
        std::function<void()> notify;
        {
            std::lock_guard lock(state_->mutex);
            state_->close_send_locked();
            notify = state_->on_ready;
        }
        state_->changed.notify_all();
        if (notify)
            notify();
        state_.reset();
    }

    std::shared_ptr<detail::PulseState> state_;
};

class PulseReceiver {
public:
    explicit PulseReceiver(std::shared_ptr<detail::PulseState> state) : state_(std::move(state)) {}
    PulseReceiver(PulseReceiver&&) noexcept = default;
    PulseReceiver& operator=(PulseReceiver&&) noexcept = default;
    PulseReceiver(const PulseReceiver&) = delete;
    PulseReceiver& operator=(const PulseReceiver&) = delete;
    ~PulseReceiver() {
        if (!state_)
            return;
        {
            std::lock_guard lock(state_->mutex);
            (void)state_->close_receive_locked();
            state_->on_ready = nullptr;
        }
        state_->changed.notify_all();
    }

    // Takes the waiting message, if any.
    bool try_recv() {
        bool got = false;
        {
            std::lock_guard lock(state_->mutex);
            got = state_->pop_locked().has_value();
        }
        if (got)
            state_->changed.notify_all();
        return got;
    }
    // Waits for a message; false when the sender is gone and nothing waits.
    bool recv() {
        {
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, [&] { return state_->ready_locked(); });
            if (!state_->pop_locked())
                return false;
        }
        state_->changed.notify_all();
        return true;
    }
    bool sender_alive() const {
        std::lock_guard lock(state_->mutex);
        return !state_->send_closed_locked();
    }
    // Lets an event loop hear about arrivals (and the sender's end) without blocking in recv().
    void set_on_ready(std::function<void()> on_ready) {
        std::lock_guard lock(state_->mutex);
        state_->on_ready = std::move(on_ready);
    }

private:
    std::shared_ptr<detail::PulseState> state_;
};

struct PulseChannel {
    PulseSender sender;
    PulseReceiver receiver;
};

inline PulseChannel make_pulse_channel() {
    auto state = std::make_shared<detail::PulseState>();
    return PulseChannel{PulseSender(state), PulseReceiver(state)};
}

}  // namespace zephrin::instance
