#include "gui/executor/async_semaphore.h"

namespace gui {

void AsyncSemaphore::Permit::reset() {
    if (auto owner = std::move(owner_))
        owner->release();
}

std::shared_ptr<AsyncSemaphore> AsyncSemaphore::create(std::size_t permits, Post post) {
    return std::shared_ptr<AsyncSemaphore>(new AsyncSemaphore(permits, std::move(post)));
}

void AsyncSemaphore::acquire(std::function<void(Permit)> job) {
    {
        std::lock_guard lock(mutex_);
        if (free_ == 0 || !waiting_.empty()) {
            waiting_.push_back(std::move(job));
            return;
        }
        --free_;
    }
    job(Permit(shared_from_this()));
}

std::optional<AsyncSemaphore::Permit> AsyncSemaphore::try_acquire() {
    std::lock_guard lock(mutex_);
    if (free_ == 0 || !waiting_.empty())
        return std::nullopt;
    --free_;
    return Permit(shared_from_this());
}

void AsyncSemaphore::release() {
    std::function<void(Permit)> next;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            ++free_;
            return;
        }
        // The permit passes straight to the first waiter; it is never free in between, so a
        // newcomer cannot take it ahead of the queue.
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    // Posted rather than run here: the releasing job may be deep in its own stack, and a chain
    // of waiters must not grow it.
    auto self = shared_from_this();
    post_([self, next = std::move(next)]() mutable { next(Permit(self)); });
}

std::size_t AsyncSemaphore::available() const {
    std::lock_guard lock(mutex_);
    return free_;
}

std::size_t AsyncSemaphore::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace gui
