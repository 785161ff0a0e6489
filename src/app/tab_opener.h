#pragma once

// TabOpener: how the main window opens things in tabs: where a new tab goes (after the pinned
// tabs with vertical tabs, at the end of the bar otherwise), the folder new content starts in, new
// tabs of the kind the settings name, file browsers, web pages, the workspace's one project
// search, simulators, and the files, diffs and archive members that the sidebars, the file search
// and the panes ask for (a document open already comes to the front instead of a second one). It
// takes the window's services, the modal layer (no new tab under a question), the tab chrome (a
// rename ends, the new row shows), the tour (a new tab ends its wait), and the file sidebars (a
// file opened from the tree leaves the keys in the tree).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app_state/pane_item_state.h"
#include "gui/executor/task.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_group.h"
#include "workbench/workbench.h"

namespace zephrin::app {

class FileSidebars;
class ModalLayer;
class TabChrome;
class Tour;
class WindowServices;

class TabOpener {
public:
    void install(WindowServices& window, ModalLayer& modal, TabChrome& chrome, Tour& tour,
                 FileSidebars& sidebars);

    // The folder new content starts in: the folder a file browser in the active pane shows, else
    // the active tab's folder, else the active workspace's.
    app_state::Path current_directory() const;
    // Where a new tab goes: the sidebar's list grows at its head, the bar to the right.
    workbench::Placement new_tab_placement() const;
    // Makes a tab of `group` in `workspace` (reusing the workspace's preview tab with `preview`)
    // and shows it with the keys in its pane.
    uint32_t insert_pane_group_tab(std::unique_ptr<pane_group::PaneGroup> group,
                                   std::optional<uint32_t> workspace, workbench::Preview preview);

    // A new tab in the active workspace holding new content of `kind`, else of the setting's.
    void new_tab(std::optional<pane_group::NewPaneKind> kind = std::nullopt);
    // The first tab of a window without a saved session: of the kind new tabs take, a chat while
    // the tour asks for a tab.
    void open_initial_tab();
    // A new tab of the active workspace whose single pane holds `item`.
    void open_in_new_tab(app_state::PaneItemState item, app_state::Path directory);
    // A file browser of `folder` in a new tab.
    void open_file_browser(app_state::Path folder);
    // A web page for `address` in a new tab.
    void open_browser_page(std::string address);
    // The active workspace's project search: its open pane (aimed at the workspace's folder)
    // comes to the front, else a new tab holds one.
    void search_project();
    void open_simulator(const app_state::SimulatorDevice& device);

    // A path the file search picked: a folder in a file browser, a file in its open document's
    // tab (restored and not yet shown included) or a new one.
    void open_path(const app_state::Path& path);
    // A file the sidebar of `workspace` asks for, only while that workspace shows; `at`: where the
    // text is shown once open (a search result's line), else where it was.
    void open_sidebar_file(uint32_t workspace, const app_state::Path& path, bool preview,
                           std::optional<pane_group::TextPosition> at = std::nullopt);
    // A diff asked for by the sidebar of `workspace`: only while that workspace shows.
    void open_diff(uint32_t workspace, const app_state::DiffRequest& request);
    // A file opened on behalf of `tab`'s panes, once its path resolves off the main thread; of
    // several requests in a row only the last opens anything; a path that does not resolve
    // opens nothing.
    void open_file(uint32_t tab, std::string path, bool preview,
                   std::optional<pane_group::TextPosition> at = std::nullopt);
    // The same for a pane's request, only while that tab shows (a popped-out pane brings its tab
    // to the front first).
    void open_file_from_pane(uint32_t tab, std::string path, bool preview,
                             std::optional<pane_group::TextPosition> at = std::nullopt);
    // A member of an archive asked for from `tab` (shown): an open pane of it comes forward, else
    // a new tab shows it. A request naming no absolute archive or no plain member is ignored.
    void open_archive_member(uint32_t tab,
                             const pane_group::pane_signal::OpenArchiveMember& request);
    // Makes the pane active in its tab, marks the tab used and shows it.
    void show_tab_pane(std::pair<uint32_t, uint32_t> at);

private:
    WindowServices* window_{nullptr};
    ModalLayer* modal_{nullptr};
    TabChrome* chrome_{nullptr};
    Tour* tour_{nullptr};
    FileSidebars* sidebars_{nullptr};
    // The open-file request waiting for its path to be resolved.
    std::optional<gui::Task<void>> pending_open_;
};

}  // namespace zephrin::app
