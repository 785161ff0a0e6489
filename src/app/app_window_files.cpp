// The file sidebars of the main window: one per workspace, made the first time that workspace
// shows the panel and kept until the workspace closes, each following the file of the active
// pane; and what the window does with their requests.

#include <algorithm>

#include "app/app_window.h"
#include "app/save_flow.h"
#include "app/window_parts.h"
#include "app/window_settings.h"
#include "archived_file/archived_file.h"
#include "document/document.h"
#include "file_sidebar/file_sidebar.h"
#include "git_panel/git_panel.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::app {

// Turns what happens in the workspaces' sidebars into tabs, and tells the sidebars which file is
// in view. Drawing creates a missing sidebar, subscribes to its events and hands it the active
// pane's path. Requests for files and diffs first search the workspace for a pane already showing
// the target and only then insert a tab; once quitting has begun they are ignored. Renames go the
// other way, through all tabs of all workspaces, changing live views in place and replacing the
// saved records of panes without one. Sidebars are looked up by workspace id, and the session
// snapshot takes their roots from the same store.
std::optional<gui::Entity<file_sidebar::FileSidebar>> AppWindow::file_sidebar(
    uint32_t workspace) const {
    return parts_->file_sidebars.find(workspace);
}

// Empty when there is no group or item, for a document without a file name, and for pane kinds
// other than documents and archive members.
std::optional<app_state::Path> AppWindow::active_pane_path(const workbench::Tab& tab) {
    if (!tab.pane_group)
        return std::nullopt;
    const pane_group::PaneItem* item = tab.pane_group->item(tab.pane_group->active_pane());
    if (!item)
        return std::nullopt;
    if (item->kind() == app_state::PaneKind::Document)
        return std::get<app_state::DocumentState>(item->saved_state()).path;
    if (item->kind() == app_state::PaneKind::Archived) {
        auto member = std::get<app_state::Member>(item->saved_state());
        // Joined into one path that runs through the archive: "/a/b.zip" and "docs/x.txt" give
        // "/a/b.zip/docs/x.txt".
        return member.archive / member.path;
    }
    return std::nullopt;
}

void AppWindow::forget_closed_sidebars() {
    // The callback answers whether a workspace still exists, so this has to run after the
    // workbench has removed the closed one.
    parts_->file_sidebars.forget_closed(
        [&](uint32_t id) { return workbench_.workspace(id) != nullptr; });
}

// The sidebar's Git tab: a git panel over the sidebar's folder, whose changes open their diffs in
// the active workspace.
void AppWindow::install_git_tab_provider(gui::Context<AppWindow>& cx) {
    // The provider ends up in an app global, and a weak handle keeps that global from owning the
    // window.
    auto self = cx.weak_entity();
    file_sidebar::GitTabProvider provider;
    provider.make = [self](const app_state::Path& folder, gui::Window& window,
                           gui::App& app) -> std::optional<file_sidebar::GitTabContent> {
        auto panel =
            app.new_entity<git_panel::GitPanel>([&](gui::Context<git_panel::GitPanel>& gc) {
                return git_panel::GitPanel(folder, window, gc);
            });
        // The subscription has to outlive this function. Held by a shared pointer, it is captured
        // by the render callback below and lives as long as the content does.
        auto opens = std::make_shared<gui::Subscription>(app.subscribe<git_panel::OpenDiff>(
            panel, [self](const gui::Entity<git_panel::GitPanel>&, const git_panel::OpenDiff& e,
                          gui::App& a) {
                (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                    // The workspace is looked up at the time of the click, so open_diff's check
                    // for the active workspace holds here.
                    w.open_diff(w.workbench_.active_workspace_record().id, e.request);
                    c.notify();
                });
            }));
        file_sidebar::GitTabContent content;
        content.id = panel.id().as_u64();
        content.render = [panel, opens](gui::Window&, gui::App&) {
            return gui::AnyElement(gui::view(panel));
        };
        // The keys go to the panel's list of changes, whose handle is read at the moment of
        // focusing.
        content.focus = [panel](gui::Window& w, gui::App& a) {
            w.focus(a.read(a.read(panel).changes()).focus_handle);
        };
        return content;
    };
    cx.app().set_global(std::move(provider));
}

std::optional<gui::AnyElement> AppWindow::render_file_sidebar(const chrome::ChromeInsets& insets,
                                                              gui::Window&,
                                                              gui::Context<AppWindow>& cx) {
    const workbench::Workspace* space = &workbench_.active_workspace_record();
    const uint32_t id = space->id;
    std::optional<gui::Entity<file_sidebar::FileSidebar>> kept = parts_->file_sidebars.find(id);
    // Set before the first sidebar is made, and only if no provider is there yet, so later draws
    // do not replace it.
    if (!cx.app().has_global<file_sidebar::GitTabProvider>())
        install_git_tab_provider(cx);
    if (!kept) {
        // A workspace's own tree folder wins; without one the sidebar starts at the workspace's
        // directory.
        auto sidebar = cx.app().new_entity<file_sidebar::FileSidebar>(
            file_sidebar::FileSidebar(space->file_tree_directory.value_or(space->directory)));
        // Collected here and handed over together with the sidebar, so the handlers last beyond
        // this draw.
        std::vector<gui::Subscription> subs;
        using S = file_sidebar::FileSidebar;
        subs.push_back(cx.subscribe<file_sidebar::RootChanged>(
            sidebar, [](AppWindow& w, const gui::Entity<S>&, const file_sidebar::RootChanged&,
                        gui::Context<AppWindow>& c) {
                w.save_session();
                c.notify();
            }));
        // The id is bound when the sidebar is made. A request arriving after the user switched
        // workspaces therefore fails the check in on_sidebar_open_file instead of opening a tab in
        // the wrong place.
        subs.push_back(cx.subscribe<file_sidebar::OpenFile>(
            sidebar, [id](AppWindow& w, const gui::Entity<S>&, const file_sidebar::OpenFile& e,
                          gui::Context<AppWindow>& c) {
                w.on_sidebar_open_file(id, e.path, e.preview);
                c.notify();
            }));
        // Goes in by way of the active tab, whose directory a new tab for the member takes over.
        subs.push_back(cx.subscribe<file_sidebar::OpenArchivedMember>(
            sidebar, [](AppWindow& w, const gui::Entity<S>&,
                        const file_sidebar::OpenArchivedMember& e, gui::Context<AppWindow>& c) {
                w.open_archive_member(w.workbench_.active_tab,
                                      {e.location.archive, e.location.member, e.preview});
                c.notify();
            }));
        subs.push_back(cx.subscribe<file_sidebar::OpenPath>(
            sidebar, [](AppWindow& w, const gui::Entity<S>&, const file_sidebar::OpenPath& e,
                        gui::Context<AppWindow>& c) {
                w.open_path(e.path);
                c.notify();
            }));
        subs.push_back(cx.subscribe<file_sidebar::PathsMoved>(
            sidebar, [](AppWindow& w, const gui::Entity<S>&, const file_sidebar::PathsMoved& e,
                        gui::Context<AppWindow>& c) {
                w.documents_follow_renames(e.moves);
                c.notify();
            }));
        subs.push_back(cx.subscribe<file_sidebar::OpenDiff>(
            sidebar, [id](AppWindow& w, const gui::Entity<S>&, const file_sidebar::OpenDiff& e,
                          gui::Context<AppWindow>& c) {
                w.open_diff(id, e.request);
                c.notify();
            }));
        // The window draws the sidebar as part of itself, so a change notified by the sidebar also
        // redraws the window.
        subs.push_back(cx.observe(sidebar, [](AppWindow&, const gui::Entity<S>&,
                                              gui::Context<AppWindow>& c) { c.notify(); }));
        kept = parts_->file_sidebars.add(id, sidebar, std::move(subs));
    }
    const workbench::Tab* active = workbench_.tab(workbench_.active_tab);
    std::optional<app_state::Path> shown = active ? active_pane_path(*active) : std::nullopt;
    auto& sidebar = *kept;
    sidebar.update(
        cx.app(), [&](file_sidebar::FileSidebar& s, gui::Context<file_sidebar::FileSidebar>&) {
            // Set before the early return below, so new insets arrive even when the shown file is
            // the same.
            s.set_frame(insets);
            // Selected once as it becomes the pane's file: a row the user picks afterwards stays.
            if (shown == s.revealed)
                return;
            // Recorded even when there is no tree or nothing to show. Going from a.txt to a
            // terminal and back stores a.txt, empty, a.txt, so the return to the file reveals it
            // again, while repeated draws of one pane do not.
            s.revealed = shown;
            if (shown && s.file_tree)
                s.file_tree->update(
                    cx.app(), [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& tc) {
                        // The tree is notified only when reveal_path returns true; the draws in
                        // between cost no further redraw.
                        if (t.reveal_path(*shown))
                            tc.notify();
                    });
        });
    return gui::view(sidebar);
}

app_state::SessionState AppWindow::session_snapshot() const {
    app_state::SessionState state = workbench_.session_state(geometry_);
    // The sidebars' roots live outside the workbench, so they are written into its state as a
    // second step.
    parts_->file_sidebars.record_roots(state, *app_);
    return state;
}

namespace {

// Paths are the same file when they match component by component ("a//b", "a/./b" and "a/b"
// are one), or when the shown path is the real place of the asked one (a folder reached through
// a link).
bool same_file_path(const app_state::Path& shown, const app_state::Path& asked,
                    const std::optional<app_state::Path>& real) {
    const app_state::Path normal = shown.lexically_normal();
    return normal == asked.lexically_normal() || (real && normal == *real);
}

}  // namespace

// Brings the file's open document forward or opens a new tab for it, at a given place in the text
// if there is one. A request for a workspace that is not active is dropped.
void AppWindow::on_sidebar_open_file(uint32_t workspace, const app_state::Path& path, bool preview,
                                     std::optional<pane_group::TextPosition> at) {
    if (quitting_ || workspace != workbench_.active_workspace)
        return;
    gui::Window* window = main_window();
    std::optional<gui::Entity<file_sidebar::FileSidebar>> sidebar = file_sidebar(workspace);
    // Asked before any tab is activated or inserted, since that can move the keys; both ways out
    // below give the focus back to the tree.
    const bool tree_had_focus =
        window && sidebar && app_->read(*sidebar).tree_focused(*window, *app_);
    // With no settings installed, preview tabs count as enabled. A preview opens only if both the
    // caller and the setting want one.
    const bool previews = !app_->has_global<settings::Settings>() ||
                          settings::current_config(*app_).enable_preview_tabs;
    preview = preview && previews;
    // A document open already in this workspace comes to the front instead of a second one.
    std::error_code canonical_error;
    // Resolved once, before the search, so the disk is not asked again for each pane. It fails for
    // a file that does not exist, and then only the lexical comparison is left. With /link
    // pointing to /data, asking for /link/x.txt finds an open /data/x.txt.
    std::optional<app_state::Path> real = std::filesystem::canonical(path, canonical_error);
    if (canonical_error)
        real.reset();
    for (auto& tab : workbench_.tabs) {
        if (tab.workspace != workspace || !tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            const pane_group::PaneItem* item = tab.pane_group->item(pane);
            if (!item || item->kind() != app_state::PaneKind::Document)
                continue;
            // Read from the saved state, so documents whose view is not made yet are found too.
            // One without a file name has no path and is passed over.
            const auto shown = std::get<app_state::DocumentState>(item->saved_state()).path;
            if (!shown || !same_file_path(*shown, path, real))
                continue;
            tab.pane_group->activate_pane(pane);
            if (at && item->document())
                item->document()->reveal(*at);
            // Opening for good turns a preview tab into a lasting one and puts a stale tab back in
            // use. A preview request leaves the tab as it is.
            if (!preview && (tab.preview || tab.stale)) {
                tab.preview = false;
                workbench_.mark_used(tab.id);
            }
            activate_tab(tab.id);
            save_session();
            if (tree_had_focus)
                app_->read(*sidebar).focus(*window, *app_);
            return;
        }
    }
    // A new tab starts in the active tab's directory, or in the workspace's when no tab with panes
    // is active.
    const workbench::Tab* from = workbench_.tab(workbench_.active_tab);
    app_state::Path directory = from && from->pane_group
                                    ? from->pane_group->directory()
                                    : workbench_.active_workspace_record().directory;
    auto group = std::make_unique<pane_group::PaneGroup>(pane_group::PaneGroup::new_single(
        directory, app_state::DocumentState{directory, path, std::nullopt}));
    // Taken before the move, which leaves the pointer null. Moving the pointer does not move the
    // group, so the reference still names it once the tab owns it.
    pane_group::PaneGroup& opened = *group;
    insert_pane_group_tab(std::move(group), workspace,
                          preview ? workbench::Preview::Yes : workbench::Preview::No);
    if (at && window) {
        // The document is made now rather than at the next frame, so the place waits in it
        // while its text is read.
        opened.attach_contents(*window, *app_);
        // Looked up again after attach_contents, because the item has a document to ask only once
        // its view is made.
        if (const pane_group::PaneItem* item = opened.item(opened.active_pane());
            item && item->document())
            item->document()->reveal(*at);
    }
    if (tree_had_focus) {
        // Browsing the tree goes on: the keys stay there.
        keys_next_.pane = false;
        app_->read(*sidebar).focus(*window, *app_);
    }
}

void AppWindow::open_path(const app_state::Path& path) {
    if (quitting_)
        return;
    std::error_code ec;
    // The error code keeps this from throwing. A path that is missing or cannot be read counts as
    // not a directory and goes on as a file.
    if (std::filesystem::is_directory(path, ec)) {
        open_file_browser(path);
        return;
    }
    // A file goes where the sidebar's files go: to its open document when there is one (a tab
    // restored and not shown yet included), else to a new tab.
    std::error_code canonical_error;
    app_state::Path canonical = std::filesystem::canonical(path, canonical_error);
    // A path that cannot be resolved is passed on as given. Files opened this way are never
    // previews.
    on_sidebar_open_file(workbench_.active_workspace, canonical_error ? path : canonical, false,
                         std::nullopt);
}

namespace {

// A ZIP member's pane follows its ZIP (or a folder above it) to where it moved: the live view
// reads the member from the new place, a record waiting for its view is rewritten.
template <typename Moved>
bool archived_follows_rename(pane_group::PaneItem& item, uint32_t pane,
                             pane_group::PaneGroup& group, const Moved& moved, gui::App& app) {
    // Null both when the pane has no view and when its view is of another type; the check further
    // down tells the two apart.
    if (const auto* live =
            item.live() ? item.live()->view_as<archived_file::ArchivedPane>() : nullptr) {
        auto next = moved(app.read(live->file()).member().archive);
        if (!next)
            return false;
        live->file().update(
            app, [&](archived_file::ArchivedFile& f, gui::Context<archived_file::ArchivedFile>& c) {
                f.follow_rename(std::move(*next), c);
            });
        return true;
    }
    // A live view of some other type is left alone, since replacing its record would throw the
    // view away.
    if (item.live())
        return false;
    auto state = std::get<app_state::Member>(item.saved_state());
    auto next = moved(state.archive);
    if (!next)
        return false;
    // Only the archive's place changes, the member's path inside it stays: moving /a/x.zip to
    // /b/x.zip keeps "docs/r.txt".
    state.archive = std::move(*next);
    // Replaces the pane's item in the group, so the item reference must not be used after this
    // call.
    group.set_pane_item(pane, pane_group::PaneItem(std::move(state)));
    return true;
}

}  // namespace

void AppWindow::documents_follow_renames(
    const std::vector<std::pair<app_state::Path, app_state::Path>>& moves) {
    // Where a moved path now lives: itself moved, or inside a moved folder.
    auto moved = [&](const app_state::Path& path) -> std::optional<app_state::Path> {
        // The first matching pair decides, and a path is moved at most once per call.
        for (const auto& [from, to] : moves) {
            if (path == from)
                return to;
            // Compared by whole components. With /w/src moved to /w/lib, /w/src/a.cpp leaves
            // "a.cpp" and becomes /w/lib/a.cpp. /w/src2/a.cpp gives "../src2/a.cpp" and stays,
            // though its name begins alike. Paths with no relation give an empty result and stay
            // too.
            auto rest = path.lexically_relative(from);
            if (!rest.empty() && *rest.begin() != "..")
                return to / rest;
        }
        return std::nullopt;
    };
    bool changed = false;
    for (auto& tab : workbench_.tabs) {
        if (!tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            pane_group::PaneItem* item = tab.pane_group->item(pane);
            if (item && item->kind() == app_state::PaneKind::Archived) {
                // The compound assignment always makes the call; a short-circuiting "or" would
                // stop moving panes after the first change.
                changed |= archived_follows_rename(*item, pane, *tab.pane_group, moved, *app_);
                continue;
            }
            if (!item || item->kind() != app_state::PaneKind::Document)
                continue;
            if (auto live = live_document(workbench_, tab.id, pane)) {
                // An unnamed document has no path and nothing to follow. For a live one the
                // document itself is asked, not the saved record.
                auto path = app_->read(*live).path();
                auto next = path ? moved(*path) : std::nullopt;
                if (!next)
                    continue;
                live->update(*app_,
                             [&](document::Document& d, gui::Context<document::Document>& c) {
                                 d.follow_rename(std::move(*next), c);
                             });
                changed = true;
                continue;
            }
            // There is a view, but live_document found no document for it, so the record is not
            // rewritten underneath it.
            if (item->live())
                continue;
            // A record waiting for its view is moved here.
            auto state = std::get<app_state::DocumentState>(item->saved_state());
            if (!state.path)
                continue;
            auto next = moved(*state.path);
            if (!next)
                continue;
            state.path = std::move(*next);
            // The old item is replaced here, so neither it nor the moved-from state may be read
            // afterwards.
            tab.pane_group->set_pane_item(pane, pane_group::PaneItem(std::move(state)));
            changed = true;
        }
    }
    // One save covers the whole batch, and none happens when no open pane was touched by the
    // moves.
    if (changed)
        save_session();
}

// Both sources of diffs end here, the sidebar's own event and its Git tab. Like files, a diff for
// a workspace that is not active is dropped.
void AppWindow::open_diff(uint32_t workspace, const app_state::DiffRequest& request) {
    if (quitting_ || workspace != workbench_.active_workspace)
        return;
    // The diff shown already in this workspace comes to the front.
    for (auto& tab : workbench_.tabs) {
        if (tab.workspace != workspace || !tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            const pane_group::PaneItem* item = tab.pane_group->item(pane);
            if (!item || item->kind() != app_state::PaneKind::GitDiff)
                continue;
            // The whole request has to be equal; a diff that differs in any compared part gets a
            // tab of its own.
            if (std::get<app_state::DiffRequest>(item->saved_state()) != request)
                continue;
            show_tab_pane({tab.id, pane});
            return;
        }
    }
    // The request carries no wish for a preview, so the setting alone decides, and without
    // settings it is one.
    const bool preview = !app_->has_global<settings::Settings>() ||
                         settings::current_config(*app_).enable_preview_tabs;
    auto group = std::make_unique<pane_group::PaneGroup>(
        pane_group::PaneGroup::new_single(workbench_.active_workspace_record().directory, request));
    insert_pane_group_tab(std::move(group), workspace,
                          preview ? workbench::Preview::Yes : workbench::Preview::No);
}

}  // namespace zephrin::app
