#pragma once

// Root: the outermost view of every window. It gives the window its rem size (the theme's
// font_size, which is how zoom reaches every rem length), its base font, text size, colours and
// background, and cycles keyboard focus with Tab and Shift-Tab.

#include <functional>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/element/view.h"

namespace zephrin::components {

class Root {
public:
    // What the window really shows; rendered as Root's only child every frame.
    using ViewFn = std::function<gui::AnyElement(gui::Window&, gui::App&)>;

    explicit Root(ViewFn view) : view_(std::move(view)) {}
    template <typename V>
    static Root wrapping(gui::Entity<V> entity) {
        return Root([entity](gui::Window&, gui::App&) { return gui::view(entity); });
    }

    gui::AnyElement render(gui::Window& window, gui::Context<Root>& cx);

private:
    ViewFn view_;
};

}  // namespace zephrin::components
