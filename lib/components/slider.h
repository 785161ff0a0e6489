#pragma once

// Slider: a horizontal value slider with a draggable thumb. SliderState outlives frames and
// reports each user move with SliderEvent::Change; Slider is rebuilt from it every render.

#include <functional>

#include "gui/app/app.h"
#include "gui/core/geometry.h"
#include "gui/element/div.h"

namespace zephrin::components {

struct SliderEvent {
    enum class Kind { Change };
    Kind kind{Kind::Change};
    float value{0};
};

class SliderState {
public:
    SliderState&& value(float v) && {
        value_ = v;
        recompute();
        return std::move(*this);
    }
    SliderState&& min(float v) && {
        min_ = v;
        recompute();
        return std::move(*this);
    }
    SliderState&& max(float v) && {
        max_ = v;
        recompute();
        return std::move(*this);
    }
    SliderState&& step(float v) && {
        step_ = v;
        return std::move(*this);
    }
    void set_value(float v) {
        value_ = v;
        recompute();
    }

    float get_value() const { return value_; }
    float get_min() const { return min_; }
    float get_max() const { return max_; }
    float get_step() const { return step_; }
    float percentage() const { return percentage_; }
    gui::Bounds<> bounds() const { return bounds_; }
    void set_bounds(gui::Bounds<> bounds) { bounds_ = bounds; }

    // Moves the value to the pointer's x; emits Change and notifies. A bar not laid out yet (zero
    // width) takes the pointer as its left edge; a step of 0 leaves the value unsnapped.
    void move_to(float pointer_x, gui::Context<SliderState>& cx);

private:
    void recompute();

    gui::Bounds<> bounds_;
    float min_{0};
    float max_{100};
    float step_{1};
    float value_{0};
    float percentage_{0};
};

// Payloads of the two drags, naming the state they move.
struct DragSlider {
    gui::EntityId state;
};
struct DragThumb {
    gui::EntityId state;
};

class Slider {
public:
    explicit Slider(gui::Entity<SliderState> state) : state_(std::move(state)) {}
    Slider&& disabled(bool d) && {
        disabled_ = d;
        return std::move(*this);
    }
    Slider&& style(std::function<gui::Div(gui::Div)> f) && {
        style_ = std::move(f);
        return std::move(*this);
    }
    gui::AnyElement render(gui::App& app) &&;

private:
    gui::Entity<SliderState> state_;
    bool disabled_{false};
    std::function<gui::Div(gui::Div)> style_;
};

}  // namespace zephrin::components
