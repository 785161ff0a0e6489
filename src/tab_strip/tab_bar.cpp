/*
 * Draws the horizontal tab bar and carries a tab's drag from grab to drop. Each render refreshes
 * the tab list, moves the reorder on, and then builds the buttons and slots from that state, in
 * that order. Canvases write the painted bounds of the bar and its slots into shared cells, so
 * layout figures used in a render come from an earlier paint. Handlers outlive the render: they
 * hold copies of ids and callbacks, change state through `update` and report what the user asked
 * for through `emit`.
 */
#include "tab_strip/tab_bar.h"

#include <algorithm>

#include "components/theme/roles.h"
#include "components/ui/animated_bounds.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "tab_strip/tab_row_parts.h"
#include "tab_strip/texts.h"
#include "workbench/appearance.h"

namespace zephrin::tab_strip {
namespace {

using gui::px;
using gui::rems;
using workbench::Tab;
using workbench::Workbench;

// A compact control of the bar: an icon button 1.5 rem square.
gui::Div bar_button(const char* id, std::string_view icon, bool enabled = true) {
    auto el =
        gui::div()
            .id(id)
            .size(rems(1.5f))
            .flex_none()
            .rounded(gui::abs_rems(0.375f))
            .flex_col()
            .items_center()
            .justify_center()
            .child(glyph(icon, 14, enabled ? role::text : role::muted_text, enabled ? 1 : 0.5f));
    // A disabled button leaves here without the hand cursor and hover fill. A click handler is the
    // caller's to add, so the caller has to check the same condition.
    if (!enabled)
        return el;
    return std::move(el).cursor_pointer().hover(
        [](gui::Style& s) { s.background = gui::rgba(role::hover_fill); });
}

// Where each slot of `order` starts, in the bar's content coordinates.
std::vector<float> slot_lefts(const BarReorder& r, const std::vector<uint32_t>& order) {
    // Adds up the sizes frozen when the drag began. With a start of 0, widths 100, 100 and 80, a
    // gap of 2, a group gap of 9 and a gap index of 1, the slots start at 0, 111 and 213. The
    // group gap is added only between two slots, so an index of 0 or one past the end adds none.
    // An id without a size takes no width.
    std::vector<float> out;
    float x = r.start.x;
    for (size_t j = 0; j < order.size(); ++j) {
        out.push_back(x);
        auto it = r.slot_sizes.find(order[j]);
        x += (it == r.slot_sizes.end() ? 0.f : it->second.width) + r.gap;
        if (j + 1 == r.gap_index && j + 1 < order.size())
            x += r.group_gap;
    }
    return out;
}

// Starts the reorder when a slot of this bar begins to be dragged; ends it once the drop's
// motions have settled, or when the bar no longer shows the tabs it started with.
void follow_bar_drag(TabStripState& state, gui::Window& window) {
    const gui::TimePoint now = window.app().now();
    const auto& active = window.active_drag();
    const auto* payload = active ? active->payload_as<TabDrag>() : nullptr;
    const auto& ids = state.bar_tabs.ids;
    // True only for a tab this bar shows, which also means `ids` is not empty when `front` is
    // called below.
    const bool ours = payload && std::find(ids.begin(), ids.end(), payload->tab) != ids.end();
    if (ours && !state.bar_reorder) {
        const auto& slots = *state.bar_slot_bounds;
        std::map<uint32_t, gui::Size<>> sizes;
        for (uint32_t id : ids)
            if (auto it = slots.find(id); it != slots.end())
                sizes[id] = it->second.size;
        auto first = slots.find(ids.front());
        // The reorder needs a painted size for each tab. If one has not been painted yet, nothing
        // starts and the next render tries again while the drag lasts.
        if (sizes.size() == ids.size() && first != slots.end()) {
            const BarBounds& bar = *state.bar_bounds;
            // Window coordinates become content coordinates by taking off the bar's origin and,
            // sideways, its scroll: a first slot painted at x 130 in an unscrolled bar at x 100
            // starts at 30.
            const gui::Point<> start{first->second.origin.x - bar.bounds.origin.x - bar.scroll_x,
                                     first->second.origin.y - bar.bounds.origin.y};
            // The bar counts as upper when its middle lies above the window's middle.
            const bool upper = bar.bounds.origin.y + bar.bounds.size.height / 2 <
                               window.viewport_size().height / 2;
            state.bar_reorder =
                start_bar_reorder(state.bar_tabs, std::move(sizes), payload->tab,
                                  active->cursor_offset, start, window.rem_size(), upper);
            // With no old records, each slot's first `follow` stands it in its place instead of
            // sliding it from where an earlier reorder left it.
            state.bar_motion.clear();
        }
    }
    if (!state.bar_reorder)
        return;
    BarReorder& r = *state.bar_reorder;
    // Compares the set of tabs, not their order: the same tabs in a new order, as after a drop,
    // still fit, while a tab opened or closed meanwhile ends the reorder, since the frozen sizes
    // no longer describe the bar.
    const bool fits =
        r.start_order.size() == ids.size() &&
        std::all_of(ids.begin(), ids.end(), [&](uint32_t id) { return r.slot_sizes.contains(id); });
    if (!fits) {
        // `r` refers into this optional, so it must not be used after the reset.
        state.bar_reorder.reset();
        state.bar_motion.clear();
        return;
    }
    // While the drag lasts, the target is worked out again from the pointer on each render, and
    // the return keeps the settling steps below from starting early.
    if (payload && payload->tab == r.dragged) {
        tab_reorder_target(r, *state.bar_bounds, window.mouse_position());
        return;
    }
    if (!r.settling) {
        // The dragged slot flies home from where it was let go.
        auto size = r.slot_sizes[r.dragged];
        state.bar_motion[r.dragged] = TileMotion{{r.drag_pos, size}, {r.drag_pos, size}, now};
        r.settling = true;
    }
    if (std::all_of(state.bar_motion.begin(), state.bar_motion.end(),
                    [&](const auto& m) { return m.second.finished(now); })) {
        state.bar_reorder.reset();
        state.bar_motion.clear();
        window.request_animation_frame();
    }
}

// What the slots of one render share. The pointers are borrowed for that render only, so a handler
// must copy what it needs, as the hover handler does with `update` and the tab's id.
struct SlotInputs {
    const Workbench* wb;
    const TabStripState* state;
    const SidebarContext* ctx;
    const gui::App* app;
    gui::Window* window;
    Emit emit;
    Update update;
    // How much a slot has room for: at 0 the icon, the title and the controls or pin; at 1 the
    // icon and title; at 2 the icon alone, with half the side padding.
    uint8_t size_class{0};
};

// Builds a tab in two layers. The inner one carries the look and the input; the outer one sets the
// size, an equal share of the row up to 15 rem, and holds the canvas that records the painted
// bounds. During a reorder `tab_slots` overrides the outer layer's share with a fixed width.
gui::Div tab_slot(const SlotInputs& in, const Tab& t) {
    const TabStripState& state = *in.state;
    TabRowModel row = tab_row_model(*in.wb, t, state, false);
    const bool renaming = row.renaming;
    // A tab may have no workspace, or an id that no longer finds one; the colour is taken only
    // when the lookup succeeds, the workspace has a colour and the setting is on.
    const auto* ws = t.workspace ? in.wb->workspace(*t.workspace) : nullptr;
    if (ws && ws->color && settings::config_or_defaults(*in.app).color_tabs_by_workspace)
        row.workspace_color = ws->color;
    uint32_t tint = row.active ? role::bright_text : role::muted_text;
    auto slot = gui::div()
                    .id(gui::ElementId("tab", static_cast<int64_t>(t.id)))
                    .size_full()
                    .p_x(rems(in.size_class == 2 ? 0.25f : 0.5f))
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .gap(rems(0.375f))
                    .rounded(gui::abs_rems(0.375f))
                    .cursor_pointer()
                    .whitespace_nowrap()
                    .text_size(gui::abs_rems(12.5f / 16))
                    .text_color(gui::rgb(row.active ? role::bright_text : role::text))
                    .on_hover([update = in.update, id = t.id](bool over, gui::Window&, gui::App&) {
                        (*update)([&](TabStripState& s) {
                            // Leaving clears the hover only while it still names this tab. If the
                            // pointer's arrival on a neighbour is reported first, the late leave
                            // must not wipe the neighbour's hover.
                            if (over)
                                s.hovered = id;
                            else if (s.hovered == id)
                                s.hovered.reset();
                        });
                    });
    // Being active outranks being hovered, and hovering an active tab only changes its shade.
    if (row.active)
        slot = std::move(slot).bg(
            gui::rgba(row.hovered ? role::selected_hover_fill : role::selected_fill));
    else if (row.hovered)
        slot = std::move(slot).bg(gui::rgba(role::hover_fill));
    if (row.workspace_color)
        slot = std::move(slot).border_b(2).border_color(gui::rgb(*row.workspace_color));
    slot = std::move(slot).child(icon_cell(row, tint, in.ctx->image_logos, false, *in.window));
    if (in.size_class < 2) {
        if (renaming)
            slot = std::move(slot).child(rename_field(*state.rename, 12.5f, in.emit, in.update));
        else
            slot = std::move(slot).child(title_label(row, true, 12.5f, *in.window));
    }
    // The controls outrank the pin: a pinned tab shows its pin only while it is idle, that is not
    // hovered, active, busy, unsaved or unseen.
    if (in.size_class == 0 && (row.hovered || row.active || row.busy || row.unsaved || row.unseen))
        slot = std::move(slot).child(
            close_controls(row, state, in.emit, in.update, false, *in.window));
    else if (in.size_class == 0 && row.pinned)
        slot = std::move(slot).child(glyph("icons/pin-fill.svg", 12, tint));
    // Left off during a rename, so that a press or drag inside the text field is not also taken as
    // one on the tab.
    if (!renaming)
        slot = tab_interactions(std::move(slot), row, t, in.emit, false, in.ctx->image_logos);
    // Bounds of every slot as painted: the reorder measures them when a drag starts.
    return gui::div()
        .id(gui::ElementId("tab-slot", static_cast<int64_t>(t.id)))
        .relative()
        .flex_1()
        .flex_basis(gui::length(px(0)))
        .min_w(px(0))
        .max_w(rems(15))
        .h(rems(1.75f))
        .child(std::move(slot))
        .child(gui::canvas([cell = state.bar_slot_bounds, id = t.id](
                               gui::Bounds<> b, gui::Window&, gui::App&) { (*cell)[id] = b; },
                           [](gui::Bounds<>, gui::Window&, gui::App&) {})
                   .absolute_fill());
}

// Holds its full width even in a crowded row: 9 px at a 16 px rem, with a 1 px line in the middle.
gui::AnyElement separator() {
    return gui::div()
        .id("bar-separator")
        .w(rems(0.5625f))
        .h(rems(1))
        .flex_none()
        .flex_row()
        .justify_center()
        .child(gui::div().w(px(1)).h_full().bg(gui::rgb(role::separator)));
}

// The slots in the bar's order, or while a slot is dragged in the live order, each sliding to its
// place; the dragged one where the pointer holds it.
gui::AnyElement tab_slots(const SlotInputs& in, TabStripState& state, gui::AnyElement new_tab,
                          gui::Window& window) {
    const auto& bar = state.bar_tabs;
    std::vector<uint32_t> order = bar.ids;
    BarReorder* r = state.bar_reorder ? &*state.bar_reorder : nullptr;
    // The live order counts only while the slot is held. Once it settles, the slots go by the
    // workbench's order again and slide to the places that order gives them.
    const bool dragging = r && !r->settling;
    if (dragging)
        order = r->order;
    std::vector<float> lefts = r ? slot_lefts(*r, order) : std::vector<float>{};
    const gui::TimePoint now = window.app().now();
    const BarBounds& bb = *state.bar_bounds;
    bool moving = false;
    std::vector<gui::AnyElement> out;
    for (size_t i = 0; i < order.size(); ++i) {
        // A skipped id still uses up its index, so `lefts[i]` stays matched to `order[i]`.
        const Tab* t = in.wb->tab(order[i]);
        if (!t)
            continue;
        // Stands before the first unpinned slot, and only when there are tabs on both sides of it.
        if (i == bar.pinned && bar.pinned > 0 && bar.pinned < order.size())
            out.push_back(separator());
        auto slot = tab_slot(in, *t);
        if (r) {
            const auto size = r->slot_sizes[t->id];
            const gui::Point<> target{lefts[i], r->start.y};
            gui::Point<> shown = target;
            // Inside the bar the held slot keeps to the row and moves sideways only. Outside it
            // follows the pointer both ways, less the grab offset and the bar's origin: a pointer
            // at x 430 holding the slot 20 px in, over an unscrolled bar at x 100, draws it at
            // 310.
            if (dragging && t->id == r->dragged) {
                const gui::Point<> pointer = window.mouse_position();
                shown = r->inside
                            ? gui::Point<>{tab_reorder_slot_x(*r, bb, pointer.x), r->start.y}
                            : gui::Point<>{pointer.x - r->grab.x - bb.bounds.origin.x - bb.scroll_x,
                                           pointer.y - r->grab.y - bb.bounds.origin.y};
                // Kept for `follow_bar_drag`, which needs the last drawn position when the drag
                // ends. The slot's own motion is dropped, since the pointer places it now.
                r->drag_pos = shown;
                state.bar_motion.erase(t->id);
            } else {
                // A slot without a record gets an empty one here, which takes its target without
                // sliding; later changes of target then slide. `follow` must run before
                // `finished`, as it is what sets the new target.
                TileMotion& motion = state.bar_motion[t->id];
                shown = motion.follow({target, size}, now).origin;
                moving = moving || !motion.finished(now);
            }
            // The offsets count from where the row's own layout puts the slot, so `slot_lefts` has
            // to arrive at the same places as that layout. The frozen width keeps slots from
            // resizing midway.
            slot = std::move(slot)
                       .left(px(shown.x - target.x))
                       .top(px(shown.y - target.y))
                       .flex_basis(gui::length(px(size.width)))
                       .flex_none();
        }
        out.push_back(std::move(slot));
    }
    // Asked for only while a slot is sliding, so a bar at rest does not keep redrawing.
    if (moving)
        window.request_animation_frame();
    // The New tab button sits inside this container, right after the slots, so the bounds recorded
    // here include it; `render_tab_bar` takes its width off again.
    auto tabs = gui::div()
                    .id("tabs")
                    .relative()
                    .flex_1()
                    .min_w(px(0))
                    .h_full()
                    .flex_row()
                    .items_center()
                    .gap(rems(0.125f))
                    .font_family("Geist")
                    .children(std::move(out))
                    .child(std::move(new_tab))
                    .child(gui::canvas([cell = state.bar_bounds](gui::Bounds<> b, gui::Window&,
                                                                 gui::App&) { cell->bounds = b; },
                                       [](gui::Bounds<>, gui::Window&, gui::App&) {})
                               .absolute_fill());
    auto emit = in.emit;
    auto update = in.update;
    // The move handler changes no state itself: the target and the slot's position are worked out
    // during render. The drop test and the drop handler read their result right after `update`
    // returns, so `update` has to run its callback before returning.
    return std::move(tabs)
        .on_drag_move<TabDrag>([update](const gui::DragMoveEvent<TabDrag>&, gui::Window&,
                                        gui::App&) { (*update)([](TabStripState&) {}); })
        .can_drop([update](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
            const auto* drag = d.payload_as<TabDrag>();
            bool ours = false;
            (*update)([&](TabStripState& s) {
                ours = drag && s.bar_reorder && s.bar_reorder->dragged == drag->tab;
            });
            return ours;
        })
        .on_drop<TabDrag>([emit, update](const TabDrag& d, gui::Window& w, gui::App&) {
            std::optional<event::MoveTab> move;
            (*update)([&](TabStripState& s) {
                // Without a reorder of this very tab there is no target to drop on, `move` stays
                // empty and nothing is emitted.
                if (s.bar_reorder && s.bar_reorder->dragged == d.tab)
                    move = tab_reorder_drop(*s.bar_reorder, *s.bar_bounds, w.mouse_position());
            });
            if (move) {
                // The reorder knows only about places; the group comes from the drag's payload.
                // The event goes out after the state callback has ended, not from within it.
                move->group = d.group;
                (*emit)(*move);
            }
        });
}

}  // namespace

// One button for both states: shown, it is slightly larger, brighter and filled. It stops the left
// press from travelling further, so elements around it do not act on the same press.
gui::AnyElement toggle_tab_sidebar_button(const SidebarContext& ctx, bool shown) {
    auto button =
        gui::div()
            .id("toggle-tab-sidebar")
            .size(rems(shown ? 1.75f : 1.625f))
            .flex_none()
            .rounded(gui::abs_rems(0.375f))
            .flex_col()
            .items_center()
            .justify_center()
            .cursor_pointer()
            .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
            .child(glyph(
                ctx.sidebars_swapped ? "icons/layout-right-fill.svg" : "icons/layout-left-fill.svg",
                14, shown ? role::bright_text : role::text))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .on_click([toggle = ctx.toggle_vertical_tabs](const gui::ClickEvent&, gui::Window&,
                                                          gui::App&) {
                // The callback may be unset, in which case the click does nothing.
                if (toggle)
                    toggle();
            });
    if (shown)
        button = std::move(button).bg(gui::rgba(role::selected_fill));
    return button;
}

gui::AnyElement render_tab_bar(const Workbench& wb, TabStripState& state, const SidebarContext& ctx,
                               const Emit& emit, const Update& update, gui::Window& window) {
    // The list must be fresh before the two steps that follow: the pruning and the drag both
    // compare against it.
    state.bar_tabs = bar_tabs(wb);
    // Forgets the bounds of tabs that left the bar, so a new drag measures only slots that are
    // still there.
    std::erase_if(*state.bar_slot_bounds, [&](const auto& e) {
        return std::find(state.bar_tabs.ids.begin(), state.bar_tabs.ids.end(), e.first) ==
               state.bar_tabs.ids.end();
    });
    follow_bar_drag(state, window);
    // The slots share the bar with the New tab button at its end.
    const float rem = window.rem_size();
    // The recorded width includes the New tab button, 8.75 rem, and the 0.125 rem gap before it.
    // At a 16 px rem that is 142 px, so a 1000 px row leaves 858 px for the slots, from which
    // their size class is chosen.
    const float slots_width = state.bar_bounds->bounds.size.width - (8.75f + 0.125f) * rem;
    const auto& area = ctx.bar_area;
    SlotInputs in{
        &wb,
        &state,
        &ctx,
        &window.app(),
        &window,
        emit,
        update,
        bar_slot_class(state.bar_tabs.ids.size(), state.bar_tabs.pinned, slots_width, rem)};
    // The tour's callout hangs below a bar at the top and beside one at the bottom.
    auto new_tab = with_tour_callout(
        bar_button("new-tab", "icons/add-line.svg")
            .on_click([emit](const gui::ClickEvent& e, gui::Window&, gui::App&) {
                (*emit)(event::ShowNewTabMenu{e.up.position});
            }),
        ctx.tour_step, kTourNewTabStep,
        area.origin.y > 0 ? onboarding::TourSide::Right : onboarding::TourSide::Below, window);
    // Its icon points to the side opposite the tab sidebar's button, and both change over when the
    // sidebars are swapped.
    auto file_tree = bar_button(
        "toggle-file-tree",
        ctx.sidebars_swapped ? "icons/layout-left-fill.svg" : "icons/layout-right-fill.svg",
        ctx.file_tree_toggle_enabled);
    // `bar_button` only dims a disabled control, so it is kept from acting by getting no handler
    // here.
    if (ctx.file_tree_toggle_enabled)
        file_tree = std::move(file_tree).on_click(
            [toggle = ctx.toggle_file_tree](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                if (toggle)
                    toggle(w);
            });
    // Copied now, so the click opens the tab in the workspace that was active when this bar was
    // drawn.
    const uint32_t workspace = wb.active_workspace;
    auto bar_new_tab =
        gui::div()
            .id("bar-new-tab")
            .w(rems(8.75f))
            .h(rems(1.75f))
            .flex_none()
            .rounded(gui::abs_rems(0.375f))
            .cursor_pointer()
            .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
            .child(gui::div()
                       .id("bar-new-tab-label")
                       .size_full()
                       .p_x(rems(0.5f))
                       .flex_row()
                       .items_center()
                       .gap(rems(0.375f))
                       .text_size(gui::abs_rems(0.78125f))
                       .text_color(gui::rgb(role::muted_text))
                       .whitespace_nowrap()
                       .child(glyph("icons/add-line.svg", 14, role::muted_text))
                       .child(gui::text(texts::kNewTab)))
            .on_click([emit, workspace](const gui::ClickEvent& e, gui::Window&, gui::App&) {
                (*emit)(event::NewTabInWorkspace{e.up.position, workspace});
            });
    // Placed at the area the context gives, which is also what decides the side of the tour's
    // callout. With a transparent background set, the bar paints no colour of its own.
    return gui::div()
        .id("tab-bar")
        .absolute()
        .left(px(area.origin.x))
        .top(px(area.origin.y))
        .w(px(area.size.width))
        .h(px(area.size.height))
        .flex_row()
        .items_center()
        .gap(px(4))
        .p_x(px(4))
        .bg(settings::config_or_defaults(window.app()).transparent_background
                ? gui::rgba(0)
                : gui::rgb(role::window_background))
        .child(std::move(new_tab))
        .child(std::move(file_tree))
        .child(toggle_tab_sidebar_button(ctx, false))
        .child(tab_slots(in, state, std::move(bar_new_tab), window));
}

}  // namespace zephrin::tab_strip
