#pragma once

// A counting semaphore for background jobs that never blocks a thread: `acquire` runs the job
// with a permit as soon as one is free, at once when one is, otherwise later through the
// semaphore's post function (normally the background executor) when a holder lets its permit go.
// Jobs waiting for a permit get it in the order they asked. The index uses one with two permits
// so that at most two refreshes run at once, without parking pool threads on a wait.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace gui {

class AsyncSemaphore : public std::enable_shared_from_this<AsyncSemaphore> {
public:
    using Post = std::function<void(std::function<void()>)>;

    // A held permit; destroying or resetting it gives the permit back.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept : owner_(std::move(other.owner_)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                reset();
                owner_ = std::move(other.owner_);
            }
            return *this;
        }
        ~Permit() { reset(); }
        void reset();
        bool held() const { return owner_ != nullptr; }

    private:
        friend class AsyncSemaphore;
        explicit Permit(std::shared_ptr<AsyncSemaphore> owner) : owner_(std::move(owner)) {}
        std::shared_ptr<AsyncSemaphore> owner_;
    };

    static std::shared_ptr<AsyncSemaphore> create(std::size_t permits, Post post);

    // Runs `job` with a permit: on this thread when one is free now, else posted when one is.
    void acquire(std::function<void(Permit)> job);
    // A permit if one is free now.
    std::optional<Permit> try_acquire();

    std::size_t available() const;
    std::size_t waiting() const;

private:
    AsyncSemaphore(std::size_t permits, Post post) : free_(permits), post_(std::move(post)) {}
    void release();

    mutable std::mutex mutex_;
    std::size_t free_;
    std::deque<std::function<void(Permit)>> waiting_;
    Post post_;
};

}  // namespace gui
