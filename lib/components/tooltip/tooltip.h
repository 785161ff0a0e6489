#pragma once

// Tooltip: the small dark glass card the application shows as an element's tooltip when the
// tooltip is just a text. Hand `text_tooltip(text)` to a div's `tooltip`:
//
//   gui::div().tooltip(components::tooltip::text_tooltip("Can’t switch mid-thread"))
//
// A long text wraps; the card never grows wider than 20 rem.

#include <functional>
#include <string>

#include "gui/app/app.h"
#include "gui/element/element.h"

namespace gui {
class Window;
}

namespace zephrin::components::tooltip {

class Tooltip {
public:
    explicit Tooltip(std::string text) : text_(std::move(text)) {}
    // Creates the view holding `text`.
    static gui::Entity<Tooltip> create(std::string text, gui::App& app);

    const std::string& text() const { return text_; }
    gui::AnyElement render(gui::Window& window, gui::Context<Tooltip>& cx);

private:
    std::string text_;
};

// A tooltip builder showing `text` in a Tooltip view.
std::function<gui::AnyElement(gui::Window&, gui::App&)> text_tooltip(std::string text);

}  // namespace zephrin::components::tooltip
