/*
 * Makes a workspace's file sidebar the first time it is rendered, routes its events to the tab
 * opener, the documents part and the session save, and keeps it in a map by workspace id.
 * Rendering looks up the active workspace's slot, fills it if empty, then hands the sidebar the
 * current insets and the active pane's file. Installing must come first, because the three
 * collaborator pointers start null and are used unchecked. The same map is pruned when workspaces
 * close and read back when the session is recorded.
 */
#include "app/file_sidebars.h"

#include "app/document_reports.h"
#include "app/tab_opener.h"
#include "app/window_services.h"
#include "app/window_settings.h"
#include "app_state/session_state.h"
#include "chrome/sidebar_motion.h"
#include "file_sidebar/file_sidebar.h"
#include "file_tree/file_tree.h"
#include "git_panel/git_panel.h"
#include "gui/app/app.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "workbench/workbench.h"

namespace zephrin::app {

std::optional<app_state::Path> active_pane_path(const workbench::Tab& tab) {
    if (!tab.pane_group)
        return std::nullopt;
    const pane_group::PaneItem* item = tab.pane_group->item(tab.pane_group->active_pane());
    if (!item)
        return std::nullopt;
    // Read from the saved state, which a restored pane has even before its view is made. An
    // untitled document has no path there, so the result is none.
    if (item->kind() == app_state::PaneKind::Document)
        return std::get<app_state::DocumentState>(item->saved_state()).path;
    if (item->kind() == app_state::PaneKind::Archived) {
        auto member = std::get<app_state::Member>(item->saved_state());
        // Archive /w/pack.zip with member docs/readme.md gives /w/pack.zip/docs/readme.md, a
        // combined name rather than a file on disk.
        return member.archive / member.path;
    }
    return std::nullopt;
}

// Keeps plain pointers and owns nothing: all three objects must outlive this one and the handlers
// it registers.
void FileSidebars::install(WindowServices& window, TabOpener& opener, DocumentReports& documents) {
    window_ = &window;
    opener_ = &opener;
    documents_ = &documents;
}

// The sidebar's Git tab: a git panel over the sidebar's folder, whose changes open their diffs in
// the active workspace.
void FileSidebars::install_git_tab() {
    file_sidebar::GitTabProvider provider;
    provider.make = [this, link = window_->link()](
                        const app_state::Path& folder, gui::Window& window,
                        gui::App& app) -> std::optional<file_sidebar::GitTabContent> {
        auto panel =
            app.new_entity<git_panel::GitPanel>([&](gui::Context<git_panel::GitPanel>& gc) {
                return git_panel::GitPanel(folder, window, gc);
            });
        // Held through a shared pointer captured by the render closure below, which never uses it
        // otherwise: copies of the closure share one subscription, and it lasts as long as the
        // last of them.
        auto opens = std::make_shared<gui::Subscription>(app.subscribe<git_panel::OpenDiff>(
            panel, [this, link](const gui::Entity<git_panel::GitPanel>&,
                                const git_panel::OpenDiff& e, gui::App& a) {
                (void)link.update(a, [&] {
                    // The workspace is looked up when the event arrives, not when the panel is
                    // made, so the diff goes to whichever is active then.
                    opener_->open_diff(window_->workbench().active_workspace_record().id,
                                       e.request);
                });
            }));
        file_sidebar::GitTabContent content;
        content.id = panel.id().as_u64();
        content.render = [panel, opens](gui::Window&, gui::App&) {
            return gui::AnyElement(gui::view(panel));
        };
        content.focus = [panel](gui::Window& w, gui::App& a) {
            w.focus(a.read(a.read(panel).changes()).focus_handle);
        };
        return content;
    };
    window_->app().set_global(std::move(provider));
}

gui::AnyElement FileSidebars::render(const chrome::ChromeInsets& insets) {
    gui::App& app = window_->app();
    workbench::Workbench& bench = window_->workbench();
    const workbench::Workspace* space = &bench.active_workspace_record();
    // Copied out because the handlers below outlive this call and must keep naming the workspace
    // the sidebar was made for.
    const uint32_t id = space->id;
    std::optional<gui::Entity<file_sidebar::FileSidebar>> kept = find(id);
    if (!app.has_global<file_sidebar::GitTabProvider>())
        install_git_tab();
    if (!kept) {
        // A saved tree root wins over the workspace folder: with folder /w and saved root /w/src
        // the sidebar starts at /w/src.
        auto sidebar = app.new_entity<file_sidebar::FileSidebar>(
            file_sidebar::FileSidebar(space->file_tree_directory.value_or(space->directory)));
        std::vector<gui::Subscription> subs;
        using S = file_sidebar::FileSidebar;
        const WindowLink& link = window_->link();
        subs.push_back(app.subscribe<file_sidebar::RootChanged>(
            sidebar,
            [this, link](const gui::Entity<S>&, const file_sidebar::RootChanged&, gui::App& a) {
                (void)link.update(a, [&] { window_->save_session(); });
            }));
        subs.push_back(app.subscribe<file_sidebar::OpenFile>(
            sidebar,
            [this, link, id](const gui::Entity<S>&, const file_sidebar::OpenFile& e, gui::App& a) {
                (void)link.update(a, [&] { opener_->open_sidebar_file(id, e.path, e.preview); });
            }));
        subs.push_back(app.subscribe<file_sidebar::OpenArchivedMember>(
            sidebar, [this, link](const gui::Entity<S>&, const file_sidebar::OpenArchivedMember& e,
                                  gui::App& a) {
                (void)link.update(a, [&] {
                    // The member event carries no tab, so the tab active at the time of the event
                    // is passed.
                    opener_->open_archive_member(
                        window_->workbench().active_tab,
                        {e.location.archive, e.location.member, e.preview});
                });
            }));
        subs.push_back(app.subscribe<file_sidebar::OpenPath>(
            sidebar,
            [this, link](const gui::Entity<S>&, const file_sidebar::OpenPath& e, gui::App& a) {
                (void)link.update(a, [&] { opener_->open_path(e.path); });
            }));
        subs.push_back(app.subscribe<file_sidebar::PathsMoved>(
            sidebar,
            [this, link](const gui::Entity<S>&, const file_sidebar::PathsMoved& e, gui::App& a) {
                (void)link.update(a, [&] { documents_->follow_renames(e.moves); });
            }));
        // Passes the sidebar's own workspace id instead of the active one, so that a request from
        // a workspace no longer shown can be told apart and open nothing.
        subs.push_back(app.subscribe<file_sidebar::OpenDiff>(
            sidebar,
            [this, link, id](const gui::Entity<S>&, const file_sidebar::OpenDiff& e, gui::App& a) {
                (void)link.update(a, [&] { opener_->open_diff(id, e.request); });
            }));
        subs.push_back(app.observe(
            sidebar, [link](const gui::Entity<S>&, gui::App& a) { (void)link.update(a, [] {}); }));
        kept = add(id, sidebar, std::move(subs));
    }
    const workbench::Tab* active = bench.tab(bench.active_tab);
    std::optional<app_state::Path> shown = active ? active_pane_path(*active) : std::nullopt;
    auto& sidebar = *kept;
    sidebar.update(
        app, [&](file_sidebar::FileSidebar& s, gui::Context<file_sidebar::FileSidebar>&) {
            // Set before the early return below, or the insets would stay stale for as long as the
            // same file is shown.
            s.set_frame(insets);
            // Selected once as it becomes the pane's file: a row the user picks afterwards stays.
            if (shown == s.revealed)
                return;
            // Recorded even if there is no tree or the row cannot be reached, so a file in a
            // collapsed folder is tried once and not on every frame. A pane without a file records
            // none, which is why going from a.txt to a terminal and back selects a.txt again.
            s.revealed = shown;
            if (shown && s.file_tree)
                s.file_tree->update(
                    app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& tc) {
                        if (t.reveal_path(*shown))
                            tc.notify();
                    });
        });
    return gui::view(sidebar);
}

std::optional<gui::Entity<file_sidebar::FileSidebar>> FileSidebars::find(uint32_t workspace) const {
    auto it = slots_.find(workspace);
    if (it == slots_.end())
        return std::nullopt;
    return it->second.sidebar;
}

gui::Entity<file_sidebar::FileSidebar>& FileSidebars::add(
    uint32_t workspace, gui::Entity<file_sidebar::FileSidebar> sidebar,
    std::vector<gui::Subscription> subscriptions) {
    // An id already present keeps its old slot: the sidebar and subscriptions passed in are
    // dropped and the old sidebar is returned. The reference stays valid while other workspaces
    // are added, until this entry is erased.
    auto slot = slots_.emplace(workspace, Slot{std::move(sidebar), std::move(subscriptions)});
    return slot.first->second.sidebar;
}

void FileSidebars::forget_closed(const std::function<bool(uint32_t workspace)>& exists) {
    // Erasing a slot releases the sidebar handle and its subscriptions together.
    std::erase_if(slots_, [&](const auto& entry) { return !exists(entry.first); });
}

void FileSidebars::record_roots(app_state::SessionState& state, const gui::App& app) const {
    for (auto& space : state.workspaces) {
        auto slot = slots_.find(space.id);
        // A workspace whose sidebar was never shown keeps the root already in the state, so saving
        // does not lose it. The same holds below for a sidebar without a tree.
        if (slot == slots_.end())
            continue;
        const auto& tree = app.read(slot->second.sidebar).file_tree;
        if (!tree)
            continue;
        const app_state::Path& root = app.read(*tree).root();
        // With folder /w, a tree at /w clears any earlier saved root and one at /w/src stores
        // /w/src. An empty value makes the next sidebar start at the workspace's folder.
        if (root == space.directory)
            space.file_tree_directory.reset();
        else
            space.file_tree_directory = root;
    }
}

}  // namespace zephrin::app
