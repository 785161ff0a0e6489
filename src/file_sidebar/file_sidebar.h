#pragma once

// FileSidebar: the panel beside a workspace's panes that shows its folder as a file tree. The main
// window keeps one per workspace, made the first time that workspace shows the panel. The panel
// reads its folder off the main thread, then makes its tree; until then it shows a spinner, and a
// folder that cannot be read is said in its place. It follows the tree's events and passes them
// on as its own, for the window:
//
//   RootChanged  the tree now shows another folder (the window saves its session)
//   OpenFile     a file row was opened
//   OpenArchivedMember  a file inside a ZIP was opened (read-only)
//   OpenPath     a path asks to be opened in a tab
//   PathsMoved   files changed name or place (open documents follow them)
//   OpenDiff     a file's changes asked to be shown
//
// The window writes `revealed` (the file its active pane shows) and selects it in the tree when
// there is one; the sidebar selects it itself once its tree is made.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_state/session_state.h"
#include "chrome/sidebar_motion.h"
#include "components/popup/popup_host.h"
#include "file_tree/file_tree.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"

namespace zephrin::file_sidebar {

using app_state::Path;

struct RootChanged {
    Path root;
};
struct OpenFile {
    Path path;
    bool preview{true};
};
struct OpenArchivedMember {
    file_tree::ZipLocation location;
    bool preview{true};
};
struct OpenPath {
    Path path;
};
struct PathsMoved {
    std::vector<std::pair<Path, Path>> moves;  // old path, new path
};
struct OpenDiff {
    app_state::DiffRequest request;
};

// The content of the Git tab, which the application provides (the git panel of the folder): its
// drawing and how to focus it. The sidebar asks for it the first time the Git tab shows.
struct GitTabContent {
    uint64_t id{0};
    std::function<gui::AnyElement(gui::Window&, gui::App&)> render;
    std::function<void(gui::Window&, gui::App&)> focus;
};
// An application global; without one the Git tab shows that there is nothing to show.
struct GitTabProvider {
    std::function<std::optional<GitTabContent>(const Path& folder, gui::Window&, gui::App&)> make;
};

class FileSidebar {
public:
    explicit FileSidebar(Path folder) : folder(std::move(folder)) {}

    Path folder;
    std::optional<Path> revealed;
    std::optional<gui::Entity<file_tree::FileTree>> file_tree;
    // Why the folder could not be shown.
    std::optional<std::string> error;

    bool loading() const { return load_.has_value(); }
    file_tree::SidebarTab tab() const { return tab_; }
    // Where the window lays the panel out this frame (the window's own chrome insets).
    void set_frame(const chrome::ChromeInsets& frame) { frame_ = frame; }
    // Shows `folder` from now on: the tree is read again for it.
    void set_folder(Path folder, gui::Context<FileSidebar>& cx);
    // Whether keyboard focus is in the tree.
    bool tree_focused(gui::Window& window, gui::App& app) const;
    // Moves keyboard focus into the tree, when there is one: its filter field while filtering.
    void focus(gui::Window& window, gui::App& app) const;
    // The popup host of the tree's menus.
    const std::optional<gui::Entity<popup::PopupHost>>& popups() const { return popups_; }

    gui::AnyElement render(gui::Window& window, gui::Context<FileSidebar>& cx);

private:
    void start_load(gui::Context<FileSidebar>& cx);
    void apply_loaded_folder(std::optional<file_tree::FolderWatch> watch, gui::Window& window,
                             gui::Context<FileSidebar>& cx);
    void sync_tab(gui::Window& window, gui::Context<FileSidebar>& cx);

    chrome::ChromeInsets frame_;
    std::optional<gui::Task<void>> load_;
    std::vector<gui::Subscription> tree_subscriptions_;
    std::optional<gui::Entity<popup::PopupHost>> popups_;
    file_tree::SidebarTab tab_{file_tree::SidebarTab::Files};
    uint64_t window_id_{0};
    std::optional<GitTabContent> git_tab_;
    // While the divider is dragged: the pointer's distance from it when the drag began.
    std::optional<float> resize_grab_;
};

}  // namespace zephrin::file_sidebar
