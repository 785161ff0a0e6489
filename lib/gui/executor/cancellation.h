#pragma once

// Cancellation tokens for background work. A token is a shared flag that work checks between
// steps; cancelling it also cancels every child made from it, while cancelling a child leaves
// the parent alone. That lets a search give its walk a child token that the search's own limits
// cancel without stopping the search itself. Any thread may cancel or check a token.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace gui {

class CancelToken {
public:
    CancelToken();

    // Cancels this token and all its children, at once and for good.
    void cancel() const;
    bool cancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

    // A token cancelled with this one (already cancelled when this one is), or on its own.
    CancelToken child() const;

    // Tokens are handles: copies share one flag.
    friend bool operator==(const CancelToken& a, const CancelToken& b) {
        return a.state_ == b.state_;
    }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::vector<std::weak_ptr<State>> children;
    };
    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static void cancel_state(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace gui
