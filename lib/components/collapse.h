#pragma once

// Collapse: shows its child at a fraction of the child's natural height so a section can slide
// open and shut. The owner drives the progress every frame; the natural height is measured in
// one frame and used in the next, kept per element id.

#include "gui/element/element.h"
#include "gui/element/element_id.h"

namespace zephrin::components {

// Per element id across frames: the child's natural height measured in the last frame.
struct CollapseLayoutState {
    float height{0};
};

class Collapse final : public gui::Element {
public:
    Collapse(gui::ElementId id, gui::AnyElement child, float progress, bool animating)
        : id_(std::move(id)),
          child_(std::move(child)),
          progress_(progress),
          animating_(animating) {}

    // gui::Element
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    const std::optional<gui::ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override { return "collapse#" + id_->to_string(); }

private:
    std::optional<gui::ElementId> id_;
    gui::AnyElement child_;
    float progress_{0};
    bool animating_{false};
    // The wrapper that holds the child at its natural height.
    gui::AnyElement wrapper_;
};

}  // namespace zephrin::components
