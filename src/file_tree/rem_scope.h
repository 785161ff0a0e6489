#pragma once

// The tree's view at its own rem size. The window's layout resolves every rem length with the
// window's size, so the content is laid out here as a root of its own, inside the box this
// element takes (all of its parent), with the tree's font size as its rem: rows, header, filter
// row and status lines then follow the tree's zoom together, and the rows list's fixed row
// height (in the same rem) matches the rows it draws.

#include <memory>

#include "gui/element/element.h"
#include "gui/window/window.h"

namespace zephrin::file_tree {

class RemScope final : public gui::Element {
public:
    RemScope(float rem_size, gui::AnyElement content)
        : rem_size_(rem_size), content_(std::move(content)) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    std::string debug_name() const override { return "tree-rem-scope"; }

private:
    float rem_size_;
    gui::AnyElement content_;
    // The id path and text style the content inherits, taken where the element stands.
    std::shared_ptr<const gui::Window::ElementScope> scope_;
    gui::Bounds<> content_bounds_;
};

}  // namespace zephrin::file_tree
