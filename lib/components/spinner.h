#pragma once

// Spinner: the rotating busy indicator. Every spinner of the process turns in step, from one
// start instant taken when the first one is rendered.

#include <functional>
#include <optional>

#include "gui/core/color.h"
#include "gui/element/div.h"

namespace zephrin::components {

class Spinner {
public:
    Spinner&& color(gui::Hsla c) && {
        color_ = c;
        return std::move(*this);
    }
    Spinner&& style(std::function<gui::Div(gui::Div)> f) && {
        style_ = std::move(f);
        return std::move(*this);
    }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    std::optional<gui::Hsla> color_;
    std::function<gui::Div(gui::Div)> style_;
};

inline Spinner spinner() {
    return Spinner();
}

// The arc colour with the background laid over it at 65 % of the background's alpha.
gui::Hsla spinner_track_color(gui::Hsla arc, gui::Hsla background);

}  // namespace zephrin::components
