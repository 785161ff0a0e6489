#pragma once

// A box of a fixed size in px whose content is laid out and painted with a rem size of its own:
// the onboarding card shrinks its whole subtree (the real components included) by scaling the
// rem, since the window's layout resolves every rem length with one size. The content is built
// when the box knows its bounds, in the box's element scope with the new rem size.

#include <functional>

#include "gui/element/element.h"
#include "gui/layout/style.h"

namespace zephrin::onboarding {

class RemScope final : public gui::Element {
public:
    using Build = std::function<gui::AnyElement(gui::Window&, gui::App&)>;
    RemScope(gui::Size<> size, float rem_size, Build build)
        : size_(size), rem_size_(rem_size), build_(std::move(build)) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    std::string debug_name() const override { return "rem-scope"; }

private:
    gui::Size<> size_;
    float rem_size_;
    Build build_;
    gui::AnyElement content_;
    gui::Bounds<> content_bounds_;
};

}  // namespace zephrin::onboarding
