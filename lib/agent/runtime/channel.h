#pragma once

// Channels between the agent layer's tasks (and from other threads into them): bounded or
// unbounded queues with a non-blocking send, an awaitable send that waits for room, and an
// awaitable receive, optionally with a deadline or over several channels at once (one `Waker`
// registered with each). A channel closes when it is closed explicitly, when its last counted
// sender is gone, or when its receiver is gone. Waiting tasks must run on a strand (see
// AgentRuntime::spawn) so that a wake-up posted from another thread is never lost.

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "agent/runtime/clock.h"
#include "agent/runtime/send_status.h"
#include "base/channel_queue.h"

namespace zephrin::agent {

// One waiting task's wake-up: set by any thread, awaited by its owner.
class Waker : public std::enable_shared_from_this<Waker> {
public:
    void notify() {
        std::shared_ptr<asio::steady_timer> timer;
        asio::any_io_executor executor;
        {
            std::lock_guard lock(mutex_);
            signaled_ = true;
            timer = timer_;
            executor = executor_;
        }
        if (timer)
            asio::post(executor, [timer] { timer->cancel(); });
    }

    // Waits until notified or until `deadline` on `clock`; true when notified (also when the
    // notification came before the wait began). False can also mean a late wake of a manual
    // clock: callers compare the time with their deadline.
    asio::awaitable<bool> wait_until(std::optional<SteadyTime> deadline,
                                     const Clock& clock = system_clock()) {
        auto executor = co_await asio::this_coro::executor;
        auto timer = std::make_shared<asio::steady_timer>(executor);
        const bool manual = deadline && clock.manual();
        timer->expires_at(deadline && !manual ? *deadline : SteadyTime::max());
        {
            std::lock_guard lock(mutex_);
            if (signaled_) {
                signaled_ = false;
                co_return true;
            }
            timer_ = timer;
            executor_ = executor;
        }
        // However the wait ends, resumed or destroyed with a runtime that ended first, a later
        // notify finds nothing to wake: the executor may be gone by then, and a post to it would
        // touch freed memory.
        struct Disarm {
            Waker& waker;
            ~Disarm() {
                std::lock_guard lock(waker.mutex_);
                waker.timer_.reset();
                waker.executor_ = {};
            }
        } disarm{*this};
        std::uint64_t wake = 0;
        if (manual) {
            std::weak_ptr<Waker> self = weak_from_this();
            std::weak_ptr<asio::steady_timer> armed = timer;
            wake = clock.at(*deadline, [self, armed] {
                if (auto waker = self.lock())
                    waker->expire(armed.lock());
            });
        }
        co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        if (wake)
            clock.cancel(wake);
        std::lock_guard lock(mutex_);
        timer_.reset();
        bool got = signaled_;
        signaled_ = false;
        co_return got;
    }

    // Whether a wait is armed to be woken (a notify would wake it on its executor).
    bool armed() const {
        std::lock_guard lock(mutex_);
        return timer_ != nullptr;
    }

private:
    // A manual clock reached the deadline of the wait that armed `timer`.
    void expire(const std::shared_ptr<asio::steady_timer>& timer) {
        asio::any_io_executor executor;
        {
            std::lock_guard lock(mutex_);
            if (!timer || timer_ != timer)
                return;
            executor = executor_;
        }
        asio::post(executor, [timer] { timer->cancel(); });
    }

    mutable std::mutex mutex_;
    bool signaled_ = false;
    std::shared_ptr<asio::steady_timer> timer_;
    asio::any_io_executor executor_;
};

// What every channel can tell without knowing its element type.
class ChannelBase {
public:
    virtual ~ChannelBase() = default;
    virtual bool closed() const = 0;
};

template <typename T>
class Channel : public ChannelBase, public std::enable_shared_from_this<Channel<T>> {
public:
    static constexpr std::size_t kUnbounded = ChannelQueue<T>::kUnbounded;

    static std::shared_ptr<Channel> make(std::size_t capacity = kUnbounded) {
        return std::shared_ptr<Channel>(new Channel(capacity));
    }

    // Never waits. A full channel hands the value back untouched (the caller still owns it).
    SendStatus try_send(T& value) {
        std::vector<std::shared_ptr<Waker>> wake;
        {
            std::lock_guard lock(queue_.mutex);
            SendStatus status = queue_.offer_locked(value);
            if (status != SendStatus::Sent)
                return status;
            wake.swap(rx_waiters_);
        }
        for (auto& w : wake)
            w->notify();
        return SendStatus::Sent;
    }
    SendStatus try_send_value(T value) { return try_send(value); }

    // Waits for room; false when the channel closed first (the value is dropped).
    asio::awaitable<bool> send(T value) {
        auto waker = std::make_shared<Waker>();
        for (;;) {
            std::vector<std::shared_ptr<Waker>> wake;
            SendStatus status;
            {
                std::lock_guard lock(queue_.mutex);
                status = queue_.offer_locked(value);
                if (status == SendStatus::Sent)
                    wake.swap(rx_waiters_);
                else if (status == SendStatus::Full)
                    tx_waiters_.push_back(waker);
            }
            if (status == SendStatus::Closed)
                co_return false;
            if (status == SendStatus::Sent) {
                for (auto& w : wake)
                    w->notify();
                co_return true;
            }
            co_await waker->wait_until(std::nullopt);
        }
    }

    // Takes the next value without waiting. `closed` is set when nothing will ever come.
    std::optional<T> try_receive(bool* closed = nullptr) {
        std::vector<std::shared_ptr<Waker>> wake;
        std::optional<T> out;
        {
            std::lock_guard lock(queue_.mutex);
            out = queue_.pop_locked();
            if (out)
                wake.swap(tx_waiters_);
            else if (closed && queue_.closed_locked())
                *closed = true;
        }
        for (auto& w : wake)
            w->notify();
        return out;
    }

    // Registers `waker` to be notified at the next send or close. Returns true when something is
    // already there to take (or the channel is closed), in which case nothing is registered.
    bool arm(const std::shared_ptr<Waker>& waker) {
        std::lock_guard lock(queue_.mutex);
        if (queue_.ready_locked())
            return true;
        rx_waiters_.push_back(waker);
        return false;
    }

    // Receives the next value; none once the channel is closed and drained, or at the deadline.
    asio::awaitable<std::optional<T>> receive(std::optional<SteadyTime> deadline = std::nullopt,
                                              const Clock& clock = system_clock()) {
        auto waker = std::make_shared<Waker>();
        for (;;) {
            bool closed = false;
            if (auto v = try_receive(&closed))
                co_return v;
            if (closed)
                co_return std::nullopt;
            if (arm(waker))
                continue;
            bool woken = co_await waker->wait_until(deadline, clock);
            if (!woken && deadline && clock.now() >= *deadline) {
                if (auto v = try_receive())
                    co_return v;
                co_return std::nullopt;
            }
        }
    }

    // Closes the channel; values already queued can still be received.
    void close() {
        std::vector<std::shared_ptr<Waker>> wake;
        {
            std::lock_guard lock(queue_.mutex);
            queue_.close_send_locked();
            wake = take_waiters_locked();
        }
        for (auto& w : wake)
            w->notify();
    }
    // Closes and drops whatever is still queued (the receiver is gone).
    void close_and_drain() {
        std::deque<T> dropped;
        std::vector<std::shared_ptr<Waker>> wake;
        {
            std::lock_guard lock(queue_.mutex);
            dropped = queue_.close_receive_locked();
            wake = take_waiters_locked();
        }
        for (auto& w : wake)
            w->notify();
    }

    bool closed() const override {
        std::lock_guard lock(queue_.mutex);
        return queue_.closed_locked();
    }
    std::size_t size() const {
        std::lock_guard lock(queue_.mutex);
        return queue_.size_locked();
    }

    // Counted senders: the channel closes when the last one is released.
    void add_sender() {
        std::lock_guard lock(queue_.mutex);
        ++senders_;
    }
    void release_sender() {
        bool last = false;
        {
            std::lock_guard lock(queue_.mutex);
            last = --senders_ == 0;
        }
        if (last)
            close();
    }

private:
    explicit Channel(std::size_t capacity) : queue_(capacity) {}

    // Every waiting receiver and sender, to be told the channel closed.
    std::vector<std::shared_ptr<Waker>> take_waiters_locked() {
        std::vector<std::shared_ptr<Waker>> wake = std::move(rx_waiters_);
        rx_waiters_.clear();
        for (auto& w : tx_waiters_)
            wake.push_back(w);
        tx_waiters_.clear();
        return wake;
    }

    ChannelQueue<T> queue_;
    int senders_ = 0;
    std::vector<std::shared_ptr<Waker>> rx_waiters_;
    std::vector<std::shared_ptr<Waker>> tx_waiters_;
};

// A counted sending end: copies count as further senders; when all are gone the channel closes.
template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Channel<T>> ch) : ch_(std::move(ch)) {
        if (ch_)
            ch_->add_sender();
    }
    Sender(const Sender& o) : Sender(o.ch_) {}
    Sender(Sender&& o) noexcept : ch_(std::move(o.ch_)) {}
    Sender& operator=(Sender o) {
        std::swap(ch_, o.ch_);
        return *this;
    }
    ~Sender() { reset(); }
    void reset() {
        if (ch_)
            ch_->release_sender();
        ch_.reset();
    }
    explicit operator bool() const { return ch_ != nullptr; }
    Channel<T>* operator->() const { return ch_.get(); }
    const std::shared_ptr<Channel<T>>& channel() const { return ch_; }

private:
    std::shared_ptr<Channel<T>> ch_;
};

// An asynchronous lock with one permit; waiters are served as the permit comes back.
class AsyncMutex {
public:
    struct Unit {};
    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::shared_ptr<Channel<Unit>> permits) : permits_(std::move(permits)) {}
        Guard(Guard&& o) noexcept : permits_(std::move(o.permits_)) {}
        Guard& operator=(Guard&& o) noexcept {
            release();
            permits_ = std::move(o.permits_);
            return *this;
        }
        ~Guard() { release(); }
        void release() {
            if (permits_)
                permits_->try_send_value(Unit{});
            permits_.reset();
        }
        explicit operator bool() const { return permits_ != nullptr; }

    private:
        std::shared_ptr<Channel<Unit>> permits_;
    };

    AsyncMutex() : permits_(Channel<Unit>::make(1)) { permits_->try_send_value(Unit{}); }
    asio::awaitable<Guard> lock() {
        co_await permits_->receive();
        co_return Guard(permits_);
    }
    std::optional<Guard> try_lock() {
        if (permits_->try_receive())
            return Guard(permits_);
        return std::nullopt;
    }

private:
    std::shared_ptr<Channel<Unit>> permits_;
};

}  // namespace zephrin::agent
