#include "gui/executor/cancellation.h"

#include <algorithm>

namespace gui {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel_state(const std::shared_ptr<State>& state) {
    std::vector<std::weak_ptr<State>> children;
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled.exchange(true, std::memory_order_acq_rel))
            return;
        children.swap(state->children);
    }
    // Outside the lock: a child's own lock is never taken while the parent's is held.
    for (const auto& weak : children)
        if (auto child = weak.lock())
            cancel_state(child);
}

void CancelToken::cancel() const {
    cancel_state(state_);
}

CancelToken CancelToken::child() const {
    auto child = std::make_shared<State>();
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled.load(std::memory_order_acquire)) {
        child->cancelled.store(true, std::memory_order_release);
    } else {
        // Children that are gone are dropped here, so a long-lived parent does not collect
        // handles of every short walk it ever started.
        auto& list = state_->children;
        list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
                   list.end());
        list.push_back(child);
    }
    return CancelToken(std::move(child));
}

}  // namespace gui
