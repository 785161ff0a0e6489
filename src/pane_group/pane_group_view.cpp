#include "pane_group/pane_group_view.h"

#include <algorithm>
#include <memory>

#include "gui/element/div.h"
#include "gui/element/text.h"
#include "pane_group/texts.h"

namespace zephrin::pane_group {
namespace {

using gui::px;

constexpr uint32_t kSurface = 0x0F0F0F;
constexpr uint32_t kActiveBorder = 0x2C3C4D;
constexpr uint32_t kMutedText = 0x9E9E9E;
constexpr uint32_t kText = 0xDCDCDC;
constexpr float kMinHitThickness = 7;

gui::Div placed(const layout::Rect& r) {
    return gui::div().absolute().left(px(r.x)).top(px(r.y)).w(px(r.width)).h(px(r.height));
}

// What a pane shows until its kind's own view exists: the kind and the pane's title.
gui::AnyElement placeholder(const PaneItem& item) {
    if (item.unavailable()) {
        return gui::div()
            .size_full()
            .flex_col()
            .items_center()
            .justify_center()
            .text_color(gui::rgb(kMutedText))
            .whitespace_nowrap()
            .child(gui::text(texts::kSimulatorUnavailable));
    }
    std::string title = item.title();
    return gui::div()
        .size_full()
        .flex_col()
        .items_center()
        .justify_center()
        .gap(px(4))
        .whitespace_nowrap()
        .child(gui::div()
                   .text_color(gui::rgb(kText))
                   .child(gui::text(std::string(texts::kind_name(item.kind())))))
        .child(gui::div()
                   .text_color(gui::rgb(kMutedText))
                   .text_size(gui::abs_rems(0.8125f))
                   .child(gui::text(title)));
}

}  // namespace

gui::AnyElement render_pane_content(const PaneItem& item, gui::Window& window) {
    if (const auto& live = item.live())
        return live->render(window);
    return placeholder(item);
}

layout::LayoutBounds pane_group_bounds(const PaneGroup& group, layout::Rect rect) {
    layout::LayoutBounds bounds;
    if (group.layout().root)
        layout::layout_compute_bounds(*group.layout().root, rect, {}, bounds);
    return bounds;
}

bool drag_pane_divider(PaneGroup& group, layout::Rect rect, const DividerDrag& drag,
                       float position) {
    auto bounds = pane_group_bounds(group, rect);
    auto it = std::find_if(bounds.dividers.begin(), bounds.dividers.end(),
                           [&](const layout::DividerBounds& d) { return d.split == drag.split; });
    if (it == bounds.dividers.end())
        return false;
    return layout::drag_divider(group.layout(), drag.split, it->split_rect, {}, position,
                                drag.grab);
}

gui::AnyElement render_pane_group(const PaneGroup& group, layout::Rect rect,
                                  const std::optional<DividerDrag>& drag,
                                  PaneGroupHandlers handlers, gui::Window& window) {
    auto shared = std::make_shared<PaneGroupHandlers>(std::move(handlers));
    auto bounds = pane_group_bounds(group, rect);
    auto root = gui::div().id("pane-group").absolute().left(px(0)).top(px(0)).size_full();
    for (const auto& pane : bounds.panes) {
        const PaneItem* item = group.item(pane.pane);
        bool active = pane.pane == group.active_pane();
        auto frame =
            placed(pane.rect)
                .id(gui::ElementId("pane", static_cast<int64_t>(pane.pane)))
                .bg(gui::rgb(kSurface))
                .border(1)
                .border_color(gui::rgb(active ? kActiveBorder : kSurface))
                .rounded(gui::abs_px(6))
                .overflow_hidden()
                .on_mouse_down(gui::MouseButton::Left,
                               [shared, id = pane.pane](const gui::MouseDownEvent&, gui::Window&,
                                                        gui::App&) { shared->activate_pane(id); });
        if (item)
            frame = std::move(frame).child(render_pane_content(*item, window));
        root = std::move(root).child(std::move(frame));
    }
    for (const auto& d : bounds.dividers) {
        layout::Rect hit = d.rect;
        bool side_by_side = d.axis == layout::Axis::Vertical;
        float thickness = side_by_side ? hit.width : hit.height;
        float pad = std::max((kMinHitThickness - thickness) / 2, 0.0f);
        if (side_by_side) {
            hit.x -= pad;
            hit.width += 2 * pad;
        } else {
            hit.y -= pad;
            hit.height += 2 * pad;
        }
        root = std::move(root).child(
            placed(hit)
                .id(gui::ElementId("divider", static_cast<int64_t>(d.split)))
                .cursor(side_by_side ? gui::CursorStyle::ResizeLeftRight
                                     : gui::CursorStyle::ResizeUpDown)
                .on_mouse_down(gui::MouseButton::Left, [shared, d](const gui::MouseDownEvent& e,
                                                                   gui::Window&, gui::App&) {
                    bool v = d.axis == layout::Axis::Vertical;
                    float grab = v ? e.position.x - d.rect.x : e.position.y - d.rect.y;
                    shared->begin_drag({d.split, grab, d.axis});
                }));
    }
    if (drag) {
        bool side_by_side = drag->axis == layout::Axis::Vertical;
        root = std::move(root).child(
            gui::div()
                .id("pane-resize-layer")
                .absolute()
                .inset(px(0))
                .cursor(side_by_side ? gui::CursorStyle::ResizeLeftRight
                                     : gui::CursorStyle::ResizeUpDown)
                .on_mouse_move(
                    [shared, side_by_side](const gui::MouseMoveEvent& e, gui::Window&, gui::App&) {
                        if (!e.has_pressed_button) {
                            shared->end_drag();
                            return;
                        }
                        shared->drag_to(side_by_side ? e.position.x : e.position.y);
                    })
                .on_mouse_up(gui::MouseButton::Left,
                             [shared](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
                                 shared->end_drag();
                             }));
    }
    return root;
}

}  // namespace zephrin::pane_group
