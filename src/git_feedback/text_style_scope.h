#pragma once

// TextStyleScope: content laid out, prepainted and painted in a text style of its own. A div's
// text style reaches its children's layout and paint walks but not their prepaint, and a
// measured leaf is measured outside every walk; an input shapes its rows in prepaint and sizes
// itself when measured, so an input given a font by its ancestors alone would be drawn and sized
// in the font around them. Here the content is built in the scope taken when this element is
// requested, and laid out and walked inside it.

#include <functional>
#include <memory>

#include "gui/element/element.h"
#include "gui/element/style.h"
#include "gui/window/window.h"

namespace zephrin::git_feedback {

class TextStyleScope final : public gui::Element {
public:
    using Build = std::function<gui::AnyElement(gui::Window&, gui::App&)>;
    TextStyleScope(gui::TextStyleRefinement style, Build build)
        : style_(std::move(style)), build_(std::make_shared<Build>(std::move(build))) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    std::string debug_name() const override { return "text-style-scope"; }

private:
    gui::TextStyleRefinement style_;
    std::shared_ptr<Build> build_;
    std::shared_ptr<const gui::Window::ElementScope> scope_;
    gui::AnyElement content_;
    gui::Bounds<> content_bounds_;
};

}  // namespace zephrin::git_feedback
