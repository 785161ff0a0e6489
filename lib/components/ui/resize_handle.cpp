/*
 * Builds a divider as a thin line centred in a wider, invisible area that takes the pointer.
 * `resize_handle` gets its box from `resize_hit_area`, and `active_resize_handle` wraps the same
 * handle in an overlay for the length of a drag.
 */
#include "components/ui/resize_handle.h"

#include <algorithm>

#include "components/theme/roles.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::ui {
namespace {

constexpr float kMinThickness = 7;

gui::CursorStyle resize_cursor(bool vertical) {
    return vertical ? gui::CursorStyle::ResizeLeftRight : gui::CursorStyle::ResizeUpDown;
}

}  // namespace

gui::Bounds<> resize_hit_area(gui::Bounds<> b, bool vertical) {
    // Half the missing thickness goes on each side, so the centre stays put: a 1 px column divider
    // at x = 100 grows by 3 to span 97 to 104. Dividers of 7 px or more stay as they are.
    float c = vertical ? std::max((kMinThickness - b.size.width) / 2, 0.f) : 0.f;
    float d = vertical ? 0.f : std::max((kMinThickness - b.size.height) / 2, 0.f);
    return {{b.origin.x - c, b.origin.y - d}, {b.size.width + 2 * c, b.size.height + 2 * d}};
}

gui::Div resize_handle(gui::ElementId id, gui::Bounds<> bounds, bool vertical, bool active) {
    gui::Bounds<> hit = resize_hit_area(bounds, vertical);
    auto line = gui::div().group_hover("resize-handle",
                                       [](gui::Style& s) { s.background = role::resize_line; });
    line =
        vertical ? std::move(line).w(gui::px(2)).h_full() : std::move(line).w_full().h(gui::px(2));
    // During a drag the pointer can leave the hit area, which ends the hover style, so the colour
    // is set directly.
    if (active)
        line = std::move(line).bg(role::resize_line);
    return gui::div()
        .id(std::move(id))
        .group("resize-handle")
        .absolute()
        .left(gui::px(hit.origin.x))
        .top(gui::px(hit.origin.y))
        .w(gui::px(hit.size.width))
        .h(gui::px(hit.size.height))
        .flex_row()
        .items_center()
        .justify_center()
        .cursor(resize_cursor(vertical))
        .child(std::move(line));
}

gui::Div active_resize_handle(gui::Bounds<> bounds, bool vertical) {
    // Native views step aside from the whole window while the drag lasts, and from the handle.
    auto cover_window = gui::canvas(nullptr, [](gui::Bounds<>, gui::Window& w, gui::App&) {
                            w.push_full_cover();
                        }).absolute_fill();
    auto cover_handle = gui::canvas(nullptr, [](gui::Bounds<> b, gui::Window& w, gui::App&) {
                            w.push_cover_frame(b);
                        }).absolute_fill();
    // The cursor and the mouse block belong to the overlay, so they hold even when the pointer
    // runs ahead of the divider.
    return gui::div()
        .absolute()
        .inset(gui::px(0))
        .block_mouse()
        .cursor(resize_cursor(vertical))
        .child(std::move(cover_window))
        .child(resize_handle("active-resize-handle", bounds, vertical, true)
                   .child(std::move(cover_handle)));
}

}  // namespace zephrin::ui
