/*
 * Turns the workbench and the strip's own state into the elements of the tab sidebar, on each
 * render. render_sidebar wraps the context's two callbacks as shared emit and update handles, and
 * the handlers built below it either emit an event about tabs, chats or workspaces or change
 * TabStripState through update; none writes to the workbench directly. tab_row_model condenses a
 * tab into the flags, title and icons that the row builders draw from. tab_list lays out the
 * filtered rows, scrolls, and hands a virtual list a captured snapshot, from which list_row later
 * builds the rows in view. Hover, rename, armed trash and drag state decide which controls a row
 * carries.
 */
#include "tab_strip/tab_strip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "base/panic.h"
#include "common/visible_name.h"
#include "components/icon.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/spinner.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "components/ui/image_assets.h"
#include "components/ui/mark.h"
#include "components/ui/outline_effects.h"
#include "components/ui/working_title.h"
#include "file_icons/file_icons.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "tab_strip/elements.h"
#include "tab_strip/rail.h"
#include "tab_strip/tab_bar.h"
#include "tab_strip/tab_row_parts.h"
#include "tab_strip/texts.h"
#include "workbench/appearance.h"

namespace zephrin::tab_strip {
namespace {

using gui::px;
using gui::rems;
using pane_group::PaneIcon;
using workbench::Tab;
using workbench::Workbench;

// White at 28/255 over the row: hover and selection.

WallClock tab_wall(const app_state::WallTime& t) {
    // Adds the stored whole seconds and the nanoseconds within that second as one span since the
    // clock's epoch: secs 10 with nanos 500000000 gives 10.5 s.
    return WallClock{std::chrono::seconds(t.secs) + std::chrono::nanoseconds(t.nanos)};
}

// The logo of each harness, by its stored index.
std::string_view harness_logo(app_state::Harness harness) {
    switch (harness) {
        case app_state::Harness::Codex:
            return "icons/openai.svg";
        case app_state::Harness::Claude:
            return "icons/claude-logo.webp";
        case app_state::Harness::Pi:
            return "icons/pi-logo.webp";
        case app_state::Harness::Orvik:
            return "icons/orvik.svg";
    }
    // Each case above returns, so this is reached only by a value outside the listed ones; it
    // keeps the function from running off its end and still gives a drawable icon.
    return "icons/chat-3-fill.svg";
}

// A pane's icon at `size` px: a harness's logo in its own colours, a file's icon from the file-icon
// theme, any other icon tinted; the chat icon stands in for a logo image this build cannot decode
// (`image_logos` false).
gui::AnyElement pane_icon_element(const PaneIcon& icon, float size, uint32_t tint, bool image_logos,
                                  float opacity = 1) {
    // The alternatives of the variant are tried in turn: harness, asset, then file. Only the .webp
    // logos are drawn without the tint; the .svg ones go through glyph and are handed it like any
    // other icon.
    if (const auto* h = std::get_if<pane_group::pane_icon::Harness>(&icon)) {
        std::string_view logo = harness_logo(h->harness);
        if (logo.ends_with(".webp") && !image_logos)
            return glyph("icons/chat-3-fill.svg", size, tint, opacity);
        if (logo.ends_with(".webp")) {
            auto el = gui::div().flex_none().child(ui::icon(std::string(logo), size));
            // The opacity style is set only when it changes something, so a fully opaque logo
            // carries none.
            return opacity < 1 ? std::move(el).opacity(opacity) : std::move(el);
        }
        return glyph(logo, size, tint, opacity);
    }
    if (const auto* a = std::get_if<pane_group::pane_icon::Asset>(&icon))
        return glyph(a->path, size, tint, opacity);
    // A toned-down file keeps the plain file glyph: the theme's pictures are images, which take
    // no opacity.
    if (opacity < 1)
        return glyph("icons/file-fill.svg", size, tint, opacity);
    // By now the icon must be a File. std::get throws on any other alternative, so a new kind of
    // PaneIcon needs its own branch above this line.
    const auto& file = std::get<pane_group::pane_icon::File>(icon);
    return gui::AnyElement(gui::div().flex_none().child(
        file_icons::file_icon(file.name, file_icons::IconKind::File, size)));
}

// The icon of a row: dimmed on a stale row that is neither hovered nor active.
gui::AnyElement row_icon(const TabRowModel& row, const PaneIcon& icon, float size, uint32_t tint,
                         bool image_logos, float opacity = 1) {
    // The factor multiplies what the caller asked for. A quiet file icon in the bar arrives with
    // 0.75, and on a stale row ends at 0.375; a stale file icon is thereby always below 1 and gets
    // the plain file glyph.
    if (row.stale && !row.hovered && !row.active)
        opacity *= 0.5f;
    return pane_icon_element(icon, size, tint, image_logos, opacity);
}

// A closed chat shows the logo of the first chat of its saved panes.
PaneIcon closed_chat_icon(const workbench::ClosedChat& c) {
    // A closed chat may have no saved state, and saved panes need not include a chat. Both cases
    // fall through to the generic chat icon.
    if (c.state)
        for (const auto& [id, pane] : c.state->pane_group.panes)
            if (const auto* chat = std::get_if<app_state::ChatState>(&pane))
                return pane_group::pane_icon::Harness{chat->harness};
    return pane_group::pane_icon::Asset{"icons/chat-3-fill.svg"};
}

}  // namespace

// The colour has to be opaque because the badge covers a corner of the first icon, which would
// show through a translucent fill. Only the lowest channel of the window background is read and
// the result is repeated in all three channels, so apart from the workspace colour the answer is a
// grey.
uint32_t badge_background(const TabRowModel& row, bool sidebar) {
    // tab_pill fills the active slot by calling this same function, so the badge blends into the
    // pill. Changing the relight values here changes both together.
    if (!sidebar && row.active && row.workspace_color)
        return components::theme::oklab_relight(*row.workspace_color, 0.39f, 0.4f);
    // White laid over the surface: once for a hovered or a selected row, twice for one that is
    // both in the sidebar; the bar marks a hovered row more faintly.
    float v = (role::window_background & 0xFF) / 255.0f;
    // Alpha runs from 0 to 255 while v runs from 0 to 1. Each call moves v by that share of its
    // remaining distance to white, so repeated layers never pass 1. From a channel of 0, one layer
    // of 28 gives 28 and a second gives 53, not 56.
    auto over = [&v](float alpha) { v += (1 - v) * alpha / 255; };
    if (sidebar) {
        if (row.hovered)
            over(28);
        if (row.active)
            over(28);
    } else if (row.active || row.hovered) {
        // In the bar, active wins over hovered: a tab that is both gets a single layer of 28.
        over(row.active ? 28 : 20);
    }
    // v stays within 0 and 1, so the rounded value fits one byte and the shifts below cannot run
    // into each other.
    auto c = static_cast<uint32_t>(std::lround(v * 255));
    return c << 16 | c << 8 | c;
}

gui::AnyElement icon_cell(const TabRowModel& row, uint32_t tint, bool image_logos, bool sidebar,
                          gui::Window& window) {
    // Sizes are written in px for a 16 px rem and divided by 16, so 14 becomes 0.875 rem, the same
    // size the spinner below is given. The icon and the spinner can then swap without moving the
    // title.
    const float size = sidebar ? 16 : 14;
    auto slot = gui::div()
                    .id(gui::ElementId("tab-icon", static_cast<int64_t>(row.tab)))
                    .size(rems(size / 16))
                    .flex_none()
                    .relative()
                    .flex_row()
                    .items_center()
                    .justify_center();
    // The bar shows the work in the icon's place; the sidebar in the title and the close control.
    if (!sidebar && row.busy && !row.renaming)
        return std::move(slot).child(
            components::spinner()
                .color(gui::rgb(role::accent))
                .style([](gui::Div d) { return std::move(d).size(rems(0.875f)); })
                .render(window, window.app()));
    // row.icons holds distinct icons and is filled only for a tab with more than one pane. A split
    // of two panes with the same icon therefore has one entry and takes this branch, drawn with
    // the active pane's icon. From three entries on, only the first two are shown.
    if (row.icons.size() < 2) {
        // A file's icon keeps its own colours, so in the bar it is toned down instead of tinted
        // until the row is hovered, shown or has news.
        const bool quiet_file = !sidebar &&
                                std::holds_alternative<pane_group::pane_icon::File>(row.icon) &&
                                !row.hovered && !row.active && !row.unseen;
        return std::move(slot).child(
            row_icon(row, row.icon, size, tint, image_logos, quiet_file ? 0.75f : 1.0f));
    }
    // Two panes or more: the first icon, and the second on a badge over its lower right.
    return std::move(slot)
        .size(rems(1))
        .child(gui::div().absolute().left(px(0)).top(px(0)).child(
            row_icon(row, row.icons[0], 11, tint, image_logos)))
        .child(gui::div()
                   .absolute()
                   .left(rems(0.3125f))
                   .top(rems(0.3125f))
                   .size(rems(0.8125f))
                   .rounded(gui::abs_rems(0.25f))
                   .bg(gui::rgb(badge_background(row, sidebar)))
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .child(row_icon(row, row.icons[1], 11, tint, image_logos)));
}

namespace {

// A small square control that consumes its press, so a click never also selects the row.
gui::Div control(gui::ElementId id, float size_px) {
    // Callers add their own on_click, which still runs after the press is consumed here. Only the
    // left press is stopped; middle and right presses over a control are left to the row's
    // handlers.
    return gui::div()
        .id(std::move(id))
        .size(rems(size_px / 16))
        .flex_none()
        .flex_row()
        .items_center()
        .justify_center()
        .rounded(gui::abs_rems(0.25f))
        .cursor_pointer()
        .text_color(gui::rgb(role::text))
        .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
        .active([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
        .on_mouse_down(gui::MouseButton::Left,
                       [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                           w.prevent_default();
                           w.stop_propagation();
                       });
}

gui::Div icon_control(const char* name, uint32_t id, std::string_view icon, uint32_t tint,
                      float size_px) {
    // size_px sets the area that takes the pointer, while the glyph inside stays at 14 px.
    return control(gui::ElementId(name, static_cast<int64_t>(id)), size_px)
        .child(glyph(icon, 14, tint));
}

// The radius is far more than half of the 0.5 rem side, which rounds the square into a full
// circle.
gui::AnyElement mark_dot(uint32_t color) {
    return gui::div().size(rems(0.5f)).rounded(gui::abs_px(9999)).bg(gui::rgb(color));
}

// The first click arms, the second deletes. `armed` is fixed when the button is built, so the
// second step needs a render in between: a click on tab 7 sets armed_trash to 7, the rebuilt
// button shows the check mark, and the next click clears the field and emits DeleteTab{7}.
// armed_trash holds a single id, so arming one row disarms another, and hover_wrap disarms when
// the pointer leaves.
gui::AnyElement confirm_trash(const char* base, uint32_t id, const TabStripState& state,
                              const Emit& emit, const Update& update) {
    bool armed = state.armed_trash == id;
    return icon_control(base, id, armed ? "icons/check-line.svg" : "icons/delete-2-line.svg",
                        armed ? role::white : role::danger, 22)
        .on_click([emit, update, id, armed](const gui::ClickEvent&, gui::Window& w, gui::App&) {
            // The press was already consumed by control; this holds back the click too, since the
            // row underneath has an on_click that activates the tab or reopens the chat.
            w.stop_propagation();
            if (!armed) {
                (*update)([id](TabStripState& s) { s.armed_trash = id; });
                return;
            }
            (*update)([](TabStripState& s) { s.armed_trash.reset(); });
            (*emit)(event::DeleteTab{id});
        });
}

gui::AnyElement closed_chat_controls(uint32_t id, TabStripEvent restore, const TabStripState& state,
                                     const Emit& emit, const Update& update) {
    // Serves both a stale tab that has chats and a closed chat. The caller's `restore` event makes
    // the difference, ReviveTab for the first and ReopenClosed for the second, while the trash
    // emits DeleteTab for either.
    return gui::div()
        .flex_row()
        .items_center()
        .child(confirm_trash("trash-chat", id, state, emit, update))
        .child(icon_control("restore-chat", id, "icons/refresh-anticlockwise-1-line.svg",
                            role::text, 22)
                   .ml(rems(-0.375f))
                   .on_click([emit, restore](const gui::ClickEvent&, gui::Window&, gui::App&) {
                       (*emit)(restore);
                   }));
}

}  // namespace

gui::AnyElement close_controls(const TabRowModel& row, const TabStripState& state, const Emit& emit,
                               const Update& update, bool sidebar, gui::Window& window) {
    // Hovering swaps either mark for a real button, so the pointer always meets the control that
    // says what a click does.
    const bool spinner = row.busy && !row.hovered;
    // The spinner takes precedence: a tab that is busy and unsaved spins, and shows the dot only
    // once the work ends. Unsaved and unseen share one dot.
    const bool dot = !spinner && !row.hovered && (row.unsaved || row.unseen);
    // A tab with chats gets the two-step trash here, which deletes, where the other tabs get a
    // plain close. While its spinner or dot shows, it falls through to the close control below.
    if (sidebar && row.has_chats && !spinner && !dot)
        return confirm_trash("trash-tab", row.tab, state, emit, update);
    // The spinner and the dot close the tab too.
    auto c = control(gui::ElementId("close-tab", static_cast<int64_t>(row.tab)), sidebar ? 22 : 20)
                 .on_click([emit, tab = row.tab](const gui::ClickEvent&, gui::Window&, gui::App&) {
                     (*emit)(event::Close{workbench::CloseKind::Tab, tab});
                 });
    if (spinner) {
        const float size = sidebar ? 1 : 0.875f;
        return std::move(c).child(
            components::spinner()
                .color(gui::rgb(role::accent))
                .style([size](gui::Div d) { return std::move(d).size(rems(size)); })
                .render(window, window.app()));
    }
    if (dot)
        return std::move(c).child(mark_dot(row.workspace_color.value_or(role::accent)));
    return std::move(c).child(glyph("icons/close-line.svg", 14, role::text));
}

gui::AnyElement title_label(const TabRowModel& row, bool clock, float size_px,
                            gui::Window& window) {
    // A minimum width of 0 lets the label and its text box shrink below the width of the text.
    // Without it a long title would push the row's controls out instead of being truncated.
    auto label = gui::div()
                     .id(gui::ElementId("tab-title", static_cast<int64_t>(row.tab)))
                     .flex_1()
                     .min_w(px(0))
                     .flex_row()
                     .items_center()
                     .gap(rems(0.25f))
                     .whitespace_nowrap()
                     .text_size(gui::abs_rems(size_px / 16));
    // Sidebar rows pass false for `clock`, because they show how long ago a stale tab was left at
    // the end of the row.
    if (clock && row.stale)
        label = std::move(label).child(glyph("icons/time-fill.svg", size_px, role::muted_text));
    if (row.busy) {
        uint32_t highlight = row.workspace_color ? components::theme::oklab_relight(
                                                       *row.workspace_color, 0.93f, 0.6f)
                                                 : role::accent;
        label = std::move(label).child(gui::div().min_w(px(0)).truncate().child(
            ui::WorkingTitle{row.title, "tab-shimmer-" + std::to_string(row.tab), highlight}.render(
                window, window.app())));
    } else {
        label =
            std::move(label).child(gui::div().min_w(px(0)).truncate().child(gui::text(row.title)));
    }
    // The same condition as in row_icon, so icon and title dim and brighten together. The opacity
    // is set on the whole label and so covers the clock too.
    if (row.stale && !row.hovered && !row.active)
        label = std::move(label).opacity(0.5f);
    return label;
}

namespace {}  // namespace

gui::AnyElement rename_field(const RenameEditor& editor, float size_px, const Emit& emit,
                             const Update& update) {
    // Escape first drops the editor from the state, then emits CommitRename with no name. Target
    // and id are captured by value because the editor they came from is gone by the time the event
    // is emitted.
    return gui::div()
        .flex_1()
        .min_w(px(0))
        .text_size(gui::abs_rems(size_px / 16))
        .on_action<input::Escape>([emit, update, target = editor.target, id = editor.id](
                                      const input::Escape&, gui::Window&, gui::App&) {
            (*update)([](TabStripState& s) { s.rename.reset(); });
            (*emit)(event::CommitRename{std::nullopt, target, id, true});
        })
        .child(components::Input(editor.input)
                   .appearance(false)
                   .bordered(false)
                   .size(components::InputSize::small()));
}

namespace {

// The tabs of this window as they stood when the drag's rows were built.
using DragMap = std::shared_ptr<const TabDragMap>;

// The zone over one half of a row that a dragged tab drops into: before or after the row.
gui::AnyElement drop_zone(uint32_t tab, const DragMap& map, bool after, const Emit& emit) {
    // The zone is positioned absolutely over half of the row's height, so the row must be
    // `relative`, as tab_row makes it. The 2 px border lies on the row's outer edge and keeps its
    // width throughout; drag_over changes only its colour, so nothing shifts while a tab passes
    // over.
    auto zone =
        gui::div()
            .id(gui::ElementId(after ? "drop-after" : "drop-before", static_cast<int64_t>(tab)))
            .absolute()
            .left(px(0))
            .w_full()
            .h(gui::fraction(0.5f));
    zone =
        after ? std::move(zone).bottom(px(0)).border_b(2) : std::move(zone).top(px(0)).border_t(2);
    return std::move(zone)
        .can_drop([tab, map](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
            // payload_as gives null when something other than a tab is dragged, and the map may be
            // null too; in both cases the zone refuses. The rule itself is left to
            // can_drop_tab_on_row, so the accent line appears only where the drop would count.
            const auto* drag = d.payload_as<TabDrag>();
            return drag && map && can_drop_tab_on_row(*map, tab, drag->tab, drag->group);
        })
        .drag_over<TabDrag>([](gui::Style& s) { s.border_color = gui::rgb(role::accent); })
        .on_drop<TabDrag>([emit, tab, after](const TabDrag& d, gui::Window&, gui::App&) {
            (*emit)(event::MoveTab{MoveMode::BesideTab, after, tab, d.tab, d.group});
        });
}

// What follows the pointer while a sidebar row is dragged: the tab as the bar shows it.
gui::AnyElement drag_preview(const TabRowModel& row, bool image_logos, gui::Window& window) {
    // Built from the copy of the row that tab_interactions captured, with the bar's icon cell and
    // the clock switched on. It therefore shows the tab's title and state as of the render in
    // which the drag handler was attached.
    uint32_t tint = row.active || row.hovered ? role::bright_text : role::muted_text;
    return tab_pill(row, image_logos, window)
        .id(gui::ElementId("tab-drag-preview", static_cast<int64_t>(row.tab)))
        .p_x(rems(0.5f))
        .text_color(gui::rgb(row.active ? role::bright_text : role::text))
        .child(icon_cell(row, tint, image_logos, false, window))
        .child(title_label(row, true, 12.5f, window));
}

}  // namespace

gui::Div tab_pill(const TabRowModel& row, bool, gui::Window& window) {
    auto pill = gui::div()
                    .h(rems(1.75f))
                    .flex_row()
                    .items_center()
                    .gap(rems(0.375f))
                    .rounded(gui::abs_rems(0.5f))
                    .whitespace_nowrap();
    // An active tab without a workspace colour gets no fill and no shadow from here, and the hover
    // fill is kept to tabs that are not active.
    if (row.active && row.workspace_color)
        return ui::ui_drop_shadow(std::move(pill).bg(gui::rgb(badge_background(row, false))),
                                  window.rem_size() / 2, window.rem_size() / 2);
    if (row.hovered && !row.active)
        return std::move(pill).bg(gui::rgba(role::hover_fill));
    return pill;
}

gui::Div tab_interactions(gui::Div el, const TabRowModel& row, const Tab& t, const Emit& emit,
                          bool with_preview, bool image_logos) {
    // Everything the handlers need is captured by value, ids and the row alike, since they run
    // after the render, when `row` and `t` may no longer exist.
    return std::move(el)
        // The press belongs to the row: nothing behind it (the window's focus, its move by the
        // title bar) sees it.
        .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                  gui::App&) { w.stop_propagation(); })
        .on_mouse_down(gui::MouseButton::Middle,
                       [emit, tab = t.id](const gui::MouseDownEvent&, gui::Window&, gui::App&) {
                           (*emit)(event::Close{workbench::CloseKind::Tab, tab});
                       })
        .on_mouse_down(gui::MouseButton::Right,
                       [emit, tab = t.id](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
                           // Keeps elements behind the row from reacting to the same right press
                           // after the tab menu has been asked for.
                           w.stop_propagation();
                           (*emit)(event::TabMenu{e.position, tab});
                       })
        .on_click([emit, row](const gui::ClickEvent& e, gui::Window&, gui::App&) {
            // A double click arrives as two clicks. The first has a count of 1 and activates the
            // tab if it is not active; the second has a count of 2 and keeps or renames it. On an
            // active tab a single click does nothing, and neither does a third in a row.
            if (e.up.click_count == 2) {
                // A preview is kept, and the dormant tab on show woken, rather than renamed.
                if (row.preview || (row.active && row.stale))
                    (*emit)(event::KeepTab{row.tab});
                else
                    (*emit)(event::RenameTab{row.tab});
            } else if (!row.active) {
                (*emit)(event::ActivateTab{row.tab});
            }
        })
        .on_drag(TabDrag{t.id, t.pinned, row.title, t.pane_group ? t.pane_group->uid() : 0,
                         t.pane_group != nullptr},
                 [with_preview, row, image_logos](const TabDrag&, gui::Point<>, gui::Window& w,
                                                  gui::App&) -> gui::AnyElement {
                     // A slot of the bar follows the pointer itself.
                     if (!with_preview)
                         return gui::div();
                     return drag_preview(row, image_logos, w);
                 });
}

namespace {

// What every tab and closed chat row is drawn in: full width, one line, 1.875 rem high.
gui::Div row_frame(gui::ElementId id) {
    // At a 16 px rem the height is 30 px. list_segments reserves kRowHeight for these rows, so the
    // two have to agree, or rows would overlap or leave gaps.
    return gui::div()
        .id(std::move(id))
        .w_full()
        .h(rems(1.875f))
        .p(rems(0.5f))
        .flex_row()
        .items_center()
        .gap(rems(0.4375f))
        .rounded(gui::abs_rems(0.375f))
        .cursor_pointer()
        .whitespace_nowrap()
        .text_size(gui::abs_rems(0.8125f));
}

// Tabs and closed chats share this wrapper, and `hovered` and `armed_trash` hold a bare id, so an
// open tab and a closed chat must not have the same id at one time.
gui::AnyElement hover_wrap(uint32_t id, gui::AnyElement row, const Update& update) {
    return gui::div()
        .id(gui::ElementId("sidebar-tab-hover", static_cast<int64_t>(id)))
        .w_full()
        .on_hover([update, id](bool over, gui::Window&, gui::App&) {
            (*update)([id, over](TabStripState& s) {
                if (over) {
                    s.hovered = id;
                    return;
                }
                // The row being entered may report before the row being left. Going from row 3 to
                // row 4, `hovered` can already be 4 when 3 reports its leave, and clearing it
                // without this test would lose the new hover.
                if (s.hovered == id)
                    s.hovered.reset();
                // A trash armed on this row does not outlast the pointer's stay, so coming back
                // later starts again with the first step.
                if (s.armed_trash == id)
                    s.armed_trash.reset();
            });
        })
        .child(std::move(row));
}

gui::AnyElement tab_row(const Workbench& wb, const Tab& t, const TabStripState& state,
                        const SidebarContext& ctx, const DragMap& drag_map, const Emit& emit,
                        const Update& update, gui::Window& window) {
    // The map exists only during a tab drag, so its presence doubles as the flag. Passing it to
    // tab_row_model turns off hovering, and with it the hover controls, while a tab is moved over
    // the rows.
    bool dragging = drag_map != nullptr;
    TabRowModel row = tab_row_model(wb, t, state, dragging);
    bool renaming = row.renaming;
    uint32_t tint = row.active ? role::bright_text : role::muted_text;
    auto el = row_frame(gui::ElementId("tab", static_cast<int64_t>(t.id)))
                  .relative()
                  .text_color(gui::rgb(row.active ? role::bright_text : role::text));
    // The active fill is set second and replaces this one, so a row that is both hovered and
    // active ends with selected_hover_fill.
    if (row.hovered)
        el = std::move(el).bg(gui::rgba(role::selected_fill));
    if (row.active)
        el = std::move(el).bg(
            gui::rgba(row.hovered ? role::selected_hover_fill : role::selected_fill));
    el = std::move(el).child(icon_cell(row, tint, ctx.image_logos, true, window));
    // tab_row_model sets `renaming` only when state.rename holds a value for this tab, which is
    // what allows the dereference.
    if (renaming)
        el = std::move(el).child(rename_field(*state.rename, 13, emit, update));
    else
        el = std::move(el).child(title_label(row, false, 13, window));
    // A hovered stale tab with chats offers trash and restore in place of pin and close, the same
    // pair a closed chat shows.
    bool stale_chat_controls = row.stale && row.hovered && row.has_chats;
    if (stale_chat_controls) {
        el = std::move(el).child(
            closed_chat_controls(t.id, event::ReviveTab{t.id}, state, emit, update));
    } else {
        // A pinned tab shows its pin at all times, since that is its only sign here; an unpinned
        // one offers the outline pin only under the pointer. The click emits the opposite of the
        // state captured at this render.
        if (row.hovered || row.pinned) {
            el = std::move(el).child(
                control(gui::ElementId("pin-tab", static_cast<int64_t>(t.id)), 22)
                    .child(
                        gui::div()
                            .id(gui::ElementId("tab-pin", static_cast<int64_t>(t.id)))
                            .child(glyph(row.pinned ? "icons/pin-fill.svg" : "icons/pin-line.svg",
                                         14, tint)))
                    .on_click([emit, tab = t.id, pinned = row.pinned](const gui::ClickEvent&,
                                                                      gui::Window&, gui::App&) {
                        (*emit)(event::SetPinned{tab, !pinned});
                    }));
        }
        bool marks = row.busy || row.unsaved || row.unseen;
        // The time label gives way to marks and to hover. A stale tab with unsaved work shows the
        // dot instead of its time, and a stale pinned tab without marks shows both pin and time.
        if (row.stale && !row.hovered && !marks) {
            el = std::move(el).child(
                gui::div()
                    .flex_none()
                    .text_size(gui::abs_rems(0.6875f))
                    .text_color(gui::rgb(role::muted_text))
                    .child(gui::text(tab_time_label(tab_wall(t.left), ctx.now, ctx.zone))));
        } else if (row.hovered || marks || (row.active && !row.pinned && !row.has_chats)) {
            // Without hover or marks, only an active tab that is neither pinned nor has chats
            // keeps its close button in view.
            el = std::move(el).child(close_controls(row, state, emit, update, true, window));
        }
    }
    // While the name is edited the row takes no click, drag, menu or drop handlers, so presses in
    // the text field edit text and do not activate or drag the tab.
    if (!renaming) {
        el = tab_interactions(std::move(el), row, t, emit, true, ctx.image_logos);
        if (dragging)
            el = std::move(el)
                     .child(drop_zone(t.id, drag_map, false, emit))
                     .child(drop_zone(t.id, drag_map, true, emit));
    }
    return hover_wrap(t.id, std::move(el), update);
}

gui::AnyElement closed_chat_row(const workbench::ClosedChat& c, const TabStripState& state,
                                const SidebarContext& ctx, bool dragging, const Emit& emit,
                                const Update& update) {
    // Hover is ignored during a drag, as in tab_row_model. Closed chats do not go through
    // tab_interactions or drop_zone, so they can be neither dragged nor dropped on.
    bool hovered = state.hovered == c.tab && !dragging;
    auto el =
        row_frame(gui::ElementId("closed-chat", static_cast<int64_t>(c.tab)))
            .text_color(gui::rgb(role::text))
            .child(pane_icon_element(closed_chat_icon(c), 16, role::muted_text, ctx.image_logos))
            .child(gui::div().flex_1().min_w(px(0)).truncate().child(gui::text(c.title)));
    if (hovered)
        el = std::move(el)
                 .bg(gui::rgba(role::selected_fill))
                 .child(
                     closed_chat_controls(c.tab, event::ReopenClosed{c.tab}, state, emit, update));
    else if (c.state)
        el = std::move(el).child(
            gui::div()
                .flex_none()
                .text_size(gui::abs_rems(0.6875f))
                .text_color(gui::rgb(role::muted_text))
                .child(gui::text(tab_time_label(tab_wall(c.state->left), ctx.now, ctx.zone))));
    el =
        std::move(el).on_click([emit, id = c.tab](const gui::ClickEvent&, gui::Window&, gui::App&) {
            (*emit)(event::ReopenClosed{id});
        });
    return hover_wrap(c.tab, std::move(el), update);
}

gui::AnyElement section_header(const row::Section& s, const DragMap& drag_map, const Emit& emit) {
    // s.height is in px at a 16 px rem. The opacity follows it up to kFirstHeaderHeight: a header
    // at half that height is drawn at 0.5, and one at or above it is fully opaque, so a header
    // that grows or shrinks fades along.
    auto el = gui::div()
                  .id(gui::ElementId("sidebar-section", static_cast<int64_t>(s.section)))
                  .w_full()
                  .h(rems(s.height / 16))
                  .flex_none()
                  .flex_row()
                  .items_end()
                  .gap(rems(0.375f))
                  .p_x(rems(0.5f))
                  .pb(rems(0.25f))
                  .opacity(std::min(s.height / kFirstHeaderHeight, 1.0f))
                  .text_size(gui::abs_rems(0.6875f))
                  .text_color(gui::rgb(role::muted_text))
                  .whitespace_nowrap()
                  .child(glyph(section_icon(s.section), 12, role::muted_text))
                  .child(gui::text(std::string(section_label(s.section))));
    // Of the sections, only this one takes drops, and only during a tab drag; otherwise the border
    // and the handlers are left off. The event names no neighbouring row, hence `false` and 0 in
    // the places drop_zone fills with side and row.
    if (s.section == SidebarSection::EarlierToday && drag_map) {
        // Dropping an unpinned tab here sends it to the inactive rows.
        el = std::move(el)
                 .border_b(2)
                 .can_drop([drag_map](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
                     const auto* drag = d.payload_as<TabDrag>();
                     return drag && can_drop_tab_on_section(*drag_map, drag->tab, drag->group);
                 })
                 .drag_over<TabDrag>(
                     [](gui::Style& st) { st.border_color = gui::rgb(role::accent); })
                 .on_drop<TabDrag>([emit](const TabDrag& d, gui::Window&, gui::App&) {
                     (*emit)(event::MoveTab{MoveMode::Inactive, false, 0, d.tab, d.group});
                 });
    }
    return el;
}

gui::AnyElement new_tab_row(const workbench::Workspace& ws, const Emit& emit) {
    // A workspace without a colour of its own uses the accent for both the icon and the label.
    uint32_t color = ws.color.value_or(role::accent);
    return gui::div()
        .id("sidebar-new-tab")
        .w_full()
        .h(rems(1.875f))
        .flex_none()
        .rounded(gui::abs_rems(0.375f))
        .cursor_pointer()
        .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
        .child(gui::div()
                   .id("sidebar-new-tab-label")
                   .size_full()
                   .p(rems(0.5f))
                   .flex_row()
                   .items_center()
                   .gap(rems(0.4375f))
                   .text_size(gui::abs_rems(0.8125f))
                   .text_color(gui::rgb(color))
                   .whitespace_nowrap()
                   .child(glyph("icons/add-line.svg", 16, color))
                   .child(gui::text(texts::kNewTab)))
        .on_click([emit, id = ws.id](const gui::ClickEvent& e, gui::Window&, gui::App&) {
            (*emit)(event::NewTabInWorkspace{e.up.position, id});
        });
}

// What the visible rows of the list are built from, captured when the sidebar renders; the
// virtual list builds only the rows in view, after the render.
struct ListRows {
    // `rows` and `motion` inside the layout are read with the same index, so they must stay
    // parallel.
    TabListLayout layout;
    // A copy, so the new-tab row can be built later without looking the workspace up again.
    std::optional<workbench::Workspace> workspace;
    // The state as it stood at the render. Later updates to the live state reach the rows only
    // through another render.
    TabStripState state;
    SidebarContext ctx;
    // Only while a tab is dragged.
    DragMap drag_map;
    Emit emit;
    Update update;
    // Not owned. list_row falls back to it only when the context has no read_workbench, and in
    // that case the workbench has to outlive the building of the rows.
    const Workbench* rendered{nullptr};
};

// Sections have no id of their own and would get kNewTabRowId as well. Callers rule them out
// first: list_row returns early for them, and tab_list checks the kind of row before comparing
// ids.
uint32_t row_id(const SidebarRow& r) {
    if (const auto* t = std::get_if<row::Tab>(&r))
        return t->id;
    if (const auto* c = std::get_if<row::ClosedChat>(&r))
        return c->id;
    return kNewTabRowId;
}

// Where a row is drawn while the list moves: displaced from its slot and fading in. A raised row
// is opaque, so it covers the rows it slides past.
gui::AnyElement motion_wrap(uint32_t id, const RowMotion& motion, gui::AnyElement row) {
    // The offset is in px at a 16 px rem, positive downwards: 8 draws the row half a rem below its
    // slot, -8 the same distance above it.
    auto el = gui::div()
                  .id(gui::ElementId("sidebar-tab-motion", static_cast<int64_t>(id)))
                  .w_full()
                  .relative()
                  .top(rems(motion.offset / 16));
    if (motion.opacity < 1)
        el = std::move(el).opacity(motion.opacity);
    if (motion.raised)
        el = std::move(el).rounded(gui::abs_rems(0.375f)).bg(gui::rgb(role::window_background));
    // The list places its items' outer boxes itself: the offset moves the box inside the slot.
    return gui::div().w_full().child(std::move(el).child(std::move(row)));
}

gui::AnyElement list_row(const ListRows& rows, size_t index, gui::Window& window,
                         const gui::App& app) {
    const SidebarRow& r = rows.layout.rows[index];
    if (const auto* s = std::get_if<row::Section>(&r))
        return section_header(*s, rows.drag_map, rows.emit);
    // This runs after the render, so records are looked up again by id in the workbench as it is
    // now. The rows of the layout hold ids, not pointers, which is why a tab closed in the
    // meantime shows up as a failed lookup and not as a dangling reference.
    const Workbench* wb = rows.ctx.read_workbench ? rows.ctx.read_workbench(app) : rows.rendered;
    gui::AnyElement el;
    if (const auto* t = std::get_if<row::Tab>(&r)) {
        if (const Tab* tab = wb ? wb->tab(t->id) : nullptr)
            el = tab_row(*wb, *tab, rows.state, rows.ctx, rows.drag_map, rows.emit, rows.update,
                         window);
    } else if (const auto* c = std::get_if<row::ClosedChat>(&r)) {
        if (wb) {
            // The search is by the id of the tab the chat had. If the chat has been reopened or
            // deleted since the render, `el` stays empty and the placeholder below takes its slot.
            auto it = std::find_if(wb->closed_chats.begin(), wb->closed_chats.end(),
                                   [&](const auto& cc) { return cc.tab == c->id; });
            if (it != wb->closed_chats.end())
                el = closed_chat_row(*it, rows.state, rows.ctx, rows.drag_map != nullptr, rows.emit,
                                     rows.update);
        }
    } else if (rows.workspace) {
        el = new_tab_row(*rows.workspace, rows.emit);
    }
    // A row whose record went away since the render keeps its slot, empty.
    if (!el)
        el = gui::div().w_full().h(rems(kRowHeight / 16));
    // Section headers have returned above, so only tabs, closed chats and the new-tab row are
    // moved and faded.
    return motion_wrap(row_id(r), rows.layout.motion[index], std::move(el));
}

// The runs of equal row height the virtual list lays out, in px.
std::shared_ptr<components::ListSegments> list_segments(const std::vector<SidebarRow>& rows,
                                                        float scale) {
    // Each run holds its first row's index, a count, its top and its row height. With a scale of
    // 1, a header of 24 followed by three rows of 30 gives {0, 1, 0, 24} and {1, 3, 24, 30}, with
    // a total height of 114. An empty list gives no runs and a height of 0.
    auto out = std::make_shared<components::ListSegments>();
    float top = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto* s = std::get_if<row::Section>(&rows[i]);
        float h = (s ? s->height : kRowHeight) * scale;
        auto& runs = out->segments;
        // Exact float comparison is enough, because equal rows get their height from the same
        // product. A header caught at an in-between height simply starts a run of its own.
        if (!runs.empty() && runs.back().item_height == h)
            ++runs.back().count;
        else
            runs.push_back({i, 1, top, h});
        top += h;
    }
    out->item_count = rows.size();
    out->total_height = top;
    return out;
}

// How far the list's edge bands reach in: most of a row, enough to show that more lies beyond.
constexpr float kListFadeRem = 1.5f;

gui::AnyElement tab_list(const Workbench& wb, TabStripState& state, const SidebarContext& ctx,
                         gui::Window& window, const Emit& emit, const Update& update) {
    const workbench::Workspace* ws = wb.workspace(wb.active_workspace);
    // The workspace is dereferenced below: its id goes into the layout and its record into the
    // snapshot. The list cannot be built without one.
    ZCHECK(ws != nullptr, "the active workspace exists");
    std::string filter = current_filter(state, window.app());
    // Layout values are in px at a 16 px rem and the window works in its own px. With a rem of 20
    // the scale is 1.25: a height of 30 becomes 37.5 on the way out, and a viewport of 600 is
    // passed in as 480.
    float scale = window.rem_size() / 16;
    auto rows = std::make_shared<ListRows>();
    // list_motion belongs to the state and must be set. It lasts from render to render, which lets
    // a row that changes place move there instead of jumping.
    rows->layout = tab_list_frame(*state.list_motion, filtered_tabs(wb, filter, ctx.now, ctx.zone),
                                  ws->id, filter, state.list_scroll.viewport_size().height / scale,
                                  window.app().now());
    // This comes before the reveal below, so when both are asked for in one render the revealed
    // row decides the final scroll position.
    if (rows->layout.scroll_to_top)
        state.list_scroll.set_offset({0, 0});
    // std::exchange takes the request out of the state, so the list scrolls once and the user can
    // then scroll away. If the filter hides the tab, the request is dropped without effect.
    if (auto reveal = std::exchange(state.reveal_tab, std::nullopt)) {
        const auto& all = rows->layout.rows;
        for (size_t i = 0; i < all.size(); ++i) {
            bool listed = std::holds_alternative<row::Tab>(all[i]) ||
                          std::holds_alternative<row::ClosedChat>(all[i]);
            if (listed && row_id(all[i]) == *reveal) {
                state.list_scroll.scroll_to_item(i);
                break;
            }
        }
    }
    // Nothing else need cause a render while rows are moving, so each unfinished frame asks for
    // the next and the chain ends when the layout settles.
    if (rows->layout.animating)
        window.request_animation_frame();
    const auto& drag = window.active_drag();
    // The map is built once per render and shared by each drop target, so all of them judge by the
    // same state of the tabs. It stays null without a tab drag, and the row builders read that as
    // not dragging.
    if (drag && drag->payload_as<TabDrag>())
        rows->drag_map = std::make_shared<const TabDragMap>(tab_drag_map(wb));
    rows->workspace = *ws;
    // Copied after the reveal request has been taken out, so the snapshot does not carry it.
    rows->state = state;
    rows->ctx = ctx;
    rows->emit = emit;
    rows->update = update;
    rows->rendered = &wb;
    auto segments = list_segments(rows->layout.rows, scale);
    float overdraw = rows->layout.overdraw * scale;
    // A copy, because it is moved into the list further down while `rows`, which still owns the
    // layout, is kept alive by the row builder's capture.
    std::vector<size_t> raised = rows->layout.raised_rows;
    auto list =
        components::VirtualList(
            "sidebar-tabs", std::move(segments),
            [rows](components::ItemIndexRange range, gui::Window& window, gui::App& app) {
                std::vector<gui::AnyElement> out;
                out.reserve(range.end - range.start);
                // The second bound keeps a range that reaches past the snapshot from indexing
                // beyond its rows.
                for (size_t i = range.start; i < range.end && i < rows->layout.rows.size(); ++i)
                    out.push_back(list_row(*rows, i, window, app));
                return out;
            })
            .track_scroll(state.list_scroll)
            .size_full()
            .overdraw(overdraw)
            .draw_last(std::move(raised));
    // Painted after the rows, so the bands lie over them; they take no pointer.
    auto fades =
        gui::canvas({}, [fades = state.list_fades, scroll = state.list_scroll](
                            gui::Bounds<> b, gui::Window& w, gui::App& app) {
            ui::scroll_fades(*fades, scroll.offset(), scroll.max_offset(),
                             gui::rgb(role::window_background), kListFadeRem, 0, false, b, w, app);
        }).absolute_fill();
    // `relative` makes this frame the box that the absolutely placed fades fill, so they cover the
    // list and nothing else.
    return gui::div()
        .id("sidebar-tabs-frame")
        .relative()
        .size_full()
        .child(std::move(list))
        .child(std::move(fades));
}

// A row of the tab column above the list: fixed height, items centred, 13 px text.
gui::Div column_row(const char* id, float height_rem, float gap_rem, float padding_rem) {
    return gui::div()
        .id(id)
        .flex_none()
        .h(rems(height_rem))
        .flex_row()
        .items_center()
        .gap(rems(gap_rem))
        .p_x(rems(padding_rem))
        .text_size(gui::abs_rems(0.8125f));
}

gui::AnyElement workspace_header(const Workbench& wb, const TabStripState& state,
                                 const SidebarContext& ctx, const Emit& emit, const Update& update,
                                 gui::Window& window) {
    const workbench::Workspace* ws = wb.workspace(wb.active_workspace);
    auto header = column_row("workspace-header", 2.25f, 0.25f, 0.375f)
                      .text_color(gui::rgb(role::bright_text))
                      .whitespace_nowrap();
    // Without an active workspace the empty header is returned at its full height, so what stands
    // below it does not move up.
    if (!ws)
        return header;
    // state.rename serves tabs and workspaces alike, so the target is compared as well as the id;
    // otherwise renaming tab 3 would also open the field for workspace 3.
    if (state.rename && state.rename->target == RenameTarget::Workspace &&
        state.rename->id == ws->id) {
        header = std::move(header).child(rename_field(*state.rename, 13, emit, update));
    } else {
        header = std::move(header).child(
            gui::div()
                .id("workspace-name")
                .flex_1()
                .min_w(px(0))
                .truncate()
                .cursor_pointer()
                .child(gui::text(common::visible_name(ws->name)))
                .on_click([emit, id = ws->id](const gui::ClickEvent&, gui::Window&, gui::App&) {
                    (*emit)(event::RenameWorkspace{id});
                })
                .on_mouse_down(
                    gui::MouseButton::Right,
                    [emit, id = ws->id](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
                        w.stop_propagation();
                        (*emit)(event::WorkspaceMenu{e.position, id});
                    }));
    }
    return std::move(header)
        .child(with_tour_callout(
            icon_control("workspace-new-tab", ws->id, "icons/add-line.svg", role::text, 28)
                .on_click([emit, id = ws->id](const gui::ClickEvent& e, gui::Window&, gui::App&) {
                    (*emit)(event::NewTabInWorkspace{e.up.position, id});
                }),
            ctx.tour_step, kTourNewTabStep,
            ctx.sidebars_swapped ? onboarding::TourSide::Left : onboarding::TourSide::Right,
            window))
        .child(toggle_tab_sidebar_button(ctx, true));
}

gui::AnyElement filter_row(const TabStripState& state, const Emit& emit, const Update& update) {
    auto row = column_row("tab-filter", 1.875f, 0.375f, 0.5f)
                   .rounded(gui::abs_rems(0.375f))
                   .bg(gui::rgb(role::raised_surface))
                   .child(glyph("icons/search-line.svg", 14, role::muted_text));
    // Until an input exists the row shows just the search icon, and current_filter answers with an
    // empty string in the same case.
    if (!state.filter_input)
        return row;
    return std::move(row)
        .on_action<input::Escape>(
            [emit, update](const input::Escape&, gui::Window&, gui::App& app) {
                (*update)([&app](TabStripState& s) {
                    // Tested again inside the update, because the handler runs later than the
                    // render and the state may have lost its input since. Refresh is emitted after
                    // the clearing, so the list is rebuilt with the filter already gone.
                    if (s.filter_input)
                        s.filter_input->update(
                            app, [](components::InputState& i,
                                    gui::Context<components::InputState>& c) { i.clear(c); });
                });
                (*emit)(event::Refresh{});
            })
        .child(gui::div().flex_1().min_w(px(0)).child(components::Input(*state.filter_input)
                                                          .appearance(false)
                                                          .bordered(false)
                                                          .size(components::InputSize::small())));
}

}  // namespace

gui::Div with_tour_callout(gui::Div control, uint8_t tour_step, uint8_t step,
                           onboarding::TourSide side, gui::Window& window) {
    // The control comes back untouched unless the tour stands at this very step. When it does,
    // `relative` anchors the callout to the control.
    if (tour_step != step)
        return control;
    return std::move(control).relative().child(onboarding::render_tour_callout(step, side, window));
}

gui::AnyElement glyph(std::string_view path, float size_px, uint32_t color, float opacity) {
    // The opacity is worked into the colour, not set on the element, and the px size is turned
    // into absolute rems: 12 becomes 0.75.
    return components::icon_base()
        .path(std::string(path))
        .size(components::ComponentSize::custom_size(gui::abs_rems(size_px / 16)))
        .color(gui::rgb(color).opacity(opacity));
}

uint32_t darkened(uint32_t c) {
    // Scales each channel by 110/255 in whole numbers, rounding down: 200 becomes 86, and 255
    // becomes 110. Multiplying before dividing matters, since 110 / 255 alone would be 0. Bits
    // above the three channels are dropped.
    auto ch = [&](int shift) { return (((c >> shift) & 0xFF) * 110 / 255) << shift; };
    return ch(16) | ch(8) | ch(0);
}

TabRowModel tab_row_model(const Workbench& wb, const Tab& t, const TabStripState& state,
                          bool dragging) {
    TabRowModel row;
    row.tab = t.id;
    // A file name in the title shows its control characters rather than obeying them.
    row.title = common::visible_name(wb.display_title(t));
    // Checked after the conversion, so the fallback depends on the text that would actually be
    // shown.
    if (row.title.empty())
        row.title = texts::kUntitled;
    row.pinned = t.pinned;
    row.active = t.id == wb.active_tab;
    row.stale = t.stale;
    // A stale tab that is on show counts as a preview, whatever its own flag says, so a double
    // click keeps it and does not open the rename field.
    row.preview = t.preview || (row.active && t.stale);
    row.hovered = state.hovered == t.id && !dragging;
    row.renaming =
        state.rename && state.rename->target == RenameTarget::Tab && state.rename->id == t.id;
    // Stays in place for a tab that has no pane group, or whose active pane has no item.
    row.icon = pane_group::pane_icon::Asset{pane_group::icons::kTerminal};
    if (const auto* g = t.pane_group.get()) {
        if (const auto* item = g->item(g->active_pane()))
            row.icon = item->icon();
        // With a single pane the list stays empty and icon_cell uses `icon`. With more, icons are
        // collected in layout order and duplicates skipped: a terminal, a chat and another
        // terminal leave two entries, terminal first.
        if (g->pane_count() > 1) {
            for (uint32_t id : g->panes_in_layout()) {
                const auto* item = g->item(id);
                // The layout can name a pane that has no item; such a pane adds no icon.
                if (!item)
                    continue;
                PaneIcon icon = item->icon();
                if (std::find(row.icons.begin(), row.icons.end(), icon) == row.icons.end())
                    row.icons.push_back(std::move(icon));
            }
        }
        row.busy = g->is_busy();
        row.unsaved = g->has_unsaved_document();
        // News counts only where it isn't already in view: the active tab is being looked at, and
        // a busy one shows its spinner. It can appear as soon as the work ends, if the group's
        // list is not empty.
        row.unseen = !row.active && !row.busy && !g->unseen.empty();
        row.has_chats = !g->chat_sessions().empty();
    }
    return row;
}

std::vector<WallClock> label_stamps(const Workbench& wb) {
    std::vector<WallClock> out;
    // Held as an optional so that it compares directly with the optional workspace of each tab.
    // Entries without a workspace count for whichever workspace is active.
    std::optional<uint32_t> active = wb.active_workspace;
    for (const auto& t : wb.tabs)
        if (t.stale && (!t.workspace || t.workspace == active))
            out.push_back(tab_wall(t.left));
    for (const auto& c : wb.closed_chats)
        if (c.state && (!c.state->workspace || c.state->workspace == active))
            out.push_back(tab_wall(c.state->left));
    return out;
}

std::vector<uint32_t> sidebar_tab_ids(const Workbench& wb) {
    std::vector<uint32_t> ids;
    // The ids keep the order filtered_tabs gives them. The text in the filter row is not
    // consulted, so the result doesn't change while the user types.
    for (const auto& e : filtered_tabs(wb, "", std::chrono::system_clock::now(), local_zone()))
        if (!e.closed_chat)
            ids.push_back(e.id);
    return ids;
}

std::string current_filter(const TabStripState& state, const gui::App& app) {
    if (!state.filter_input)
        return {};
    // filter_key turns the typed text into the form used for matching. tab_list passes this one
    // value both to filtered_tabs and to tab_list_frame, so rows and motion agree on the filter.
    return filter_key(app.read(*state.filter_input).text_string());
}

bool update_tile_activity(TileActivity& tile, bool busy, uint64_t attention, gui::TimePoint now) {
    // The last count above zero is kept. When attention drops from 3 to 0, the tile still has the
    // 3 to show while its mark fades out.
    if (attention > 0)
        tile.attention_count = attention;
    tile.busy.retarget(busy, now);
    tile.attention.retarget(attention > 0, now);
    // True while either mark is wanted or still fading, so a caller can tell when the tile has
    // come to rest. Testing the targets alone would end it before the fade-out finished.
    return tile.busy.target || tile.attention.target || tile.busy.value(now) > 0 ||
           tile.attention.value(now) > 0;
}

namespace {

RailContext rail_context(const SidebarContext& ctx, const Emit& emit, const Update& update) {
    RailContext rail;
    rail.emit = emit;
    rail.update = update;
    rail.view = ctx.view;
    rail.open_shortcuts = ctx.open_shortcuts;
    // Labels are on exactly when the rail stands without the tab column beside it, the same
    // condition on which render_sidebar adds rail_hover_label. hide_update_button is its exact
    // opposite, so the two must change together.
    rail.labels = !ctx.with_tabs || ctx.bar;
    rail.hide_update_button = ctx.with_tabs && !ctx.bar;
    rail.rail_on_left = !ctx.sidebars_swapped;
    rail.alerts = ctx.alerts;
    rail.context_menu_open = ctx.context_menu_open;
    rail.tour_step = ctx.tour_step;
    return rail;
}

}  // namespace

gui::AnyElement render_sidebar(const Workbench& wb, TabStripState& state, SidebarContext ctx,
                               gui::Window& window) {
    // One shared copy of each callback serves all the handlers built below, and keeps it alive
    // after this call returns and `ctx` is gone. `ctx` is taken by value because the lines that
    // follow fill in and adjust its fields.
    auto emit = std::make_shared<std::function<void(TabStripEvent)>>(ctx.emit);
    auto update =
        std::make_shared<std::function<void(std::function<void(TabStripState&)>)>>(ctx.update);
    if (!ctx.zone)
        ctx.zone = local_zone();
    // One .webp logo is probed to stand for all of them. This has to come before the parts are
    // built, since they read image_logos from `ctx` to choose between a logo and the chat glyph.
    ctx.image_logos = ui::image_asset("icons/claude-logo.webp", window.app()) != nullptr;
    auto strip = gui::div()
                     .id("tab-strip")
                     .absolute()
                     .left(px(ctx.left))
                     .top(px(0))
                     .w(px(ctx.width))
                     .h_full()
                     .flex_row();
    auto rail = render_rail(wb, state, rail_context(ctx, emit, update), window);
    // Three layouts share the rail: alone, with the tab bar, or with the tab column. The first two
    // end inside this branch, so the code after it deals only with the column.
    if (!ctx.with_tabs || ctx.bar) {
        strip = std::move(strip).child(std::move(rail));
        strip = std::move(strip).child(
            rail_hover_label(wb, state, ctx.width, !ctx.sidebars_swapped, window));
        if (!ctx.with_tabs)
            return strip;
        // The bar is placed in window pixels, from the strip's corner.
        ctx.bar_area.origin.x -= ctx.left;
        // `ctx` goes on with the shifted origin: with the strip at 10, a bar at window position
        // 250 is placed at 240 inside it.
        return std::move(strip).child(render_tab_bar(wb, state, ctx, emit, update, window));
    }
    // The header, filter row and usage meter keep their heights, and the list region takes what is
    // left. Its minimum height of 0 lets it become smaller than its rows, so the list scrolls
    // instead of pushing the meter out of the window.
    auto column = gui::div()
                      .id("tab-column")
                      .flex_col()
                      .flex_1()
                      .min_w(px(0))
                      .h_full()
                      .gap(px(4))
                      .pt(px(kTopBarHeight))
                      .pb(px(8))
                      .bg(gui::rgb(role::window_background))
                      .child(workspace_header(wb, state, ctx, emit, update, window))
                      .child(filter_row(state, emit, update))
                      .child(gui::div()
                                 .id("tab-list-region")
                                 .flex_1()
                                 .min_h(px(0))
                                 .child(tab_list(wb, state, ctx, window, emit, update)));
    // The meter is an optional callback; without one the list region reaches down to the column's
    // bottom padding.
    if (ctx.usage_meter)
        column = std::move(column).child(
            gui::div().id("sidebar-usage").flex_none().child(ctx.usage_meter()));
    // The rail keeps the sidebar's outer edge, on whichever side of the window the sidebar stands.
    if (ctx.sidebars_swapped)
        return std::move(strip).child(std::move(column).pl(px(8))).child(std::move(rail));
    // The 8 px of padding goes on the side of the column away from the rail: right here, left when
    // the sidebars are swapped.
    return std::move(strip).child(std::move(rail)).child(std::move(column).pr(px(8)));
}

}  // namespace zephrin::tab_strip
