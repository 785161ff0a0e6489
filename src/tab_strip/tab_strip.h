#pragma once

// The window's tab sidebar: the rail (home, one tile per workspace, new workspace) and, beside
// it, the active workspace's header, the tab filter and the tab list in its sections. It never
// changes the window model itself: every request goes out as a `TabStripEvent` that the root view
// carries out; the sidebar only writes its own state (hover, armed trash, drags).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/input/input_state.h"
#include "components/ui/outline_effects.h"
#include "components/virtual_list.h"
#include "gui/element/div.h"
#include "gui/element/element.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_group_view.h"
#include "tab_strip/bar_reorder.h"
#include "tab_strip/events.h"
#include "tab_strip/rail.h"
#include "tab_strip/rail_state.h"
#include "tab_strip/tab_list.h"
#include "tab_strip/time_labels.h"
#include "workbench/magnifier.h"
#include "workbench/workbench.h"

namespace zephrin::tab_strip {

inline constexpr float kRailWidth = 48;
inline constexpr float kMinSidebarWidth = 220;
inline constexpr float kMaxSidebarWidth = 360;
inline constexpr float kTopBarHeight = 32;
inline constexpr float kTabRowHeight = 30;

// What a dragged tab carries (the pane frames take it too).
using TabDrag = pane_group::TabDrag;

// What a dragged workspace tile carries.
struct WorkspaceDrag {
    uint32_t workspace{0};
};

struct RenameEditor {
    RenameTarget target{RenameTarget::Tab};
    uint32_t id{0};
    gui::Entity<components::InputState> input;
};

// A rail tile's activity marks: the busy stroke, and the count of panes waiting for the user,
// which takes the symbol's place.
struct TileActivity {
    Fade busy;
    Fade attention;
    // The last count above zero, still shown while the count fades out.
    uint64_t attention_count{0};
};
// Brings a tile's record up to this render's activity; false once both marks are off and faded
// out, when the record may go.
bool update_tile_activity(TileActivity& tile, bool busy, uint64_t attention, gui::TimePoint now);

// The sidebar's own state, kept by the root view between frames; nothing of it is saved.
struct TabStripState {
    std::optional<uint32_t> hovered;
    // The row whose trash control waits for its confirming click.
    std::optional<uint32_t> armed_trash;
    std::optional<gui::Entity<components::InputState>> filter_input;
    std::optional<RenameEditor> rename;
    // A tab whose row the list scrolls into view at its next render.
    std::optional<uint32_t> reveal_tab;
    // While the sidebar's divider is dragged: the pointer's offset from the divider.
    std::optional<float> divider_drag;
    // The tab list's scroll position and the picture its rows move from; shared by copies.
    components::VirtualListScrollHandle list_scroll;
    std::shared_ptr<TabListMotion> list_motion = std::make_shared<TabListMotion>();
    // The bands at the list's top and bottom edges while rows lie scrolled beyond them.
    std::shared_ptr<ui::ScrollFades> list_fades = std::make_shared<ui::ScrollFades>();
    // The rail's dock-like growth under the pointer; made at the first render.
    std::shared_ptr<workbench::Magnifier> rail_magnifier;
    // The workspace whose menu is open: its tile stays magnified.
    std::optional<uint32_t> menu_workspace;
    // Per workspace id, while a mark shows or fades.
    std::map<uint32_t, TileActivity> tile_state;
    // The item whose name floats beside a collapsed rail.
    RailHover rail_hover;
    // A workspace tile being dragged, and its tiles' motions until they settle after the drop.
    std::optional<RailDrag> rail_drag;
    std::map<uint32_t, TileMotion> tile_motion;
    // Painted bounds (window pixels) the drag, the label and the alerts panel read.
    std::shared_ptr<gui::Bounds<>> tile_group_bounds = std::make_shared<gui::Bounds<>>();
    // The tile column scrolls when the workspaces outgrow the rail; its visible part.
    gui::ScrollHandle rail_scroll;
    std::shared_ptr<gui::Bounds<>> tiles_viewport = std::make_shared<gui::Bounds<>>();
    std::shared_ptr<std::map<uint32_t, gui::Bounds<>>> item_bounds =
        std::make_shared<std::map<uint32_t, gui::Bounds<>>>();
    std::shared_ptr<std::optional<gui::Bounds<>>> alerts_button_bounds =
        std::make_shared<std::optional<gui::Bounds<>>>();
    // The horizontal tab bar: its tabs as last built, the live reorder of a dragged slot and the
    // slots' motions until they settle, and its painted bounds and slots'.
    BarTabs bar_tabs;
    std::optional<BarReorder> bar_reorder;
    std::map<uint32_t, TileMotion> bar_motion;
    std::shared_ptr<BarBounds> bar_bounds = std::make_shared<BarBounds>();
    std::shared_ptr<std::map<uint32_t, gui::Bounds<>>> bar_slot_bounds =
        std::make_shared<std::map<uint32_t, gui::Bounds<>>>();
    // The bell's reveal (set at rest at the first render), its badge, and the panel it opens.
    std::optional<Fade> alerts_reveal;
    AlertsBadge alerts_badge;
    AlertsHover alerts_hover;
    std::shared_ptr<std::optional<gui::Bounds<>>> alerts_panel_bounds =
        std::make_shared<std::optional<gui::Bounds<>>>();
};

// What a tab's row shows.
struct TabRowModel {
    uint32_t tab{0};
    std::string title;
    pane_group::PaneIcon icon;
    // The distinct icons of a split tab's panes, in layout order; empty for one pane.
    std::vector<pane_group::PaneIcon> icons;
    bool pinned{false};
    bool preview{false};
    bool active{false};
    bool busy{false};
    bool unsaved{false};
    bool unseen{false};
    bool stale{false};
    bool hovered{false};
    bool has_chats{false};
    // The rename field of this tab is open.
    bool renaming{false};
    // The tab bar's colour for the tab's workspace; none in the sidebar.
    std::optional<uint32_t> workspace_color;
};
TabRowModel tab_row_model(const workbench::Workbench& wb, const workbench::Tab& tab,
                          const TabStripState& state, bool dragging);

// The times the labels of the active workspace's rows count from: stale tabs and closed chats.
std::vector<WallClock> label_stamps(const workbench::Workbench& wb);

// The open tabs of the active workspace in the order the list shows them (Ctrl+digit follows it).
std::vector<uint32_t> sidebar_tab_ids(const workbench::Workbench& wb);

// The filter as it stands: the filter input's text as a `filter_key`.
std::string current_filter(const TabStripState& state, const gui::App& app);

struct SidebarContext {
    // Where the sidebar (rail included) stands and how wide it is, in window pixels.
    float left{0};
    float width{kMinSidebarWidth};
    // The tabs view (else the rail alone, for the home page).
    bool with_tabs{true};
    WallClock now;
    const date::time_zone* zone{nullptr};
    // Whether the harness logo images can be drawn (the sidebar finds out as it renders).
    bool image_logos{false};
    // The window model as it stands when the list's visible rows are built, after the render.
    std::function<const workbench::Workbench*(const gui::App&)> read_workbench;
    std::function<void(TabStripEvent)> emit;
    // The view whose render holds the sidebar: fading marks ask it to render again.
    gui::EntityId view;
    // The rail's keyboard-shortcuts button; no button without it.
    std::function<void()> open_shortcuts;
    // Changes the sidebar's own state and redraws.
    std::function<void(std::function<void(TabStripState&)>)> update;
    // The account usage meter under the tab list; none without it.
    std::function<gui::AnyElement()> usage_meter;
    // Tabs in a horizontal bar across the top (or the bottom) of the content instead of the
    // sidebar's column; `bar_area` is where it stands, in window pixels.
    bool bar{false};
    gui::Bounds<> bar_area;
    // The file sidebar is on the left and the tab sidebar on the right.
    bool sidebars_swapped{false};
    // Flips the setting that puts the tabs in the sidebar.
    std::function<void()> toggle_vertical_tabs;
    // The file sidebar's toggle, disabled while no tab is active.
    std::function<void(gui::Window&)> toggle_file_tree;
    bool file_tree_toggle_enabled{false};
    AlertsBell alerts;
    // A context menu (or another popup) stands over the window.
    bool context_menu_open{false};
    // The in-app tour's step (`kTourOver` while none shows): the rail's new-workspace button and
    // the new-tab buttons carry its callouts.
    uint8_t tour_step{onboarding::kTourOver};
};

// Takes the reveal request and moves the tab list's picture on.
gui::AnyElement render_sidebar(const workbench::Workbench& wb, TabStripState& state,
                               SidebarContext context, gui::Window& window);

}  // namespace zephrin::tab_strip
