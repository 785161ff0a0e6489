#pragma once

// The box a tooltip is drawn in: it reports its bounds to the window, which treats the tooltip
// as a floating element (native child views step aside from it).

#include "gui/element/element.h"

namespace gui {

class TooltipHost final : public Element {
public:
    explicit TooltipHost(AnyElement child) : child_(std::move(child)) {}
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<> bounds, Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "tooltip"; }

private:
    AnyElement child_;
};

}  // namespace gui
