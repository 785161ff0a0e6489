#pragma once

// A many-producer, many-consumer queue of values between threads. Senders and receivers are cheap
// handles on one shared queue; clones of a receiver take from the same queue. A channel may be
// bounded: a value offered while the queue is full is dropped (notices of which the user needs to
// see only the first). Sending never blocks and never fails loudly: with no receiver left the
// value is simply dropped. A receiver may leave a waker, which every accepted send calls, so a
// consumer on an event loop hears of a value without polling or a thread of its own.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/channel_queue.h"

namespace zephrin::persist {

namespace detail {
template <typename T>
struct ChannelState : ChannelQueue<T> {
    using ChannelQueue<T>::ChannelQueue;
    std::condition_variable ready;
    size_t receivers{0};
    // Called with the lock held, so clearing it guarantees no call is still under way.
    std::function<void()> waker;
};
}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
public:
    Sender() = default;

    // Queues the value; returns false when it was dropped (no receiver, or the queue is full).
    bool send(T value) const {
        if (!state_)
            return false;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->offer_locked(value) != SendStatus::Sent)
                return false;
            if (state_->waker)
                state_->waker();
        }
        state_->ready.notify_all();
        return true;
    }

    explicit operator bool() const { return state_ != nullptr; }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::optional<size_t> capacity);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver& other) : state_(other.state_) { attach(); }
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver other) {
        detach();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Receiver() { detach(); }

    // Takes the oldest queued value, if any.
    std::optional<T> try_receive() {
        if (!state_)
            return std::nullopt;
        std::lock_guard lock(state_->mutex);
        return state_->pop_locked();
    }

    // Waits up to `timeout` for a value.
    std::optional<T> receive_for(std::chrono::milliseconds timeout) {
        if (!state_)
            return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->empty_locked(); });
        return state_->pop_locked();
    }

    // Every accepted send from now on calls `waker` (on the sending thread, under the channel's
    // lock: it must only hand the news on, never take a value). None clears it; once this returns
    // the old waker is not running and will not run again. The waker is shared by every clone.
    void set_waker(std::function<void()> waker) {
        if (!state_)
            return;
        std::function<void()> old;
        std::lock_guard lock(state_->mutex);
        old = std::exchange(state_->waker, std::move(waker));
    }

    explicit operator bool() const { return state_ != nullptr; }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::optional<size_t> capacity);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        attach();
    }
    void attach() {
        if (!state_)
            return;
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
    }
    void detach() {
        if (!state_)
            return;
        std::deque<T> dropped;
        std::lock_guard lock(state_->mutex);
        // The last receiver closes the channel: later sends are dropped. The state itself lives
        // on while senders hold it.
        if (--state_->receivers == 0)
            dropped = state_->close_receive_locked();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel; `capacity` bounds the queue (none: unbounded).
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::optional<size_t> capacity = std::nullopt) {
    auto state =
        std::make_shared<detail::ChannelState<T>>(capacity.value_or(ChannelQueue<T>::kUnbounded));
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zephrin::persist
