#pragma once

// PaneGroup: the panes of one tab: its split tree, the item shown in each pane, which panes are
// popped out into their own windows, which have output not yet seen, and whether the tab is the
// one on screen. The window model owns one per tab; its view renders from this state.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app_state/session_state.h"
#include "components/theme/roles.h"
#include "components/ui/segmented.h"
#include "gui/core/geometry.h"
#include "gui/executor/dispatcher.h"
#include "layout/split_tree.h"
#include "pane_group/pane_actions.h"
#include "pane_group/pane_item.h"

namespace zephrin::pane_group {

using app_state::Layout;
using app_state::PaneGroupState;
using app_state::Path;

inline constexpr uint32_t kDefaultAccent = role::accent;

struct PopoutLink;

// Where a tab dragged over a pane would land: beside `pane` stacked (top or bottom half),
// side by side (left or right half), or over the whole pane; `first` is the top or left half.
struct TabDropPlace {
    enum class Axis : uint8_t { Stacked = 0, SideBySide = 1, Whole = 2 };
    uint32_t pane{0};
    Axis axis{Axis::Whole};
    bool first{false};
    friend bool operator==(const TabDropPlace&, const TabDropPlace&) = default;
};

// The place under `pointer` in a pane laid out in `rect`: the half of the nearer edge (top or
// bottom on a tie), or the whole pane of a chat with nothing in it yet.
TabDropPlace tab_drop_place(uint32_t pane, layout::Rect rect, gui::Point<> pointer,
                            bool fresh_chat);

// A pane shown in a window of its own. The pane keeps its place in the tree and its item in the
// group; the record holds a second handle of the same content for the pop-out window to draw.
// Only terminals and chats pop out. Records are not saved: a restarted session tiles every pane.
struct PoppedOutPane {
    PaneItem item;
    uint64_t window{0};
    // The window the pane came from, where it goes back.
    uint64_t source_window{0};
    gui::App* app{nullptr};
};

// Closes the pop-out window of `record` after the current update (so that no view is dropped
// inside its own update); with `activate`, the source window comes to the front with keyboard
// focus in the item.
void release_pane_item_later(PoppedOutPane record, bool activate);

// A closed pane, kept so that it can be put back where it was.
struct ClosedPane {
    PaneItemState content;
    Path directory;
    uint32_t tab{0};
    uint32_t pane{0};
    std::optional<app_state::LayoutNode> old_root;
    uint32_t next_id{0};
};

// The border that blinks around a pane brought forward, so the eye finds it among the others;
// `generation` tells one flash from the next, so a new one starts its fade afresh.
struct PaneFlash {
    uint64_t generation{0};
    uint32_t pane{0};
    gui::TimePoint start{};
};
inline constexpr gui::Duration kPaneFlashLength = std::chrono::milliseconds(900);

class PaneGroup {
public:
    // Rebuilds the items from their saved contents; the tree is taken as saved.
    explicit PaneGroup(PaneGroupState state);
    // One pane (id 1) holding `item`, or an empty group for the folder without one.
    static PaneGroup new_single(Path directory, std::optional<PaneItemState> item);
    // One pane holding new content of `kind`, whose view is made when the group is first drawn.
    static PaneGroup new_with_content(Path directory, NewPaneKind kind, float terminal_font_size);

    const Path& directory() const { return directory_; }
    // Returns whether the folder changed.
    bool set_directory(Path directory);

    const Layout& layout() const { return layout_; }
    Layout& layout() { return layout_; }
    uint32_t active_pane() const { return layout_.active; }
    size_t pane_count() const { return panes_.size(); }
    const std::map<uint32_t, PaneItem>& panes() const { return panes_; }
    PaneItem* item(uint32_t pane);
    const PaneItem* item(uint32_t pane) const;
    std::vector<uint32_t> panes_in_layout() const;

    void activate_pane(uint32_t pane);
    // Starts the flash of `pane` at `now`, replacing one that runs; only a pane among two or
    // more flashes. Whether it started.
    bool flash_pane(uint32_t pane, gui::TimePoint now);
    // Activates and flashes `pane`, leaving keyboard focus alone; nothing for an unknown pane.
    void select_pane(uint32_t pane, gui::TimePoint now);
    // The flash on `pane` still showing at `now`, if any.
    std::optional<PaneFlash> flash_on(uint32_t pane, gui::TimePoint now) const;
    // Panes from least to most recently activated.
    const std::vector<uint32_t>& focus_order() const { return focus_order_; }
    // The font size a new terminal of this group starts with: that of the most recently active
    // terminal pane, else `fallback`.
    float terminal_font_for_pane(float fallback) const;
    // Splits the active pane toward `side` with `content` in the new pane; its id, or 0 when the
    // tree refused (empty, full).
    // Refused (0) while the group shows a video over the whole tab.
    uint32_t split(layout::PaneSide side, PaneItem content);
    uint32_t split(layout::PaneSide side, PaneItemState content) {
        return split(side, PaneItem(std::move(content)));
    }
    // A split whose new pane gets new content of `kind`, made when the group is next drawn.
    uint32_t split(layout::PaneSide side, NewPaneKind kind, float terminal_font_size);
    // Gives every pane still waiting for its view one, from the views registered for its kind;
    // a new pane that becomes active gets keyboard focus. Cheap when none waits.
    void attach_contents(gui::Window& window, gui::App& app);
    // Moves keyboard focus into the active pane.
    void focus_active(gui::Window& window) const;
    // The tab left the screen: the group is hidden, its overlay and transient interaction state
    // go, and every pane that is not popped out puts its view to rest.
    void hide();
    // The tab is on screen: the group is visible and every pane, popped out or not, hears so.
    void show();
    // Lets the web pages of the tab's browser panes go (pop-out windows aside), keeping only
    // their addresses: a tab closed in the bar, or gone dormant, runs no page. Its browsers are
    // made again, loading those addresses, when the group is next drawn.
    void unload_pages();
    // Makes the views of the terminals archived while the tab was dormant, each of which reads
    // its screen back from the archive and starts its shell again; whether any was made.
    bool restore_archived_terminals(gui::Window& window, gui::App& app);
    // Splits `pane` toward `side`, the new pane getting the chosen new content (a chat split off
    // a chat takes its harness and model). A stacked split of a pane less than 168 px tall in
    // `group_rect` is refused; the new pane's id, or 0.
    uint32_t split_pane(uint32_t pane, layout::PaneSide side, NewPaneChoice choice,
                        layout::Rect group_rect);
    // Puts `item` into `pane` (a pane of the tree); an item that was there is dropped without its
    // close hook (callers replacing content close it first).
    void set_pane_item(uint32_t pane, PaneItem item);
    // Replaces a pane's content by new content of `kind` (the old one's close hook runs); the
    // pane keeps its id and place. False when the pane has no item.
    bool convert_pane(uint32_t pane, NewPaneKind kind, float terminal_font_size);
    // Carries out a pane menu or button action; what reaches beyond the tab comes back as an
    // event for the window. Unknown panes and kinds an action does not apply to change nothing.
    std::optional<PaneGroupEvent> run_pane_action(uint32_t pane, PaneAction action,
                                                  uint8_t argument, NewPaneChoice choice,
                                                  layout::Rect group_rect);
    // Forgets the pointer's hover, the open menu and the drop target.
    void dismiss_transients();
    // A dragged tab moved over `pane`: `place` is where it would land there, or none when it may
    // not. Whether the drop target changed (a place elsewhere is kept when this pane has none).
    bool track_tab_drop(uint32_t pane, std::optional<TabDropPlace> place);
    // Takes a pane out of the tree and the items, without running its close hook (the caller
    // closes, moves or keeps it). The most recently active remaining pane becomes active.
    std::optional<PaneItem> remove_pane(uint32_t pane);
    // Exchanges the places of two panes of the tree (their contents stay with their ids); the
    // dragged pane becomes active. False, nothing changed, for a pane onto itself or one that is
    // not in the tree.
    bool swap_panes(uint32_t dragged, uint32_t target);
    // Moves a pane of the tree beside another at `place` (the half nearer the pointer; a whole-
    // pane place puts it after): a new split of the target's space in two halves. The dragged
    // pane becomes active. False, nothing changed, for a pane onto itself or one not in the tree.
    bool move_pane(uint32_t dragged, const TabDropPlace& place);
    // The pane beside the active one toward `side` in the group laid out in `rect` at zoom
    // `scale`, or none.
    std::optional<uint32_t> neighbour_pane(layout::PaneSide side, layout::Rect rect,
                                           float scale) const;
    // What the panes need at zoom `scale` (the font size over 16) to stay usable: a terminal 280
    // px wide (scaled) and 80 high, a chat 260 by 220 (both scaled); other kinds need only the
    // tree's own floor.
    layout::PaneMinSizes min_sizes(float scale) const;
    // Tells drags of this group's panes from those of other groups.
    uint64_t uid() const { return uid_; }

    // Puts a closed pane back at its old place, active.
    void restore_closed_pane(ClosedPane record);
    // Joins another tab's panes beside `target` under fresh ids; false (nothing changed) when the
    // tree refuses.
    bool graft(uint32_t target, PaneGroup&& other, layout::GraftSide side, bool first,
               layout::Rect target_rect, const layout::PaneMinSizes& mins);
    // Runs every item's close hook and drops it; pop-out windows close first.
    void release();

    // Pop-out windows (popout.cpp). The pane moves into a new window drawn by `PopoutView`;
    // `link` is how that window reaches back to the group's owner. Failures are written to
    // standard error and leave the pane in its tile. An already popped-out pane's window is
    // raised instead. Kinds other than terminal and chat stay where they are.
    void pop_out(uint32_t pane, gui::Window& source, gui::App& app,
                 std::shared_ptr<PopoutLink> link);
    // Takes a pane back into its tile: its window closes after the current update and, with
    // `activate`, the pane becomes active and its source window takes keyboard focus. Whether
    // the pane was popped out (the owner then focuses its tab).
    bool return_popped_out(uint32_t pane, bool activate);
    // Closes every pop-out window without activating anything.
    void close_popouts();
    bool is_popped_out(uint32_t pane) const { return popped_out.count(pane) > 0; }
    // The item of the group's only pane when it is a document of a video (`is_video_path`): the
    // tab then shows the video over its whole area instead of a tile, and its tree stays as it is.
    const PaneItem* active_video_document() const;

    std::vector<std::pair<app_state::Harness, std::string>> chat_sessions() const;
    bool is_busy() const;
    // How many panes wait for the user.
    size_t attention_count() const;
    bool has_unsaved_document() const;
    bool is_saving() const;
    bool has_live_terminal() const;

    // The saved form: contents by ascending pane id, the tree without panes it does not hold
    // (the active pane moving to the first one when it went), the unseen saved panes.
    PaneGroupState saved_state() const;

    // The text/preview switch in a document pane's header; copies share its sliding highlight,
    // which lives as long as the pane.
    ui::Segmented preview_switch(uint32_t pane) const { return preview_switches_[pane]; }

    std::set<uint32_t> unseen;
    std::map<uint32_t, PoppedOutPane> popped_out;
    // The pane whose controls the pointer unfolded, and the one whose convert menu is open.
    std::optional<uint32_t> hovered_pane;
    // Where the pointer stood when resting on the folded controls unfolded them: the close
    // button then sits under it, so a press there before the pointer moves is the press meant
    // for "more", not a close.
    std::optional<gui::Point<>> reveal_point;
    std::optional<uint32_t> menu_pane;
    // Where a tab dragged over the group would land; drawn only while a tab is dragged.
    std::optional<TabDropPlace> drop_target;
    bool visible{false};
    uint32_t accent{kDefaultAccent};
    bool pinned{false};

private:
    // Drops the pop-out record of `pane`, if any, closing its window later.
    void release_popout(uint32_t pane);

    // A pane that leaves or changes content takes its flash with it.
    void stop_flash(uint32_t pane);

    uint64_t uid_;
    std::optional<PaneFlash> flash_;
    uint64_t flash_counter_{0};
    Path directory_;
    Layout layout_;
    std::map<uint32_t, PaneItem> panes_;
    std::vector<uint32_t> focus_order_;
    // Some item may wait for its view.
    bool awaiting_views_{true};
    mutable std::map<uint32_t, ui::Segmented> preview_switches_;
};

// The content of a new pane of `group` (in its folder; a terminal takes the group's terminal
// font size, else `terminal_font_size`), made by the kind's registered view or kept as its
// fresh record.
PaneItem create_tab_content(const PaneGroup& group, NewPaneKind kind, float terminal_font_size,
                            gui::Window& window, gui::App& app);
// An item recreated from its saved record.
PaneItem restore_tab_content(PaneItemState state, gui::Window& window, gui::App& app);

}  // namespace zephrin::pane_group
