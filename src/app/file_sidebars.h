#pragma once

// FileSidebars: the main window's file sidebars, one per workspace, each with the subscriptions
// that answer it: made the first time that workspace shows the panel, kept until the workspace
// closes, each following the file of the active pane. What a sidebar asks for (a file, an archive
// member, a path, a diff) opens through the tab opener; moved files are followed by the documents
// part. The sidebars' Git tab is a git panel whose changes open their diffs and whose remedy for a
// failed commit message runs in a new terminal tab. It takes the window's services, the tab
// opener and the documents part.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app_state/session_state.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"

namespace gui {
class AnyElement;
class App;
}  // namespace gui

namespace zephrin::chrome {
struct ChromeInsets;
}

namespace zephrin::workbench {
struct Tab;
}

namespace zephrin::file_sidebar {
class FileSidebar;
}

namespace zephrin::app {

class DocumentReports;
class TabOpener;
class WindowServices;

// The file a tab's active pane shows: a document's path, or an archive member's place inside its
// archive; none for other content.
std::optional<app_state::Path> active_pane_path(const workbench::Tab& tab);

class FileSidebars {
public:
    void install(WindowServices& window, TabOpener& opener, DocumentReports& documents);
    // The active workspace's sidebar on `insets` (made on first show), its tree revealing the
    // active pane's file once as it becomes that file.
    gui::AnyElement render(const chrome::ChromeInsets& insets);

    // The sidebar of `workspace`, once it was made.
    std::optional<gui::Entity<file_sidebar::FileSidebar>> find(uint32_t workspace) const;
    // Keeps `sidebar` for `workspace`, with the subscriptions that answer it.
    gui::Entity<file_sidebar::FileSidebar>& add(uint32_t workspace,
                                                gui::Entity<file_sidebar::FileSidebar> sidebar,
                                                std::vector<gui::Subscription> subscriptions);
    // Drops the sidebars of the workspaces `exists` no longer knows.
    void forget_closed(const std::function<bool(uint32_t workspace)>& exists);
    // Each workspace's tree root, in `state`'s workspaces, where it differs from the folder.
    void record_roots(app_state::SessionState& state, const gui::App& app) const;

private:
    // The sidebars' Git tab, installed with the first sidebar.
    void install_git_tab();

    WindowServices* window_{nullptr};
    TabOpener* opener_{nullptr};
    DocumentReports* documents_{nullptr};
    struct Slot {
        gui::Entity<file_sidebar::FileSidebar> sidebar;
        std::vector<gui::Subscription> subscriptions;
    };
    std::map<uint32_t, Slot> slots_;
};

}  // namespace zephrin::app
