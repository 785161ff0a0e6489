#pragma once

// Skeleton: a placeholder bar that fades to half opacity and back every two seconds while
// content loads.

#include <functional>

#include "gui/element/div.h"

namespace zephrin::components {

class Skeleton {
public:
    Skeleton&& style(std::function<gui::Div(gui::Div)> f) && {
        style_ = std::move(f);
        return std::move(*this);
    }
    gui::AnyElement render(gui::App& app) &&;

private:
    std::function<gui::Div(gui::Div)> style_;
};

inline Skeleton skeleton() {
    return Skeleton();
}

// The opacity at cycle position x (0..1): down to 0.5 and back with ease-in-out-quad.
float skeleton_opacity(float x);

}  // namespace zephrin::components
