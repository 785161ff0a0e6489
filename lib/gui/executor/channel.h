#pragma once

// Channels: the way values cross from other threads to tasks on the main thread. Any thread may
// send; one receiver, normally a foreground task, awaits values. A send wakes the awaiting task
// through the dispatcher's main-thread queue.
//
// Kinds:
//  - unbounded: every value is kept in order;
//  - bounded(n): at most n values wait; `try_send` fails when full, `send_blocking` (other
//    threads) and `co_await send` (foreground tasks) wait for room;
//  - coalescing: capacity one where the newest value replaces a waiting one.
// Closing is visible on both sides: when every Sender is gone or one calls close(), the receiver
// gets the values still queued and then `std::nullopt`; when the Receiver is gone or closes,
// sends fail and waiting senders are released.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/channel_queue.h"
#include "gui/executor/task.h"

namespace gui {

using zephrin::SendStatus;

namespace detail {

[[noreturn]] void two_receivers();

using zephrin::ChannelQueue;
using zephrin::WhenFull;

template <typename T>
struct PendingSend {
    SuspensionPtr suspension;
    std::optional<T> value;
    bool accepted{false};
};

template <typename T>
struct ChannelState : ChannelQueue<T> {
    ChannelState(size_t capacity, WhenFull when_full) : ChannelQueue<T>(capacity, when_full) {}

    std::condition_variable room;  // senders blocked in send_blocking
    size_t senders{1};
    SuspensionPtr receiver;
    std::deque<std::shared_ptr<PendingSend<T>>> pending_sends;  // foreground tasks awaiting room

    // With the lock held: queues `v` and returns the receiver to wake, if any.
    SuspensionPtr push_locked(T&& v) {
        ChannelQueue<T>::push_locked(std::move(v));
        return std::exchange(receiver, nullptr);
    }

    SendStatus try_send(T&& v) {
        SuspensionPtr wake_receiver;
        {
            std::lock_guard lock(this->mutex);
            SendStatus status = this->offer_locked(v);
            if (status != SendStatus::Sent)
                return status;
            wake_receiver = std::exchange(receiver, nullptr);
        }
        if (wake_receiver)
            wake(wake_receiver);
        return SendStatus::Sent;
    }

    bool send_blocking(T&& v) {
        SuspensionPtr wake_receiver;
        {
            std::unique_lock lock(this->mutex);
            room.wait(lock, [&] { return this->closed_locked() || this->has_room_locked(); });
            if (this->closed_locked())
                return false;
            wake_receiver = push_locked(std::move(v));
        }
        if (wake_receiver)
            wake(wake_receiver);
        return true;
    }

    // With the lock held: takes the next value and lets one waiting sender in.
    std::optional<T> pop_locked(SuspensionPtr& wake_sender) {
        std::optional<T> v = ChannelQueue<T>::pop_locked();
        if (!v)
            return v;
        if (!pending_sends.empty()) {
            auto p = std::move(pending_sends.front());
            pending_sends.pop_front();
            ChannelQueue<T>::push_locked(std::move(*p->value));
            p->accepted = true;
            wake_sender = p->suspension;
        } else {
            room.notify_one();
        }
        return v;
    }

    void close_receive() {
        std::deque<std::shared_ptr<PendingSend<T>>> released;
        std::deque<T> dropped;
        {
            std::lock_guard lock(this->mutex);
            dropped = this->close_receive_locked();
            released.swap(pending_sends);
            receiver.reset();
        }
        room.notify_all();
        for (auto& p : released)
            wake(p->suspension);
    }

    void close_send() {
        SuspensionPtr wake_receiver;
        std::deque<std::shared_ptr<PendingSend<T>>> released;
        {
            std::lock_guard lock(this->mutex);
            this->close_send_locked();
            released.swap(pending_sends);
            wake_receiver = std::exchange(receiver, nullptr);
        }
        room.notify_all();
        for (auto& p : released)
            wake(p->suspension);
        if (wake_receiver)
            wake(wake_receiver);
    }
};

// Awaits the next value, optionally racing a timer.
template <typename T>
class ReceiveAwaiter {
public:
    ReceiveAwaiter(std::shared_ptr<ChannelState<T>> state, std::optional<Duration> timeout)
        : state_(std::move(state)), timeout_(timeout) {}
    ReceiveAwaiter(ReceiveAwaiter&&) = default;
    ~ReceiveAwaiter() { unregister(); }

    bool await_ready() {
        std::lock_guard lock(state_->mutex);
        return state_->ready_locked();
    }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> h) {
        auto s = suspend(h);
        {
            std::lock_guard lock(state_->mutex);
            if (state_->ready_locked())
                return false;
            if (state_->receiver && !state_->receiver->fired.load())
                two_receivers();
            state_->receiver = s;
            mine_ = s;
        }
        if (timeout_) {
            s->dispatcher->post_after(*timeout_, [s, this_timed_out = timed_out_] {
                if (!s->fired.load())
                    *this_timed_out = true;
                wake_now(s);
            });
        }
        return true;
    }
    // A value that arrived is always delivered, even when the timer fired first.
    std::optional<T> take(bool& timed_out) {
        SuspensionPtr wake_sender;
        std::optional<T> v;
        {
            std::lock_guard lock(state_->mutex);
            if (mine_ && state_->receiver == mine_)
                state_->receiver.reset();
            mine_.reset();
            v = state_->pop_locked(wake_sender);
            timed_out = !v && *timed_out_ && !state_->closed_locked();
        }
        if (wake_sender)
            wake(wake_sender);
        return v;
    }

private:
    void unregister() {
        if (!mine_ || !state_)
            return;
        std::lock_guard lock(state_->mutex);
        if (state_->receiver == mine_)
            state_->receiver.reset();
        mine_.reset();
    }

    std::shared_ptr<ChannelState<T>> state_;
    std::optional<Duration> timeout_;
    SuspensionPtr mine_;
    std::shared_ptr<bool> timed_out_{std::make_shared<bool>(false)};
};

template <typename T>
struct SendAwaiter {
    std::shared_ptr<ChannelState<T>> state;
    std::shared_ptr<PendingSend<T>> pending;
    std::optional<bool> result;
    ~SendAwaiter() {
        if (!pending || result)
            return;
        std::lock_guard lock(state->mutex);
        auto& q = state->pending_sends;
        for (auto it = q.begin(); it != q.end(); ++it) {
            if (*it == pending) {
                q.erase(it);
                break;
            }
        }
    }
    bool await_ready() {
        SendStatus st = state->try_send(std::move(*pending->value));
        if (st == SendStatus::Full)
            return false;
        result = st == SendStatus::Sent;
        return true;
    }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> h) {
        auto s = suspend(h);
        SuspensionPtr wake_receiver;
        {
            std::lock_guard lock(state->mutex);
            if (state->closed_locked()) {
                result = false;
                return false;
            }
            if (state->has_room_locked()) {
                wake_receiver = state->push_locked(std::move(*pending->value));
                result = true;
            } else {
                pending->suspension = s;
                state->pending_sends.push_back(pending);
            }
        }
        if (result) {
            if (wake_receiver)
                wake(wake_receiver);
            return false;
        }
        return true;
    }
    bool await_resume() {
        if (result)
            return *result;
        std::lock_guard lock(state->mutex);
        result = pending->accepted;
        return *result;
    }
};
}  // namespace detail

// The outcome of receive_or_timeout: a value, the end of the channel, or the timer.
template <typename T>
struct Received {
    std::optional<T> value;  // set when a value arrived
    bool timed_out{false};   // the timer came first; neither set means the channel closed
};

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { drop(); }

    // Queues `value` now or reports why not; never waits. Any thread.
    SendStatus try_send(T value) const { return state_->try_send(std::move(value)); }

    // Waits for room, then queues `value`; false when the channel closed. Meant for threads
    // other than the main one (on the main thread, await send() instead).
    bool send_blocking(T value) const { return state_->send_blocking(std::move(value)); }

    // For foreground tasks: `bool sent = co_await tx.send(v);` waits for room.
    detail::SendAwaiter<T> send(T value) const {
        auto pending = std::make_shared<detail::PendingSend<T>>();
        pending->value.emplace(std::move(value));
        return detail::SendAwaiter<T>{state_, std::move(pending), std::nullopt};
    }

    // Ends the channel for every sender; the receiver drains what is queued, then sees the end.
    void close() {
        if (state_)
            state_->close_send();
    }
    // True once the receiver is gone or closed, or the channel was closed by a sender.
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->closed_locked();
    }

private:
    using SuspensionPtr = detail::SuspensionPtr;

    void drop() {
        if (!state_)
            return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last)
            state_->close_send();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The next queued value, if any, without waiting.
    std::optional<T> try_recv() {
        detail::SuspensionPtr wake_sender;
        std::optional<T> v;
        {
            std::lock_guard lock(state_->mutex);
            v = state_->pop_locked(wake_sender);
        }
        if (wake_sender)
            detail::wake(wake_sender);
        return v;
    }

    // For foreground tasks: `std::optional<T> v = co_await rx.recv();` — nullopt once the
    // channel is closed and drained.
    auto recv() {
        struct Awaiter : detail::ReceiveAwaiter<T> {
            using detail::ReceiveAwaiter<T>::ReceiveAwaiter;
            std::optional<T> await_resume() {
                bool timed_out = false;
                return this->take(timed_out);
            }
        };
        return Awaiter{state_, std::nullopt};
    }

    // Whichever comes first: the next value (or the channel's end) or `timeout` elapsing.
    auto recv_or_timeout(Duration timeout) {
        struct Awaiter : detail::ReceiveAwaiter<T> {
            using detail::ReceiveAwaiter<T>::ReceiveAwaiter;
            Received<T> await_resume() {
                Received<T> r;
                r.value = this->take(r.timed_out);
                return r;
            }
        };
        return Awaiter{state_, timeout};
    }

    // Refuses further values and releases waiting senders; queued values are dropped.
    void close() {
        if (state_)
            state_->close_receive();
    }
    // True once no value can arrive any more (all senders gone or closed) and none is queued.
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->finished_locked();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    auto s = std::make_shared<detail::ChannelState<T>>(detail::ChannelQueue<T>::kUnbounded,
                                                       detail::WhenFull::Refuse);
    return {Sender<T>(s), Receiver<T>(s)};
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(size_t capacity) {
    auto s = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity,
                                                       detail::WhenFull::Refuse);
    return {Sender<T>(s), Receiver<T>(s)};
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> coalescing_channel() {
    auto s = std::make_shared<detail::ChannelState<T>>(1, detail::WhenFull::Replace);
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace gui
