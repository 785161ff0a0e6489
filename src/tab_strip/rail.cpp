/*
 * Builds the rail's element tree anew for each render from a read-only workbench, a RailContext
 * and the state kept in TabStripState. render_rail first drops the state of workspaces that are
 * gone, then advances the bell, the tile drag and the magnifier, in that order, and only then lays
 * out the items from the resulting scales. Canvases store painted bounds in shared cells, which
 * later hit tests and the hover label read. Handlers send workspace and page changes through
 * `emit` and change the sidebar's own state through `update`; while something still moves, another
 * animation frame is requested.
 */
#include "tab_strip/rail.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "components/icon.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/mark.h"
#include "components/ui/outline_effects.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "tab_strip/tab_strip.h"
#include "tab_strip/texts.h"
#include "updater/updater.h"
#include "workbench/appearance.h"

namespace zephrin::tab_strip {
namespace {

using gui::px;
using gui::rems;
using workbench::Tab;
using workbench::Workbench;

// The rail's sizes in pixels at a 16 px rem (they follow the zoom): 32 px items, 38 px apart.
constexpr float kItem = 32;
constexpr float kGap = 6;
// The distance between slot tops at rest. The drag's reorder and the slot targets in tile_group
// both use it, so it has to match the column's real gap and item height.
constexpr float kPitch = kItem + kGap;
// The tile column is this much wider than the rail on each side, so grown tiles are not clipped.
constexpr float kColumnOverhangRem = 0.890625f;

// `unscaled` px at a 16 px rem, as a length that follows the zoom.
gui::DefiniteLength at_zoom(float unscaled) {
    return rems(unscaled / 16);
}
// A tile's corner radius as a share of its side.
constexpr float kTileRadius = 0.28f;
// Keys of the fixed items in the bounds map (workspace ids are never 0).
constexpr uint32_t kHomeKey = 0;
// Tiles use their workspace id as key in the same map, so the fixed keys take the two ends of the
// range, and render_rail spares both when it prunes.
constexpr uint32_t kUpdateKey = std::numeric_limits<uint32_t>::max();

bool workspace_busy(const Workbench& wb, uint32_t id) {
    return std::any_of(wb.tabs.begin(), wb.tabs.end(), [&](const Tab& t) {
        return t.workspace == id && t.pane_group && t.pane_group->is_busy();
    });
}

uint64_t workspace_attention(const Workbench& wb, uint32_t id) {
    uint64_t n = 0;
    for (const Tab& t : wb.tabs)
        if (t.workspace == id && t.pane_group)
            n += t.pane_group->attention_count();
    return n;
}

// A canvas that writes its element's painted bounds into `cell` under `key`.
gui::AnyElement record_bounds(std::shared_ptr<std::map<uint32_t, gui::Bounds<>>> cell,
                              uint32_t key) {
    // The lambda holds its own reference to the map, so the map is still there when the element is
    // painted. Readers therefore get the place of the last paint, not of the frame being built.
    return gui::canvas([cell, key](gui::Bounds<> b, gui::Window&, gui::App&) { (*cell)[key] = b; },
                       [](gui::Bounds<>, gui::Window&, gui::App&) {})
        .absolute_fill();
}

// Sets the hovered item on enter, and clears it on leave when it still names this item.
std::function<void(bool, gui::Window&, gui::App&)> hover_label(const Update& update,
                                                               RailHover item) {
    // Entering a neighbour may be reported before leaving the old item, and an unconditional clear
    // would then wipe the new label. The inner function captures by reference, so `update` has to
    // run it before returning.
    return [update, item](bool over, gui::Window&, gui::App&) {
        (*update)([&](TabStripState& s) {
            if (over)
                s.rail_hover = item;
            else if (s.rail_hover == item)
                s.rail_hover = {};
        });
    };
}

// The tile's symbol, `scale` times the resting size, in the tile's tint (darker on the selected
// tile's fill); nothing for a workspace without icon.
gui::AnyElement tile_symbol(const workbench::Workspace& w, float scale, bool selected) {
    auto asset = workbench::workspace_icon_asset(w.icon);
    if (!asset)
        return gui::div();
    const uint32_t color = workbench::workspace_color(w);
    return components::icon_base()
        .path(std::string(*asset))
        .size(components::ComponentSize::custom_size(gui::abs_rems(scale)))
        .color(gui::rgb(selected ? ui::selected_tint(color) : color));
}

// The symbol area: the symbol, replaced by the waiting count as the attention fade passes half
// way; each slides 3 px out of the other's way as it fades.
gui::AnyElement symbol_area(const workbench::Workspace& w, float scale, bool selected,
                            float attention, uint64_t count) {
    // At scale 1 an attention of 0.25 shows the symbol half opaque and 0.75 px up; 0.75 shows the
    // count half opaque and 0.75 px down. At exactly 0.5 neither is added, as both would be fully
    // transparent.
    auto area = gui::div().absolute().inset(px(0)).flex_col().items_center().justify_center();
    if (attention < 0.5f)
        return std::move(area).child(gui::div()
                                         .relative()
                                         .top(at_zoom(-attention * scale * 3))
                                         .opacity(1 - 2 * attention)
                                         .child(tile_symbol(w, scale, selected)));
    if (attention > 0.5f)
        return std::move(area).child(gui::div()
                                         .relative()
                                         .top(at_zoom((1 - attention) * scale * 3))
                                         .opacity(2 * attention - 1)
                                         .font_family("Geist")
                                         .text_size(gui::abs_rems(scale))
                                         .line_height(gui::fraction(1))
                                         .text_color(gui::rgb(workbench::workspace_color(w)))
                                         .child(gui::text(std::to_string(count))));
    return area;
}

// The busy mark: the activity border over the tile, its travelling stroke on one clock for every
// tile. While it fades the border asks for the rail's view to render again, at the throttled
// rate of a fade; settled, its stroke runs on through repeated paints alone.
gui::AnyElement activity_layer(size_t index, uint32_t color, Fade fade, float scale,
                               gui::EntityId view) {
    // The radius follows the tile: 0.28 × 32 is 8.96 at rest and grows with `scale`, so the stroke
    // keeps to the corners of a magnified tile.
    const ui::ActivityBorder border{
        gui::TimePoint{}, fade.start, fade.from, fade.target, kTileRadius * kItem * scale, color};
    return gui::div()
        .id(gui::ElementId("workspace-activity", static_cast<int64_t>(index)))
        .absolute()
        .inset(px(0))
        .child(gui::canvas({}, [border, view](gui::Bounds<> b, gui::Window& w, gui::App& app) {
                   ui::activity_border(border, view, b, w, app);
               }).absolute_fill());
}

// The tile's look without its handlers: the mark, the activity border and the symbol or count.
// The drag preview draws it too.
gui::Div tile_body(const workbench::Workspace& w, size_t index, bool selected,
                   const TileActivity& activity, float scale, float rem, gui::TimePoint now,
                   gui::EntityId view) {
    uint32_t color = workbench::workspace_color(w);
    auto tile = ui::workspace_mark(color, selected, scale, rem);
    // `target` covers the start of a fade in, when the value can still be 0, and the value covers
    // the fade out, when the target is already false. Testing one alone would cut a fade short.
    if (activity.busy.target || activity.busy.value(now) > 0)
        tile = std::move(tile).child(activity_layer(index, color, activity.busy, scale, view));
    return std::move(tile).child(
        symbol_area(w, scale, selected, activity.attention.value(now), activity.attention_count));
}

// Brings the tile's activity up to date, then adds bounds, hover, click, menu, drag and drop to
// tile_body. `index` is the workspace's place in the workbench; handlers and maps use the id
// instead, since it stays the same when tiles are reordered.
gui::AnyElement workspace_tile(const Workbench& wb, const workbench::Workspace& w, size_t index,
                               const RailContext& ctx, float scale, TabStripState& state,
                               gui::Window& window) {
    bool selected = w.id == wb.active_workspace && wb.page == workbench::Page::Tabs;
    const gui::TimePoint now = window.app().now();
    // A tile seen for the first time gets a default entry here. `activity` refers into the map and
    // is valid only until the erase below.
    TileActivity& activity = state.tile_state[w.id];
    const bool keep = update_tile_activity(activity, workspace_busy(wb, w.id),
                                           workspace_attention(wb, w.id), now);
    // The count's cross-fade moves every frame; the busy mark's fade paces itself (above).
    if (activity.attention.moving(now))
        window.request_animation_frame();
    // Copied before the erase, which would leave `activity` dangling; the drag preview keeps this
    // copy too. An entry goes as soon as update_tile_activity reports that it need not be kept.
    const TileActivity shown = activity;
    if (!keep)
        state.tile_state.erase(w.id);
    const float rem = window.rem_size();
    // A tile at scale 1.5 is 48 px wide and, being centred, would reach 8 px further on both
    // sides. Moving it by 0.5 × 32 / 2 = 8 px keeps its outer edge in place, so it grows toward
    // the content only.
    const float offset = (scale - 1) * kItem * 0.5f * (ctx.rail_on_left ? 1 : -1);
    auto emit = ctx.emit;
    return tile_body(w, index, selected, shown, scale, rem, now, ctx.view)
        .id(gui::ElementId("workspace", static_cast<int64_t>(w.id)))
        .left(at_zoom(offset))
        .cursor_pointer()
        .child(record_bounds(state.item_bounds, w.id))
        .on_hover(hover_label(ctx.update, {RailLabel::Workspace, w.id}))
        .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& win,
                                                  gui::App&) { win.stop_propagation(); })
        .on_click([emit, id = w.id](const gui::ClickEvent&, gui::Window&, gui::App&) {
            (*emit)(event::SelectWorkspace{id});
        })
        .on_mouse_down(
            gui::MouseButton::Right,
            [emit, id = w.id](const gui::MouseDownEvent& e, gui::Window& win, gui::App&) {
                win.stop_propagation();
                (*emit)(event::WorkspaceMenu{e.position, id});
            })
        .on_drag(WorkspaceDrag{w.id},
                 [w, index, shown, selected, rem, view = ctx.view](
                     const WorkspaceDrag&, gui::Point<>, gui::Window&,
                     gui::App& app) -> gui::AnyElement {
                     // The preview is drawn at scale 1 even when the tile was magnified at the
                     // grab. It works from copies, since it is drawn after this function has
                     // returned, but reads the clock anew so that fades go on.
                     return tile_body(w, index, selected, shown, 1, rem, app.now(), view)
                         .shadow({gui::BoxShadow{role::card_shadow, {0, 4}, 6, -1},
                                  gui::BoxShadow{role::card_shadow, {0, 2}, 4, -2}});
                 })
        // A tab dropped on a tile moves into that workspace.
        .can_drop([](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
            // Tiles are dragged over tiles too; those carry a WorkspaceDrag, which is refused here
            // and accepted by the column around the tiles.
            return d.payload_as<TabDrag>() != nullptr;
        })
        .drag_over<TabDrag>([](gui::Style& s) { s.border_color = gui::rgb(role::accent); })
        .on_drop<TabDrag>([emit, id = w.id](const TabDrag& d, gui::Window&, gui::App&) {
            (*emit)(event::MoveTab{MoveMode::IntoWorkspace, false, id, d.tab, d.group});
        });
}

// The rail's items in order (the fixed items, then one tile per workspace) as a vertical
// magnified row: one scale each, after a smoothing step toward the pointer over the rail, toward
// the tile whose menu is open, or toward nothing.
bool contains(const gui::Bounds<>& b, gui::Point<> p) {
    return p.x >= b.origin.x && p.x <= b.origin.x + b.size.width && p.y >= b.origin.y &&
           p.y <= b.origin.y + b.size.height;
}

// Index 0 of the result is the home button, index 1 the bell when `fixed` is 2, and workspace i
// stands at fixed + i. The magnifier must exist already, and follow_tile_drag must have run for
// this frame, because `rail_drag` decides whether the pointer counts.
std::vector<float> rail_scales(const Workbench& wb, const TabStripState& state,
                               const RailContext& ctx, size_t fixed, gui::Window& window) {
    auto& magnifier = *state.rail_magnifier;
    const gui::Point<> pointer = window.mouse_position();
    // These bounds are from the last paint. The column is wider than the rail by its overhang, so
    // the test below also keeps the pointer within half a rail width of the column's centre.
    const gui::Bounds<>& group = *state.tile_group_bounds;
    workbench::MagnifierTarget target = workbench::magnifier_target::None{};
    auto menu_tile = std::find_if(wb.workspaces.begin(), wb.workspaces.end(),
                                  [&](const auto& w) { return state.menu_workspace == w.id; });
    // Only the tiles in view follow the pointer, and not while a menu stands over the window. While
    // a tile is dragged the slots keep their pitch and nothing grows, so the slots under the
    // pointer stay where the drop finds them.
    const bool over_tiles =
        !state.rail_drag && contains(group, pointer) && contains(*state.tiles_viewport, pointer) &&
        std::abs(pointer.x - (group.origin.x + group.size.width / 2)) <= kRailWidth / 2;
    // The tile whose menu is open wins over the pointer. The pointer comes next, unless a context
    // menu is open without the alerts panel. Last comes the bell, item 1, which exists only when
    // `fixed` is 2 and grows while its panel is hovered or closing.
    if (menu_tile != wb.workspaces.end())
        target =
            workbench::magnifier_target::Index{size_t(menu_tile - wb.workspaces.begin()) + fixed};
    else if (over_tiles && !(ctx.context_menu_open && !ctx.alerts.panel))
        target = workbench::magnifier_target::Pointer{pointer.x, pointer.y};
    else if (fixed == 2 && ctx.alerts.panel && ctx.alerts.panel_hovered_or_closing)
        target = workbench::magnifier_target::Index{1};
    auto scales = magnifier.scales(target, wb.workspaces.size() + fixed, window.rem_size(),
                                   window.app().now());
    // Smoothing takes several frames, so they are requested until the magnifier settles, even
    // under a still pointer.
    if (!magnifier.settled)
        window.request_animation_frame();
    return scales;
}

// The live tile order of a drag, kept up with the pointer; after the drop the dragged tile starts
// its settle motion from where it was let go, and once every tile has arrived the drag ends.
void follow_tile_drag(const Workbench& wb, TabStripState& state, gui::Window& window) {
    // `rail_drag` passes through three phases: it is created by the first frame that sees a
    // WorkspaceDrag, updated while that payload lasts, and afterwards marked settled and kept
    // until the motions end.
    const gui::TimePoint now = window.app().now();
    const auto& active = window.active_drag();
    const auto* payload = active ? active->payload_as<WorkspaceDrag>() : nullptr;
    // The order starts as a copy of the workbench's, which this function leaves untouched; the
    // drop asks for the change with a MoveWorkspace. Old motions are cleared so that no tile
    // slides in from a place of an earlier drag.
    if (payload && !state.rail_drag) {
        RailDrag drag;
        for (const auto& w : wb.workspaces)
            drag.order.push_back(w.id);
        drag.dragged = payload->workspace;
        drag.grab_offset = active->cursor_offset;
        const float tile = kItem * window.rem_size() / 16;
        drag.tile_size = {tile, tile};
        drag.last_tick = now;
        state.rail_drag = std::move(drag);
        state.tile_motion.clear();
    }
    if (!state.rail_drag)
        return;
    RailDrag& drag = *state.rail_drag;
    // A workspace may close during the drag; its id then leaves the live order, so no place is
    // counted for it.
    std::erase_if(drag.order, [&](uint32_t id) { return !wb.workspace(id); });
    const gui::Bounds<> group = *state.tile_group_bounds;
    if (payload) {
        drag.pointer = active->position;
        // Near the visible column's top or bottom edge the tiles scroll toward it.
        float group_top = group.origin.y;
        const gui::Bounds<>& viewport = *state.tiles_viewport;
        if (contains(viewport, drag.pointer)) {
            // The scroll step gets the time since the last frame. `last_tick` also moves on while
            // the pointer is outside the column, so coming back does not count the time away as
            // one big step.
            const float dt = std::chrono::duration<float>(now - drag.last_tick).count();
            const float old_y = state.rail_scroll.offset().y;
            const float new_y = rail_autoscroll(
                old_y, state.rail_scroll.max_offset().height, drag.pointer.y, viewport.origin.y,
                viewport.origin.y + viewport.size.height, dt, window.rem_size());
            if (new_y != old_y) {
                state.rail_scroll.set_offset({0, new_y});
                // `group` was measured before this scroll, so the column's top moves by the same
                // amount: an offset going from -20 to -26 puts it 6 px higher. Otherwise the
                // reorder would compare the pointer with slots where they stood before.
                group_top += new_y - old_y;
                // Scrolling has to go on while the pointer rests near the edge, when no move event
                // would cause a frame.
                window.request_animation_frame();
            }
            rail_drag_reorder(drag, drag.pointer.y, group_top, kPitch * window.rem_size() / 16);
        }
        // Outside the visible column the order stays as it was last set.
        drag.last_tick = now;
        return;
    }
    if (!drag.settled) {
        // The dragged tile's top in the column's coordinates: a pointer at 300 that grabbed the
        // tile 10 px down, over a column starting at 100, gives 190. Start and target are equal
        // here; tile_group then steers the motion to the tile's slot.
        gui::Bounds<> dropped{{0, drag.pointer.y - drag.grab_offset.y - group.origin.y},
                              drag.tile_size};
        state.tile_motion[drag.dragged] = TileMotion{dropped, dropped, now};
        drag.settled = true;
    }
    // Until every motion has finished the live order stays in use, so the tiles do not jump.
    // Dropping both together returns tile_group to the workbench's order and to slots sized by the
    // magnifier.
    if (std::all_of(state.tile_motion.begin(), state.tile_motion.end(),
                    [&](const auto& m) { return m.second.finished(now); })) {
        state.rail_drag.reset();
        state.tile_motion.clear();
        window.request_animation_frame();
    }
}

// The tile column's slots: in the workbench's order, or while a drag lasts in its live order,
// each tile sliding to its place.
gui::AnyElement tile_group(const Workbench& wb, TabStripState& state, const RailContext& ctx,
                           const std::vector<float>& scales, size_t fixed, gui::Window& window) {
    auto group =
        gui::div()
            .id("workspace-tile-group")
            .relative()
            .w_full()
            .flex_col()
            .items_center()
            .gap(at_zoom(kGap))
            .on_hover([update = ctx.update](bool over, gui::Window&, gui::App&) {
                // Only a tile's label is cleared: if the pointer has already entered the home or
                // update button, that label stays.
                if (!over)
                    (*update)([](TabStripState& s) {
                        if (s.rail_hover.label == RailLabel::Workspace)
                            s.rail_hover = {};
                    });
            })
            .child(gui::canvas([cell = state.tile_group_bounds](gui::Bounds<> b, gui::Window&,
                                                                gui::App&) { *cell = b; },
                               [](gui::Bounds<>, gui::Window&, gui::App&) {})
                       .absolute_fill());
    const gui::TimePoint now = window.app().now();
    const float unit = window.rem_size() / 16;
    // While the dropped tile settles `rail_drag` still exists but this is false, which lets the
    // tile be seen again in its slot.
    const bool dragging = state.rail_drag && !state.rail_drag->settled;
    std::vector<uint32_t> order;
    if (state.rail_drag)
        order = state.rail_drag->order;
    else
        for (const auto& w : wb.workspaces)
            order.push_back(w.id);
    bool moving = false;
    for (size_t i = 0; i < order.size(); ++i) {
        const workbench::Workspace* w = wb.workspace(order[i]);
        if (!w)
            continue;
        // `i` is the place in the live order, but the scales and the tile's index follow the
        // workbench's order, so that position is looked up separately.
        auto at = std::find_if(wb.workspaces.begin(), wb.workspaces.end(),
                               [&](const auto& x) { return x.id == w->id; });
        const auto index = static_cast<size_t>(at - wb.workspaces.begin());
        float scale = scales[index + fixed];
        auto slot = gui::div()
                        .id(gui::ElementId("workspace-slot", static_cast<int64_t>(w->id)))
                        .relative()
                        .w_full()
                        .h(at_zoom(kItem * scale))
                        .flex_col()
                        .items_center()
                        .justify_center();
        if (state.rail_drag) {
            // Where the slot belongs by its live place: y 76 for slot 2 at a 16 px rem. The layout
            // already puts it there, so `top` below holds only the difference to where the motion
            // shows it: shown at 57, it is moved by -19.
            gui::Bounds<> target{{0, i * kPitch * unit}, {kItem * unit, kItem * unit}};
            TileMotion& motion = state.tile_motion[w->id];
            gui::Bounds<> shown = motion.follow(target, now);
            moving = moving || !motion.finished(now);
            // The motion's height sets the tile's scale while the slot keeps the resting height; a
            // slot that changed size would push the others off the places computed from the pitch.
            scale = shown.size.height / (kItem * unit);
            slot = std::move(slot).h(px(kItem * unit)).top(px(shown.origin.y - i * kPitch * unit));
            // The preview under the pointer stands for the dragged tile. Its slot is made
            // transparent and not left out, so that the gap stays open.
            if (dragging && w->id == state.rail_drag->dragged)
                slot = std::move(slot).opacity(0);
        }
        group = std::move(group).child(
            std::move(slot).child(workspace_tile(wb, *w, index, ctx, scale, state, window)));
    }
    if (moving)
        window.request_animation_frame();
    return group;
}

// It comes back as a Div, so callers can still add a click handler, a background or the tour's
// callout.
gui::Div rail_button(const char* id, std::string_view icon, float radius_rem) {
    return gui::div()
        .id(id)
        .size(rems(kRailTileRem))
        .flex_none()
        .rounded(gui::abs_rems(radius_rem))
        .flex_col()
        .items_center()
        .justify_center()
        .cursor_pointer()
        .hover([](gui::Style& s) { s.background = gui::rgb(role::surface); })
        .child(glyph(icon, 14, role::text));
}

// The result is no longer a Div, so handlers and backgrounds go on the button first.
gui::AnyElement with_tooltip(gui::Div button, std::string tip) {
    return std::move(button).tooltip(components::tooltip::text_tooltip(std::move(tip)));
}

// The tint at `alpha` laid over `surface`, as one opaque colour.
uint32_t over(uint32_t tint, uint32_t alpha, uint32_t surface) {
    // A channel of 0xFF at alpha 0x5C over 0x20 gives (255 × 92 + 32 × 163) / 255 = 112, rounded
    // down. Alpha 0 gives the surface and 255 the tint; a larger one would wrap the unsigned 255 -
    // alpha.
    auto ch = [&](int shift) {
        uint32_t t = (tint >> shift) & 0xFF, s = (surface >> shift) & 0xFF;
        return ((t * alpha + s * (255 - alpha)) / 255) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

gui::Hsla over_surface(uint32_t tint, uint32_t alpha, uint32_t surface) {
    return gui::rgb(over(tint, alpha, surface));
}

// The update button while an update is checked for, offered, installed or ready.
std::optional<gui::AnyElement> update_button(const RailContext& ctx, TabStripState& state,
                                             gui::Window& window) {
    auto& app = window.app();
    if (ctx.hide_update_button || !app.has_global<updater::Updater>())
        return std::nullopt;
    const auto& u = updater::Updater::global(app);
    const bool checking = u.checking && *u.checking;
    // A visible notice suppresses the button, and an idle updater has nothing to report unless a
    // check is running.
    if (u.notice_visible || (u.status == updater::UpdateStatus::Idle && !checking))
        return std::nullopt;
    enum class Kind { Busy, Update, Restart };
    // Busy is the default, so a running check shows the spinner whatever the status, and so does a
    // status other than Available or ReadyToRestart.
    Kind kind = Kind::Busy;
    if (!checking && u.status == updater::UpdateStatus::Available)
        kind = Kind::Update;
    else if (!checking && u.status == updater::UpdateStatus::ReadyToRestart)
        kind = Kind::Restart;
    const uint32_t tint = kind == Kind::Restart ? role::success : role::accent;
    const uint32_t icon_tint = kind == Kind::Restart ? role::success_text : role::accent;
    // Alphas of the tint over the window background. Busy keeps 0x5C in all three states, so a
    // button without a click handler does not react; for the other kinds hover is the strongest
    // and pressed lies between.
    const uint32_t rest = kind == Kind::Restart ? 0x58 : 0x5C;
    const uint32_t hover = kind == Kind::Busy ? 0x5C : kind == Kind::Update ? 0x70 : 0x6C;
    const uint32_t pressed = kind == Kind::Busy ? 0x5C : kind == Kind::Update ? 0x66 : 0x62;
    const uint32_t icon_color = over(icon_tint, 0xC0, role::text);
    auto button = gui::div()
                      .id("rail-update")
                      .size(rems(kRailTileRem))
                      .rounded(gui::abs_rems(0.56f))
                      .flex_col()
                      .items_center()
                      .justify_center()
                      .bg(over_surface(tint, rest, role::window_background))
                      .hover([c = over_surface(tint, hover, role::window_background)](
                                 gui::Style& s) { s.background = c; })
                      .active([c = over_surface(tint, pressed, role::window_background)](
                                  gui::Style& s) { s.background = c; });
    if (kind == Kind::Busy) {
        button =
            std::move(button).child(components::spinner()
                                        .color(gui::rgb(icon_color))
                                        .style([](gui::Div d) { return std::move(d).size(px(18)); })
                                        .render(window, app));
    } else {
        button = std::move(button)
                     .cursor_pointer()
                     .child(glyph(kind == Kind::Update ? "icons/arrow-up-circle-fill.svg"
                                                       : "icons/refresh-1-line.svg",
                                  18, icon_color))
                     .on_click([kind](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                         if (kind == Kind::Update)
                             updater::Updater::install_update(a);
                         else
                             updater::Updater::relaunch_after_exit(a);
                     });
    }
    return gui::div()
        .id("rail-update-hover")
        .relative()
        .on_hover(hover_label(ctx.update, {RailLabel::Update, 0}))
        .child(std::move(button))
        .child(record_bounds(state.item_bounds, kUpdateKey));
}

// The bell, sliding in and out with the setting; its badge counts unread alerts and it rings
// when a new one arrives.
gui::AnyElement alerts_slot(TabStripState& state, const RailContext& ctx, float s,
                            gui::Window& window) {
    const gui::TimePoint now = window.app().now();
    // `r` runs from 0 hidden to 1 shown and multiplies the button, icon, badge and slot alike.
    // render_rail has to set `alerts_reveal` first, as it is read here without a check.
    const float r = state.alerts_reveal->value(now);
    const auto& badge_state = state.alerts_badge;
    const float offset = (s - 1) * kItem * 0.5f * (ctx.rail_on_left ? 1 : -1);
    uint32_t bell = ctx.alerts.open ? role::white : role::muted_text;
    auto item =
        gui::div()
            .id("alerts")
            .relative()
            .size(at_zoom(kItem * s * r))
            .left(at_zoom(offset))
            .opacity(r)
            .rounded(gui::abs_rems(0.5f * s))
            .flex_col()
            .items_center()
            .justify_center()
            .cursor_pointer()
            .text_color(gui::rgb(bell))
            .hover([open = ctx.alerts.open](gui::Style& st) {
                st.background = gui::rgb(role::surface);
                if (!open)
                    st.text.color = gui::rgb(role::text);
            })
            .child(gui::svg()
                       .path("icons/notification-fill.svg")
                       .size(at_zoom(18 * s * r))
                       .flex_none()
                       .rotate(badge_state.wiggle(now)))
            .child(gui::canvas([cell = state.alerts_button_bounds](gui::Bounds<> b, gui::Window&,
                                                                   gui::App&) { *cell = b; },
                               [](gui::Bounds<>, gui::Window&, gui::App&) {})
                       .absolute_fill())
            .on_hover([label = hover_label(ctx.update, {RailLabel::None, 0}),
                       open = ctx.alerts.hover](bool over, gui::Window& w, gui::App& app) {
                // Entering the bell sets the empty label, which takes away a neighbour's. The
                // panel opens only on entering, and only when a handler was given.
                label(over, w, app);
                if (over && open)
                    open(w);
            })
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .on_click(
                [toggle = ctx.alerts.toggle](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                    if (toggle)
                        toggle(w);
                });
    const float b = badge_state.badge(now);
    if (b > 0) {
        // Half faded in, a badge has 0.6 + 0.4 × 0.5 = 0.8 of its size, so it grows from 60 %
        // while its opacity rises from 0. Its height is 16 px times `k`; the same length is only a
        // minimum for the width, so longer counts can widen it.
        const float k = s * r * (0.6f + 0.4f * b) * badge_state.ring_scale(now);
        item =
            std::move(item).child(gui::div()
                                      .id("alerts-badge")
                                      .absolute()
                                      .top(at_zoom(-5 * s * r))
                                      .right(at_zoom(-5 * s * r))
                                      .h(at_zoom(16 * k))
                                      .min_w(at_zoom(16 * k))
                                      .p_x(at_zoom(4 * k))
                                      .rounded(gui::abs_px(9999))
                                      .opacity(b)
                                      .bg(role::badge_fill)
                                      .flex_row()
                                      .items_center()
                                      .justify_center()
                                      .font_family("Geist")
                                      .font_weight(gui::FontWeight::Bold)
                                      .text_size(gui::abs_rems(10 * k / 16))
                                      .text_color(gui::rgb(role::white))
                                      .child(gui::text(std::to_string(badge_state.shown_count))));
    }
    // `items` has no gap of its own, so the slot brings it: at scale 1 it takes 6 + 32 = 38 px,
    // half revealed 19 and hidden 0. The tiles below therefore slide when the bell comes or goes.
    return gui::div()
        .id("alerts-slot")
        .w_full()
        .flex_col()
        .items_center()
        .pt(at_zoom(kGap * r))
        .h(at_zoom(kGap * r + kItem * s * r))
        .child(std::move(item));
}

}  // namespace

// The handlers attached here run after this call has returned, so they capture copies and shared
// pointers and reach the state through `update`; a reference to `state` or `ctx` must not be
// captured in them.
gui::AnyElement render_rail(const Workbench& wb, TabStripState& state, const RailContext& ctx,
                            gui::Window& window) {
    const gui::TimePoint now = window.app().now();
    // Made on the first render and shared, because a canvas and the mouse handler below hold on to
    // it. The sizes are given unscaled, as `scales` gets the rem; `last_frame` starts at now so
    // that the first smoothing step covers no time.
    if (!state.rail_magnifier) {
        state.rail_magnifier = std::make_shared<workbench::Magnifier>();
        state.rail_magnifier->item_size = kItem;
        state.rail_magnifier->gap = kGap;
        state.rail_magnifier->horizontal = false;
        state.rail_magnifier->last_frame = now;
    }
    auto magnifier = state.rail_magnifier;
    // Tiles of closed workspaces are no longer drawn, so workspace_tile would never update or
    // remove their entries.
    std::erase_if(state.tile_state, [&](const auto& e) { return !wb.workspace(e.first); });
    std::erase_if(*state.item_bounds, [&](const auto& e) {
        return e.first != kHomeKey && e.first != kUpdateKey && !wb.workspace(e.first);
    });
    // The bell's reveal follows the setting; the first frame finds it at rest.
    if (!state.alerts_reveal)
        state.alerts_reveal = Fade{now, ctx.alerts.show ? 1.f : 0.f, ctx.alerts.show};
    state.alerts_reveal->retarget(ctx.alerts.show, now);
    state.alerts_badge.update(ctx.alerts.latest, ctx.alerts.count, now);
    // The target alone would drop the bell the moment the setting is turned off; with the value it
    // stays for its fade out. `fixed` counts it for just as long, so the tile indices shift only
    // once it is gone.
    const bool bell = state.alerts_reveal->target || state.alerts_reveal->value(now) > 0;
    if (state.alerts_reveal->moving(now) || state.alerts_badge.moving(now))
        window.request_animation_frame();
    const size_t fixed = bell ? 2 : 1;
    // This comes before rail_scales, which follows no pointer while a tile is dragged, and before
    // tile_group, which reads the live order.
    follow_tile_drag(wb, state, window);
    const auto scales = rail_scales(wb, state, ctx, fixed, window);

    const float home_offset = (scales[0] - 1) * kItem * 0.5f * (ctx.rail_on_left ? 1 : -1);
    const float rem = window.rem_size();
    auto items = gui::div().id("rail-items").relative().w_full().flex_col().items_center();
    items = std::move(items).child(
        ui::workspace_mark(role::text, wb.page == workbench::Page::Home, scales[0], rem)
            .id("home")
            .left(at_zoom(home_offset))
            .cursor_pointer()
            .child(glyph("icons/home-4-fill.svg", 18 * scales[0],
                         wb.page == workbench::Page::Home ? darkened(role::text) : role::text))
            .child(record_bounds(state.item_bounds, kHomeKey))
            .on_hover(hover_label(ctx.update, {RailLabel::Home, 0}))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .on_click([emit = ctx.emit](const gui::ClickEvent&, gui::Window&, gui::App&) {
                (*emit)(event::ShowPage{false});
            }));
    if (bell)
        items = std::move(items).child(alerts_slot(state, ctx, scales[1], window));
    auto tiles = gui::div()
                     .id("workspace-tiles")
                     .w_full()
                     .pt(at_zoom(kGap))
                     .flex_col()
                     .items_center()
                     .on_drag_move<WorkspaceDrag>(
                         [update = ctx.update](const gui::DragMoveEvent<WorkspaceDrag>& e,
                                               gui::Window&, gui::App&) {
                             (*update)([&](TabStripState& s) {
                                 // After the drop there is no active drag to ask, and
                                 // follow_tile_drag starts the settle motion from the pointer last
                                 // stored.
                                 if (s.rail_drag)
                                     s.rail_drag->pointer = e.position;
                             });
                         })
                     .can_drop([](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
                         // The column takes the drop, not a single tile, because the new place
                         // comes from the live order and not from the tile under the pointer.
                         return d.payload_as<WorkspaceDrag>() != nullptr;
                     })
                     .on_drop<WorkspaceDrag>([emit = ctx.emit, update = ctx.update](
                                                 const WorkspaceDrag& d, gui::Window&, gui::App&) {
                         // Both are read right after `update` returns, which works only if it has
                         // run the function by then. A drop without a matching live drag, such as
                         // one that ended before a render saw it, has no new place and emits
                         // nothing.
                         std::optional<uint32_t> before;
                         bool live = false;
                         (*update)([&](TabStripState& s) {
                             if (s.rail_drag && s.rail_drag->dragged == d.workspace) {
                                 before = rail_drop_before(*s.rail_drag);
                                 live = true;
                             }
                         });
                         if (live)
                             (*emit)(event::MoveWorkspace{d.workspace, before});
                     })
                     .child(tile_group(wb, state, ctx, scales, fixed, window));
    // The column scrolls once the tiles outgrow the rail; the frame around it records the part
    // in view.
    auto column_frame =
        gui::div()
            .relative()
            .w(px(kRailWidth + 2 * kColumnOverhangRem * rem))
            .flex_none()
            .flex_shrink(1)
            .min_h(px(0))
            .flex_col()
            .child(
                std::move(tiles).overflow_y_scroll().track_scroll(state.rail_scroll).min_h(px(0)))
            .child(gui::canvas([cell = state.tiles_viewport](gui::Bounds<> b, gui::Window&,
                                                             gui::App&) { *cell = b; },
                               [](gui::Bounds<>, gui::Window&, gui::App&) {})
                       .absolute_fill());
    // The items' painted bounds steer the magnification; a pointer move over them, or anywhere
    // while the growth still fades, draws the rail again.
    items = std::move(items)
                .flex_shrink(1)
                .min_h(px(0))
                .child(std::move(column_frame))
                .child(gui::canvas([magnifier](gui::Bounds<> b, gui::Window&,
                                               gui::App&) { magnifier->bounds = b; },
                                   [](gui::Bounds<>, gui::Window&, gui::App&) {})
                           .absolute_fill())
                .on_mouse_move([magnifier, pointer = ctx.alerts.pointer,
                                group = state.tile_group_bounds](const gui::MouseMoveEvent& e,
                                                                 gui::Window& w, gui::App&) {
                    if (magnifier->contains(e.position) || !magnifier->at_rest())
                        w.refresh();
                    if (!pointer)
                        return;
                    // The alerts handler learns whether the pointer is over the tile column's full
                    // painted extent; unlike in rail_scales, this is not limited to the part in
                    // view or to the rail's width.
                    const gui::Bounds<>& g = *group;
                    const bool over_tiles =
                        e.position.x >= g.origin.x && e.position.x <= g.origin.x + g.size.width &&
                        e.position.y >= g.origin.y && e.position.y <= g.origin.y + g.size.height;
                    pointer(e.position, over_tiles);
                });
    // The paddings and the width are plain pixels and do not follow the zoom, while the gap
    // between the items does.
    auto column =
        gui::div()
            .id("rail")
            .flex_col()
            .items_center()
            .gap(at_zoom(kGap))
            .pt(px(kTopBarHeight + 8))
            .pb(px(8))
            .w(px(kRailWidth))
            .h_full()
            .flex_none()
            .child(std::move(items))
            .child(with_tour_callout(
                rail_button("new-workspace", "icons/add-line.svg", 0.56f)
                    .on_click([emit = ctx.emit](const gui::ClickEvent&, gui::Window&, gui::App&) {
                        (*emit)(event::NewWorkspace{});
                    }),
                ctx.tour_step, kTourNewWorkspaceStep,
                ctx.rail_on_left ? onboarding::TourSide::Right : onboarding::TourSide::Left,
                window));
    if (auto update = update_button(ctx, state, window))
        column = std::move(column).child(std::move(*update));
    // This spacer takes the free height and pushes the buttons after it to the lower end.
    column = std::move(column).child(gui::div().flex_1());
    // Without a handler the button is left out, so the click can call `open` unchecked.
    if (ctx.open_shortcuts)
        column = std::move(column).child(
            rail_button("keyboard-shortcuts", "icons/question-fill.svg", 0.5f)
                .on_click([open = ctx.open_shortcuts](const gui::ClickEvent&, gui::Window&,
                                                      gui::App&) { open(); }));
    auto settings = rail_button("settings", "icons/settings-3-fill.svg", 0.5f)
                        .on_click([emit = ctx.emit](const gui::ClickEvent&, gui::Window&,
                                                    gui::App&) { (*emit)(event::ShowPage{true}); });
    if (wb.page == workbench::Page::Settings)
        settings = std::move(settings).bg(gui::rgb(role::control));
    return std::move(column)
        .child(with_tooltip(
            rail_button("chat-history", "icons/history-line.svg", 0.5f)
                .on_click([emit = ctx.emit](const gui::ClickEvent&, gui::Window&, gui::App&) {
                    (*emit)(event::ShowChatHistory{});
                }),
            texts::kHistory))
        .child(with_tooltip(std::move(settings), texts::kSettings));
}

gui::AnyElement rail_hover_label(const Workbench& wb, const TabStripState& state, float rail_width,
                                 bool rail_on_left, gui::Window& window) {
    // Empty text means no label. The None case, a workspace closed while hovered and an updater
    // without a status text all end that way, so none needs its own return.
    std::string text;
    uint32_t key = kHomeKey;
    switch (state.rail_hover.label) {
        case RailLabel::Home:
            text = texts::kHome;
            break;
        case RailLabel::Workspace:
            if (const auto* w = wb.workspace(state.rail_hover.workspace))
                text = w->name;
            key = state.rail_hover.workspace;
            break;
        case RailLabel::Update:
            if (window.app().has_global<updater::Updater>())
                text = updater::update_status_label(updater::Updater::global(window.app()))
                           .value_or("");
            key = kUpdateKey;
            break;
        case RailLabel::None:
            break;
    }
    // An item that has not been painted yet has no bounds to stand beside. During a drag the tiles
    // move under the pointer, so the label is held back.
    auto at = state.item_bounds->find(key);
    if (text.empty() || at == state.item_bounds->end() || state.rail_drag)
        return gui::div();
    const gui::Bounds<>& b = at->second;
    const float height = 24;
    // The label opens away from the window's edge, over the content beside the rail.
    auto label = gui::div().id("rail-hover-label").absolute();
    label = rail_on_left ? std::move(label).left(px(rail_width + 4))
                         : std::move(label).right(px(rail_width + 4));
    // Centres the 24 px label on the item: bounds at y 100 with a height of 32 give 100 + 16 - 12
    // = 104. The recorded y is used as it is, so the label's parent has to start where those
    // coordinates do.
    return std::move(label)
        .top(px(b.origin.y + b.size.height / 2 - height / 2))
        .h(px(height))
        .p_x(px(8))
        .flex_row()
        .items_center()
        .rounded(gui::abs_px(6))
        .bg(gui::rgb(role::surface))
        .border(1)
        .border_color(gui::rgb(role::border))
        .text_size(gui::abs_px(12))
        .text_color(gui::rgb(role::bright_text))
        .whitespace_nowrap()
        .child(gui::text(std::move(text)));
}

}  // namespace zephrin::tab_strip
