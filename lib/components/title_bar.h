#pragma once

// TitleBar: the top strip of a window drawn without the system's title bar. Dragging it moves
// the window through the window manager; a double click maximises or restores the window.

#include <functional>
#include <vector>

#include "gui/element/div.h"

namespace zephrin::components {

// Kept per title bar element across frames.
struct TitleBarState {
    // The primary button went down on the bar and the pointer has not moved since.
    bool should_move{false};
};

class TitleBar {
public:
    TitleBar&& child(gui::AnyElement e) && {
        children_.push_back(std::move(e));
        return std::move(*this);
    }
    TitleBar&& style(std::function<gui::Div(gui::Div)> f) && {
        style_ = std::move(f);
        return std::move(*this);
    }
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    std::vector<gui::AnyElement> children_;
    std::function<gui::Div(gui::Div)> style_;
};

inline TitleBar title_bar() {
    return TitleBar();
}

}  // namespace zephrin::components
