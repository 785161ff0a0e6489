#pragma once

// What the controls of the tab chrome ask of the window. The sidebar never changes the window
// model itself: every click, drop and key of the rail, the tab list and its rows becomes one of
// these, and the root view carries it out.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "gui/core/geometry.h"
#include "workbench/closing.h"

namespace zephrin::tab_strip {

enum class RenameTarget : uint8_t { Tab, Workspace };

// How an inline rename ends: its text applied, or dropped.
enum class RenameEnd : uint8_t { Commit, Discard };

// Where `MoveTab` puts a tab.
enum class MoveMode : uint8_t { BesideTab = 0, IntoWorkspace = 1, Inactive = 2 };

namespace event {
// The home page, or with `settings` the settings page, in place of the tabs.
struct ShowPage {
    bool settings{false};
};
struct ShowChatHistory {};
// The menu of the kinds a new tab of the active workspace can start with.
struct ShowNewTabMenu {
    gui::Point<> position;
};
struct ActivateTab {
    uint32_t tab{0};
};
// Close a tab (`id` a tab id) or a workspace (`id` a workspace id).
struct Close {
    workbench::CloseKind kind{workbench::CloseKind::Tab};
    uint32_t id{0};
};
struct MoveToInactive {
    uint32_t tab{0};
};
struct SetPinned {
    uint32_t tab{0};
    bool pinned{false};
};
struct KeepTab {
    uint32_t tab{0};
};
struct RenameTab {
    uint32_t tab{0};
};
struct CommitRename {
    std::optional<std::string> name;
    RenameTarget target{RenameTarget::Tab};
    uint32_t id{0};
    bool refocus{false};
};
struct MoveTab {
    MoveMode mode{MoveMode::BesideTab};
    bool after{false};
    // The row's tab (beside a tab) or the workspace (into a workspace).
    uint32_t target{0};
    uint32_t tab{0};
    // The tab's pane group when its drag began: a tab whose group changed since stays put.
    uint64_t group{0};
};
struct DeleteTab {
    uint32_t id{0};
};
struct ReopenClosed {
    uint32_t id{0};
};
struct ReviveTab {
    uint32_t id{0};
};
struct NewTabInWorkspace {
    gui::Point<> position;
    uint32_t workspace{0};
};
struct NewWorkspace {};
// A right press on a tab row or a workspace tile: its context menu at the pointer.
struct TabMenu {
    gui::Point<> position;
    uint32_t tab{0};
};
struct WorkspaceMenu {
    gui::Point<> position;
    uint32_t workspace{0};
};
// The workspace's folder (and name) through the workspace dialog.
struct EditWorkspace {
    uint32_t workspace{0};
};
struct SelectWorkspace {
    uint32_t workspace{0};
};
struct MoveWorkspace {
    uint32_t workspace{0};
    std::optional<uint32_t> before;
};
struct RenameWorkspace {
    uint32_t workspace{0};
};
struct CloseWorkspace {
    uint32_t workspace{0};
};
// The appearance chooser's choice: both halves, as the workspace should now look.
struct SetWorkspaceAppearance {
    uint32_t workspace{0};
    std::optional<uint64_t> icon;
    std::optional<uint32_t> color;
};
// Enter in the filter: open the first row the filter shows.
struct SubmitFilter {};
struct Refresh {};
}  // namespace event

using TabStripEvent = std::variant<
    event::ShowPage, event::ShowChatHistory, event::ShowNewTabMenu, event::ActivateTab,
    event::Close, event::MoveToInactive, event::SetPinned, event::KeepTab, event::RenameTab,
    event::CommitRename, event::MoveTab, event::DeleteTab, event::ReopenClosed, event::ReviveTab,
    event::NewTabInWorkspace, event::NewWorkspace, event::SelectWorkspace, event::MoveWorkspace,
    event::RenameWorkspace, event::CloseWorkspace, event::SubmitFilter, event::Refresh,
    event::TabMenu, event::WorkspaceMenu, event::EditWorkspace, event::SetWorkspaceAppearance>;

}  // namespace zephrin::tab_strip
