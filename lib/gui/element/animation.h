#pragma once

// Animations: an element wrapper that, each frame, hands its child and the eased progress (0..1)
// to a step that restyles it, and asks the window for another frame while the animation runs.
// The start time lives in element state under the wrapper's id, so re-renders keep the clock.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/window/window.h"

namespace gui {

using Easing = std::function<float(float)>;

inline float linear(float t) {
    return t;
}
// Whole powers are multiplied out: these run for every animated element each frame, where a call
// into the library's general power (logarithm and exponential tables) costs more than a few
// multiplications.
inline float ease_in_out(float t) {
    const float u = -2 * t + 2;
    return t < 0.5f ? 2 * t * t : 1 - u * u / 2;
}
inline float ease_out_quint(float t) {
    const float u = 1 - t;
    return 1 - u * u * u * u * u;
}

struct Animation {
    Duration duration{std::chrono::milliseconds(200)};
    bool repeat{false};
    Easing easing{linear};

    explicit Animation(Duration d) : duration(d) {}
    Animation&& repeating() && {
        repeat = true;
        return std::move(*this);
    }
    Animation&& with_easing(Easing e) && {
        easing = std::move(e);
        return std::move(*this);
    }
};

template <typename E>
class AnimationElement final : public Element {
public:
    using Step = std::function<E(E, float)>;
    AnimationElement(ElementId id, E child, Animation animation, Step step)
        : id_(std::move(id)),
          child_(std::move(child)),
          animation_(std::move(animation)),
          step_(std::move(step)) {}

    LayoutId request_layout(Window& window, App& app) override {
        auto& start = window.element_state<State>().start;
        TimePoint now = app.now();
        if (!start)
            start = now;
        double total = static_cast<double>(std::max<Duration::rep>(1, animation_.duration.count()));
        double t = static_cast<double>((now - *start).count()) / total;
        bool done = false;
        if (animation_.repeat) {
            t = t - std::floor(t);
        } else if (t >= 1) {
            t = 1;
            done = true;
        }
        float eased =
            animation_.easing ? animation_.easing(static_cast<float>(t)) : static_cast<float>(t);
        if (child_)
            animated_ = AnyElement(step_(std::move(*child_), eased));
        child_.reset();
        if (!done) {
            window.request_animation_frame();
            // The step shapes the child once, for this frame: a kept tree holding it (a cached
            // view's) has to be built again for the next one.
            window.ask_kept_tree_rebuild();
        }
        return animated_.request_layout(window, app);
    }
    void prepaint(Bounds<> bounds, Window& window, App& app) override {
        animated_.prepaint(bounds, window, app);
    }
    void paint(Bounds<> bounds, Window& window, App& app) override {
        animated_.paint(bounds, window, app);
    }
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override { return "animation#" + id_->to_string(); }

private:
    struct State {
        std::optional<TimePoint> start;
    };
    std::optional<ElementId> id_;
    std::optional<E> child_;
    Animation animation_;
    Step step_;
    AnyElement animated_;
};

// with_animation("fade", div()..., Animation(300ms), [](Div d, float t) { return
// std::move(d).opacity(t); })
template <typename E, typename F>
AnimationElement<E> with_animation(ElementId id, E child, Animation animation, F step) {
    return AnimationElement<E>(
        std::move(id), std::move(child), std::move(animation),
        [step = std::move(step)](E e, float t) -> E { return step(std::move(e), t); });
}

}  // namespace gui
