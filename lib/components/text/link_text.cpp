/*
 * Draws text through the framework's text element and lays link handling over it. Layout, prepaint
 * and paint must run in that order, since prepaint registers the hitbox that the hand cursor and
 * the mouse handler test. A pointer position becomes a byte index through the text layout, then a
 * link through link_at. A click is a left press and release on the same target; the press is kept
 * in window element state, so a later frame's handler can finish it.
 */
#include "components/text/link_text.h"

#include <memory>
#include <optional>

#include "gui/platform/cursor_style.h"
#include "gui/window/window.h"

namespace zephrin::components::text {
namespace {

std::optional<std::string> link_under(const std::vector<LinkRange>& links,
                                      const std::shared_ptr<gui::TextLayout>& layout,
                                      gui::Bounds<> bounds, gui::Point<> position) {
    if (!layout || !bounds.contains(position))
        return std::nullopt;
    gui::Point<> local{position.x - bounds.origin.x, position.y - bounds.origin.y};
    size_t index = layout->index_for_position(local);
    // A point past a glyph's middle is nearest to the next index: the glyph under it is the one
    // before.
    gui::Point<> at = layout->position_for_index(index);
    // With a glyph from x 40 to 50 and the pointer at 47, the nearest index sits at 50, so it
    // steps back; at 43 it is already right. Index 0 must stay, as the unsigned value would wrap.
    if (local.x < at.x && index > 0)
        --index;
    const LinkRange* link = link_at(links, index);
    if (!link)
        return std::nullopt;
    return link->target;
}

}  // namespace

// Ranges are half-open: a link from 3 to 7 holds 6 but not 7. Where ranges overlap, the first in
// the list wins. The result points into `links`.
const LinkRange* link_at(const std::vector<LinkRange>& links, size_t index) {
    for (const LinkRange& l : links)
        if (index >= l.start && index < l.end)
            return &l;
    return nullptr;
}

gui::LayoutId LinkText::request_layout(gui::Window& window, gui::App& app) {
    return text_.request_layout(window, app);
}

void LinkText::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    text_.prepaint(bounds, window, app);
    hitbox_ = window.insert_hitbox(bounds);
}

void LinkText::paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    text_.paint(bounds, window, app);
    if (links_.empty())
        return;
    if (window.is_hovered(hitbox_) &&
        link_under(links_, text_.layout(), bounds, window.mouse_position()))
        window.set_cursor_style(gui::CursorStyle::PointingHand, hitbox_);
    auto pressed = window.element_state<PressedLink>().target;
    // Captures copies and the shared press slot rather than the element, so the handler does not
    // depend on this object's lifetime.
    window.on_mouse_event([links = links_, layout = text_.layout(), bounds, hitbox = hitbox_,
                           pressed, on_click = on_click_,
                           on_menu = on_menu_](const gui::PlatformInput& in, gui::DispatchPhase p,
                                               gui::Window& w, gui::App& app) {
        if (p != gui::DispatchPhase::Bubble)
            return;
        auto under = [&](gui::Point<> position) -> std::optional<std::string> {
            if (!w.is_hovered(hitbox))
                return std::nullopt;
            return link_under(links, layout, bounds, position);
        };
        if (const auto* down = std::get_if<gui::MouseDownEvent>(&in)) {
            std::optional<std::string> target = under(down->position);
            // A left press off the links stores none, which drops any older press.
            if (down->button == gui::MouseButton::Left) {
                *pressed = target;
            } else if (down->button == gui::MouseButton::Right && target && on_menu) {
                on_menu(*target, down->position, w, app);
                w.prevent_default();
                w.stop_propagation();
            }
        } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&in)) {
            if (up->button != gui::MouseButton::Left)
                return;
            // Emptied before the comparison, so a release elsewhere also ends the press.
            std::optional<std::string> was = std::exchange(*pressed, std::nullopt);
            if (was && under(up->position) == was && on_click)
                on_click(*was, w, app);
        }
    });
}

}  // namespace zephrin::components::text
