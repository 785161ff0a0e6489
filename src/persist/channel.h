#pragma once

// A many-producer, many-consumer queue of values between threads. Senders and receivers are cheap
// handles on one shared queue; clones of a receiver take from the same queue. A channel may be
// bounded: a value offered while the queue is full is dropped (notices of which the user needs to
// see only the first). Sending never blocks and never fails loudly: with no receiver left the
// value is simply dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zephrin::persist {

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::optional<size_t> capacity;
    size_t receivers{0};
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
            if (state_->receivers == 0)
                return false;
            if (state_->capacity && state_->queue.size() >= *state_->capacity)
                return false;
            state_->queue.push_back(std::move(value));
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
        return pop_locked();
    }

    // Waits up to `timeout` for a value.
    std::optional<T> receive_for(std::chrono::milliseconds timeout) {
        if (!state_)
            return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty(); });
        return pop_locked();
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
        std::lock_guard lock(state_->mutex);
        if (--state_->receivers == 0)
            state_->queue.clear();
        // The state itself lives on while senders hold it.
    }
    std::optional<T> pop_locked() {
        if (state_->queue.empty())
            return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel; `capacity` bounds the queue (none: unbounded).
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::optional<size_t> capacity = std::nullopt) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zephrin::persist
