#pragma once

// Workbench: the model of the main window: its workspaces bound to folders, its tabs in sidebar
// order, the active workspace and tab, the order in which tabs were focused, the queue of recently
// closed tabs, the closed chats that can be reopened, the latest prompts and each chat's home
// workspace. A plain record owned by the root view and changed only on the main thread. Every
// operation that changes it is followed by a snapshot (`session_state`) that the caller hands to
// the session writer.
//
// Tab ids come from a per-window counter, never 0 (0 means "no tab") and are never saved: saved
// data names tabs by their position in the saved list.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app_state/awake_clock.h"
#include "app_state/session_state.h"
#include "pane_group/pane_group.h"
#include "workbench/closing.h"

namespace zephrin::workbench {

using app_state::AwakeClock;
using app_state::AwakeTime;
using app_state::ChatHome;
using app_state::Path;
using app_state::TabState;
using app_state::TabTitle;
using app_state::WallTime;
using app_state::Workspace;
using pane_group::PaneGroup;

// How a folder names a tab: "~" for the home folder, else its last component (the whole path
// when it has none, as "/").
std::string folder_title(const Path& directory);

// Seven hours of awake time: how long a tab stays live after its last use.
inline constexpr uint64_t kIdleSeconds = 25'200;
inline constexpr uint64_t kTerminalSweepSeconds = 30;
inline constexpr size_t kMaxClosedTabs = 30;
inline constexpr size_t kMaxChatHomes = 1'024;
inline constexpr size_t kMaxSent = 6;
inline constexpr uint64_t kMaxWorkspaceIcon = 16;

enum class Page : uint8_t { Home = 0, Settings = 1, Tabs = 2 };

struct Tab {
    uint32_t id{0};
    std::optional<uint32_t> workspace;
    std::optional<TabTitle> title;
    bool pinned{false};
    bool bar_closed{false};
    bool stale{false};
    bool preview{false};
    WallTime left;
    AwakeTime idle_deadline;
    std::unique_ptr<PaneGroup> pane_group;
};

struct ClosedChat {
    std::string title;
    std::shared_ptr<TabState> state;
    uint32_t tab{0};
};

struct SentEntry {
    std::string text;
    uint32_t tab{0};
    uint32_t pane{0};
};

namespace closed {
struct BarClosed {
    uint32_t tab{0};
};
struct Tab {
    TabState state;
    size_t position{0};
    uint32_t tab{0};
};
struct Chat {
    uint32_t tab{0};
};
using Pane = pane_group::ClosedPane;
}  // namespace closed
using ClosedTab = std::variant<closed::BarClosed, closed::Tab, closed::Chat, closed::Pane>;

// Where `move_tab` puts a tab.
namespace destination {
struct BesideTab {
    uint32_t tab{0};
    bool after{false};
};
struct Workspace {
    uint32_t id{0};
};
struct Inactive {};
}  // namespace destination
using TabDestination =
    std::variant<destination::BesideTab, destination::Workspace, destination::Inactive>;

enum class Placement : uint8_t { Bottom, Top };
enum class Preview : uint8_t { No, Yes };
// Whether a tab left stale by the idle pass may be the one a workspace shows next.
enum class StaleTabs : uint8_t { Skip, Accept };

// Blocking work the idle pass decided on. The window runs it in the background and hands the
// outcome back on the main thread; the pass itself never waits on disk or on /proc.
namespace idle_work {
// Archive every live terminal of these tabs, oldest left first.
struct ArchiveTerminals {
    std::vector<uint32_t> tabs;
};
// Store the draft of a chat whose composer was emptied as its tab went dormant.
struct SaveDraft {
    app_state::ChatState chat;
};
// Drop the text of a dormant document once this runs, if it is still dormant.
struct UnloadDocument {
    uint32_t tab{0};
    uint32_t pane{0};
};
}  // namespace idle_work
using IdleWork =
    std::variant<idle_work::ArchiveTerminals, idle_work::SaveDraft, idle_work::UnloadDocument>;

struct IdlePassResult {
    std::optional<AwakeTime> next;
    std::vector<IdleWork> work;
    // Tabs went dormant or live, moved, or left the window: the session is worth saving.
    bool changed{false};
};

class Workbench {
public:
    explicit Workbench(AwakeClock& clock);

    // --- records -------------------------------------------------------------------------------
    std::vector<Workspace> workspaces;
    uint32_t active_workspace{0};
    uint32_t last_workspace_id{0};
    std::vector<Tab> tabs;
    std::vector<uint32_t> focus_order;
    std::deque<ClosedTab> closed_tabs;
    std::vector<ClosedChat> closed_chats;
    std::vector<SentEntry> sent;
    std::vector<ChatHome> chat_homes;
    AwakeTime next_terminal_sweep;
    uint32_t active_tab{0};
    uint32_t last_tab_id{0};
    Page page{Page::Tabs};
    // Archive rows the terminal archive still holds; the idle pass drops panes of the others.
    std::optional<std::set<int64_t>> archive_rows;

    // Brings back the archived terminals of a group as its tab is shown or pinned; whether any
    // came back. The window installs it (the terminals' views need the window); without it none
    // come back.
    std::function<bool(PaneGroup&)> restore_archived_terminals;

    AwakeClock& clock() const { return clock_; }

    // --- lookups -------------------------------------------------------------------------------
    Tab* tab(uint32_t id);
    const Tab* tab(uint32_t id) const;
    std::optional<size_t> tab_index(uint32_t id) const;
    Workspace* workspace(uint32_t id);
    const Workspace* workspace(uint32_t id) const;
    // Panics with "the active workspace exists" when it does not.
    Workspace& active_workspace_record();
    // The tab's manual or agent title; else the title of its lone pane unless that is a
    // terminal; else its folder (`folder_title`).
    std::string display_title(const Tab& tab) const;

    // --- tabs ----------------------------------------------------------------------------------
    uint32_t insert_tab_at(uint32_t id, std::optional<TabTitle> title,
                           std::optional<uint32_t> workspace, bool pinned, WallTime left,
                           std::unique_ptr<PaneGroup> group, size_t position);
    uint32_t insert_tab(std::optional<uint32_t> workspace, std::unique_ptr<PaneGroup> group,
                        Preview preview, Placement placement);
    std::optional<Tab> take_tab(uint32_t id);
    uint32_t next_tab_id(std::optional<uint32_t> workspace, size_t index) const;
    void activate_previous_tab(uint32_t id);
    void set_active_tab(uint32_t id);
    void activate_tab(uint32_t id);
    void push_closed_tab(ClosedTab entry);
    void update_chat_homes();
    void add_sent(SentEntry entry);
    // The tab was used (its panes split, pressed, popped out): it counts as live from now.
    void mark_used(uint32_t id);

    // --- closing and reopening -----------------------------------------------------------------
    bool remove_tab(uint32_t id);
    // The id of the tab now showing the chat, or none.
    std::optional<uint32_t> restore_closed_chat(uint32_t id);
    // Reopens the newest entry of the closed-tab queue; the tab it shows, if any.
    std::optional<uint32_t> reopen_closed();
    // Hides a tab from the horizontal tab bar, keeping it in the sidebar.
    void close_tab_in_bar(uint32_t id);

    // --- moving and pinning --------------------------------------------------------------------
    bool move_tab(uint32_t id, TabDestination to);
    // "Move to Inactive": the move, then the previously focused tab shown in its place. The moved
    // tab stays due at once even while its terminals still wait for the archive.
    bool move_to_inactive(uint32_t id);
    void set_tab_pinned(uint32_t id, bool pinned);

    // --- workspaces ----------------------------------------------------------------------------
    static Workspace new_workspace(uint32_t id, Path directory);
    // Adds a workspace for `folder` (already resolved) and makes it active; its id.
    uint32_t create_workspace(Path folder, std::optional<uint64_t> icon, std::string name,
                              std::optional<uint32_t> color);
    // Binds a workspace to another folder: its tabs' panes follow, and a name that was the old
    // folder's last component becomes the new one's.
    void refolder_workspace(uint32_t id, Path folder);
    // An icon position over 16 changes neither icon nor colour.
    void set_workspace_appearance(uint32_t id, std::optional<uint64_t> icon,
                                  std::optional<uint32_t> color);
    void activate_workspace(uint32_t id);
    // Moves a workspace to just before `before` (to the end without one); false when nothing
    // changed (unknown ids, or already there).
    bool move_workspace(uint32_t id, std::optional<uint32_t> before);
    void rename_workspace(uint32_t id, const std::optional<std::string>& text);
    void rename_tab(uint32_t id, const std::optional<std::string>& text);
    // Closes a workspace with its tabs, forgetting their closed entries and chat homes; closing
    // the last one leaves a new one for its folder. False when it is unknown or a save runs.
    bool close_workspace(uint32_t id);
    void show_page(Page page);

    // --- closing (closing.cpp) ----------------------------------------------------------------
    bool close_blocked_by_save(const CloseTarget& target) const;
    CloseDecision request_close(const CloseTarget& target, bool confirmation_pending) const;
    CloseConfirmation confirmation(const CloseTarget& target) const;
    // Carries a close out on the model; false when nothing could be done.
    bool close_target(const CloseTarget& target);

    // --- dormant tabs --------------------------------------------------------------------------
    IdlePassResult retire_idle_tabs();
    // Outcome of `ArchiveTerminals`: (tab, pane, row) for each terminal stored, and the archive's
    // rows after the work.
    void apply_archived(const std::vector<std::tuple<uint32_t, uint32_t, int64_t>>& archived,
                        std::set<int64_t> rows_held);
    // Outcome of `UnloadDocument`: drops the text only when the document is still dormant.
    void apply_unload(uint32_t tab, uint32_t pane);

    // --- snapshot ------------------------------------------------------------------------------
    TabState tab_state(const Tab& tab) const;
    app_state::SessionState session_state(const app_state::WindowState& window) const;
    // Rebuilds the model from a saved session (deadlines already on this process's clock).
    void restore(app_state::SessionState session);

private:
    template <typename F>
    void for_each_pane_in_scope(const CloseTarget& target, F f) const;
    void stamp_used(Tab& tab);
    bool restore_terminals(Tab& tab);
    bool matches(const Tab& tab, std::optional<uint32_t> workspace) const;
    uint32_t most_recent_tab_of(uint32_t workspace, StaleTabs stale) const;
    void sort_sidebar();
    void close_pruned_terminal_panes();
    // Removes from a closed chat's state the chats already open in a tab; where one was found.
    std::optional<std::pair<uint32_t, uint32_t>> recover_closed_chat(TabState& state) const;

    AwakeClock& clock_;
};

}  // namespace zephrin::workbench
