#pragma once

// A subscription is the handle of a registered callback (observer, event handler, release hook,
// global observer, quit handler). Dropping it removes the callback; detach() leaves the callback
// registered for the life of what it watches (the observed entity, or the App).

#include <functional>
#include <utility>

namespace gui {

// What an event handler may return to keep or end its own subscription.
enum class SubscriptionControl { Keep, Unsubscribe };

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unsubscribe)
        : unsubscribe_(std::move(unsubscribe)) {}
    Subscription(Subscription&& other) noexcept
        : unsubscribe_(std::exchange(other.unsubscribe_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            unsubscribe_ = std::exchange(other.unsubscribe_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Keeps the callback for as long as what it watches exists.
    void detach() { unsubscribe_ = {}; }
    // Removes the callback now.
    void reset() {
        if (auto f = std::exchange(unsubscribe_, {}))
            f();
    }
    bool active() const { return static_cast<bool>(unsubscribe_); }

private:
    std::function<void()> unsubscribe_;
};

}  // namespace gui
