/*
 * Opens things in tabs: files, folders, pages, searches, diffs, archive members and simulators.
 * Requests for a file, diff, archive member or project search first look through the workspace's
 * tabs for a pane already showing it, and bring that forward; otherwise a pane group is built and
 * handed to insert_pane_group_tab, the one place where tabs are added. That step also clears the
 * modal, steers the keys to the new pane, tells the tour and saves the session. File requests
 * coming from a pane are resolved in the background before they join the sidebar's path. install
 * has to run before anything else, since the methods work through the pointers it stores.
 */
#include "app/tab_opener.h"

#include <filesystem>

#include "app/file_sidebars.h"
#include "app/modal_layer.h"
#include "app/tab_chrome.h"
#include "app/tour.h"
#include "app/window_services.h"
#include "app/window_settings.h"
#include "document/document.h"
#include "file_sidebar/file_sidebar.h"
#include "gui/window/window.h"
#include "onboarding/tour_callout.h"
#include "project_search/view.h"
#include "settings/settings_global.h"
#include "tab_strip/events.h"

namespace zephrin::app {
namespace {

// The folder a group's active pane shows when it is a file browser.
std::optional<app_state::Path> browsed_folder(const pane_group::PaneGroup& group) {
    // The kind is tested before the state is unpacked because std::get throws when the variant
    // holds another type. The other searches through panes in this file keep the same order.
    const pane_group::PaneItem* item = group.item(group.active_pane());
    if (!item || item->kind() != app_state::PaneKind::Files)
        return std::nullopt;
    auto state = item->saved_state();
    return std::get<app_state::FilesState>(state).folder;
}

// Two folders as paths, a trailing separator aside.
bool same_folder(const app_state::Path& a, const app_state::Path& b) {
    auto trimmed = [](const app_state::Path& p) {
        // A path ending in a separator has an empty filename, so "/a/b/" becomes its parent
        // "/a/b". The root "/" has no filename either, but no relative part, and is kept as it is.
        return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
    };
    return trimmed(a) == trimmed(b);
}

// Paths are the same file when they match component by component ("a//b", "a/./b" and "a/b"
// are one), or when the shown path is the real place of the asked one (a folder reached through
// a link).
bool same_file_path(const app_state::Path& shown, const app_state::Path& asked,
                    const std::optional<app_state::Path>& real) {
    // lexically_normal works on the text alone and never touches the disk. The shown path is not
    // resolved; just the asked one may come with a resolved form, which is empty when resolving
    // failed.
    const app_state::Path normal = shown.lexically_normal();
    return normal == asked.lexically_normal() || (real && normal == *real);
}

// A member path made only of plain names: nothing absolute, no "." or "..".
bool plain_member(const app_state::Path& member) {
    // A trailing separator yields an empty last component, so "docs/" is refused while
    // "docs/a.txt" passes. An empty path has no components and would slip through the loop, hence
    // the test up front.
    if (member.empty() || member.has_root_path())
        return false;
    for (const auto& part : member)
        if (part == "." || part == ".." || part.empty())
            return false;
    return true;
}

}  // namespace

void TabOpener::install(WindowServices& window, ModalLayer& modal, TabChrome& chrome, Tour& tour,
                        FileSidebars& sidebars) {
    // Only addresses are kept, so the five objects must outlive this one, and the calls below
    // dereference them without a null check.
    window_ = &window;
    modal_ = &modal;
    chrome_ = &chrome;
    tour_ = &tour;
    sidebars_ = &sidebars;
}

workbench::Placement TabOpener::new_tab_placement() const {
    // New tabs head the sidebar list; the bar grows to the right.
    return vertical_tabs_shown(window_->app()) ? workbench::Placement::Top
                                               : workbench::Placement::Bottom;
}

app_state::Path TabOpener::current_directory() const {
    // The choice goes from the most specific to the least: the folder being browsed in the active
    // pane, then the active tab's own directory, then the workspace's. With neither a tab nor a
    // workspace the result is an empty path.
    if (const workbench::Tab* t = window_->workbench().tab(window_->workbench().active_tab);
        t && t->pane_group) {
        if (auto folder = browsed_folder(*t->pane_group))
            return *folder;
        return t->pane_group->directory();
    }
    const workbench::Workspace* space =
        window_->workbench().workspace(window_->workbench().active_workspace);
    return space ? space->directory : app_state::Path();
}

uint32_t TabOpener::insert_pane_group_tab(std::unique_ptr<pane_group::PaneGroup> group,
                                          std::optional<uint32_t> workspace,
                                          workbench::Preview preview) {
    // Ownership of the group passes to the workbench here. A caller that still needs the group
    // must take a reference before the call, as open_sidebar_file does.
    uint32_t id =
        window_->workbench().insert_tab(workspace, std::move(group), preview, new_tab_placement());
    chrome_->finish_rename(tab_strip::RenameEnd::Commit);
    modal_->show(modal::None{});
    if (vertical_tabs_shown(window_->app()))
        chrome_->reveal(id);
    // This asks for the keys to go to the pane. Callers that want them to stay in the file tree
    // set the flag back to false, and have to do so after this function returns.
    window_->keys_next().pane = true;
    tour_->tab_opened();
    window_->save_session();
    return id;
}

void TabOpener::open_in_new_tab(app_state::PaneItemState item, app_state::Path directory) {
    if (window_->quitting())
        return;
    auto group = std::make_unique<pane_group::PaneGroup>(
        pane_group::PaneGroup::new_single(std::move(directory), std::move(item)));
    insert_pane_group_tab(std::move(group), window_->workbench().active_workspace,
                          workbench::Preview::No);
}

void TabOpener::open_file_browser(app_state::Path folder) {
    // The new tab takes the folder of the tab it was asked from (the workspace's without one).
    const workbench::Tab* t = window_->workbench().tab(window_->workbench().active_tab);
    // Unlike current_directory, this passes over the browsed folder. With a tab whose directory is
    // /a and whose pane browses /a/b, the new tab gets /a.
    app_state::Path directory = t && t->pane_group
                                    ? t->pane_group->directory()
                                    : window_->workbench().active_workspace_record().directory;
    open_in_new_tab(app_state::FilesState{std::move(folder)}, std::move(directory));
}

void TabOpener::open_browser_page(std::string address) {
    // The page is expressed as saved state with a single tab holding the address, so it opens
    // through the same route as the other pane states.
    app_state::BrowserState page{{app_state::SavedTab{std::move(address), {}}}, 0};
    open_in_new_tab(std::move(page), current_directory());
}

void TabOpener::search_project() {
    // Over the palette or the chat history the search comes up in their place.
    if (window_->quitting() || !(modal_->slot().empty() || modal_->slot().is<modal::Palette>() ||
                                 modal_->slot().is<modal::History>()))
        return;
    const workbench::Workspace& space = window_->workbench().active_workspace_record();
    // One project search per workspace: an open one is brought back and aimed at the folder.
    for (auto& tab : window_->workbench().tabs) {
        if (tab.workspace != space.id || !tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            pane_group::PaneItem* item = tab.pane_group->item(pane);
            if (!item || item->kind() != app_state::PaneKind::Search)
                continue;
            // The saved state supplies both the root to compare and the query to carry over,
            // whether or not the pane has a live view.
            auto state = std::get<app_state::SearchState>(item->saved_state());
            const bool elsewhere = !same_folder(state.root, space.directory);
            // A live view is told to search again, with a new root only when the folder differs. A
            // pane without one has its stored state replaced, keeping the query; if its folder
            // already matches, there is nothing to change.
            if (item->live())
                project_search::view::search_again(
                    *item->live(),
                    elsewhere ? std::optional<app_state::Path>(space.directory) : std::nullopt,
                    window_->app());
            else if (elsewhere)
                tab.pane_group->set_pane_item(pane, pane_group::PaneItem(app_state::SearchState{
                                                        space.directory, state.query}));
            // The pane is chosen inside its group before the tab comes forward, so the tab shows
            // the search and not whichever pane was active in it last.
            tab.pane_group->activate_pane(pane);
            window_->activate_tab(tab.id);
            return;
        }
    }
    open_in_new_tab(app_state::SearchState{space.directory, {}}, space.directory);
}

void TabOpener::open_simulator(const app_state::SimulatorDevice& device) {
    if (window_->quitting())
        return;
    open_in_new_tab(device, current_directory());
    window_->save_session();
}

void TabOpener::new_tab(std::optional<pane_group::NewPaneKind> kind) {
    // Inserting a tab empties the modal slot, so without this test a new tab would dismiss the
    // terms, close or onboarding modal while it is up.
    if (window_->quitting() || modal_->slot().is<modal::Terms>() ||
        modal_->slot().is<modal::Close>() || modal_->slot().is<modal::Onboarding>())
        return;
    // An explicit kind overrides the one from the settings, but the font comes from the settings
    // in both cases.
    auto [setting, font] = new_pane_choice(window_->app());
    app_state::Path dir = window_->workbench().active_workspace_record().directory;
    auto group = std::make_unique<pane_group::PaneGroup>(
        pane_group::PaneGroup::new_with_content(dir, kind.value_or(setting), font));
    // The tour goes on in the chat it asked for.
    if (tour_->waits_for_tab())
        if (pane_group::PaneItem* item = group->item(1))
            item->continue_tour(onboarding::kTourModelStep);
    // The tour step has to be set on the item before this call, which moves the group away and
    // then reports the opened tab to the tour.
    insert_pane_group_tab(std::move(group), window_->workbench().active_workspace,
                          workbench::Preview::No);
}

void TabOpener::open_initial_tab() {
    // While the tour waits for a tab the kind is forced to a chat, whatever the settings say;
    // otherwise the empty value lets new_tab use the configured kind.
    new_tab(tour_->waits_for_tab() ? std::optional(pane_group::NewPaneKind::Chat) : std::nullopt);
}

void TabOpener::open_sidebar_file(uint32_t workspace, const app_state::Path& path, bool preview,
                                  std::optional<pane_group::TextPosition> at) {
    // A request for a workspace that is no longer the active one is dropped, so the window does
    // not jump back to it.
    if (window_->quitting() || workspace != window_->workbench().active_workspace)
        return;
    gui::Window* window = window_->main_window();
    std::optional<gui::Entity<file_sidebar::FileSidebar>> sidebar = sidebars_->find(workspace);
    // Focus is read before any tab is activated or inserted, since either may move it. A true
    // value also implies that both window and sidebar exist, which the dereferences further down
    // rely on.
    const bool tree_had_focus =
        window && sidebar && window_->app().read(*sidebar).tree_focused(*window, window_->app());
    // Without a settings global previews count as enabled; the short circuit also keeps
    // current_config from being called then. A caller's wish for a preview holds only if this is
    // true.
    const bool previews = !window_->app().has_global<settings::Settings>() ||
                          settings::current_config(window_->app()).enable_preview_tabs;
    preview = preview && previews;
    // A document open already in this workspace comes to the front instead of a second one.
    std::error_code canonical_error;
    // canonical follows links on disk and fails for a path that does not exist. The value is then
    // cleared, and same_file_path compares by spelling alone.
    std::optional<app_state::Path> real = std::filesystem::canonical(path, canonical_error);
    if (canonical_error)
        real.reset();
    for (auto& tab : window_->workbench().tabs) {
        if (tab.workspace != workspace || !tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            const pane_group::PaneItem* item = tab.pane_group->item(pane);
            if (!item || item->kind() != app_state::PaneKind::Document)
                continue;
            // A document pane may have no path, and such a pane never matches.
            const auto shown = std::get<app_state::DocumentState>(item->saved_state()).path;
            if (!shown || !same_file_path(*shown, path, real))
                continue;
            tab.pane_group->activate_pane(pane);
            if (at && item->document())
                item->document()->reveal(*at);
            // Opening for good turns a preview or stale tab into a lasting one. For example, a
            // first request with preview true makes a preview tab, and a second one for the same
            // file with preview false finds it here and keeps it. A preview request leaves the
            // tab's state alone.
            if (!preview && (tab.preview || tab.stale)) {
                tab.preview = false;
                window_->workbench().mark_used(tab.id);
            }
            window_->activate_tab(tab.id);
            window_->save_session();
            if (tree_had_focus)
                window_->app().read(*sidebar).focus(*window, window_->app());
            return;
        }
    }
    const workbench::Tab* from = window_->workbench().tab(window_->workbench().active_tab);
    app_state::Path directory = from && from->pane_group
                                    ? from->pane_group->directory()
                                    : window_->workbench().active_workspace_record().directory;
    auto group = std::make_unique<pane_group::PaneGroup>(pane_group::PaneGroup::new_single(
        directory, app_state::DocumentState{directory, path, std::nullopt}));
    // The reference is taken before the pointer is moved. Moving a unique_ptr hands over ownership
    // but leaves the group at its address, so the reference still works after the insert.
    pane_group::PaneGroup& opened = *group;
    insert_pane_group_tab(std::move(group), workspace,
                          preview ? workbench::Preview::Yes : workbench::Preview::No);
    if (at && window) {
        // The document is made now rather than at the next frame, so the place waits in it
        // while its text is read.
        opened.attach_contents(*window, window_->app());
        if (const pane_group::PaneItem* item = opened.item(opened.active_pane());
            item && item->document())
            item->document()->reveal(*at);
    }
    if (tree_had_focus) {
        // Browsing the tree goes on: the keys stay there.
        window_->keys_next().pane = false;
        window_->app().read(*sidebar).focus(*window, window_->app());
    }
}

void TabOpener::open_path(const app_state::Path& path) {
    if (window_->quitting())
        return;
    std::error_code ec;
    // The error_code form returns false instead of throwing, so a path that cannot be examined is
    // treated as a file.
    if (std::filesystem::is_directory(path, ec)) {
        open_file_browser(path);
        return;
    }
    // A file goes where the sidebar's files go: to its open document when there is one (a tab
    // restored and not shown yet included), else to a new tab.
    std::error_code canonical_error;
    app_state::Path canonical = std::filesystem::canonical(path, canonical_error);
    // When resolving fails the path is passed on as it was given. Preview is false, so a file
    // opened this way gets a lasting tab, and an existing preview of it becomes one.
    open_sidebar_file(window_->workbench().active_workspace, canonical_error ? path : canonical,
                      false, std::nullopt);
}

void TabOpener::open_diff(uint32_t workspace, const app_state::DiffRequest& request) {
    if (window_->quitting() || workspace != window_->workbench().active_workspace)
        return;
    // The diff shown already in this workspace comes to the front.
    for (auto& tab : window_->workbench().tabs) {
        if (tab.workspace != workspace || !tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            const pane_group::PaneItem* item = tab.pane_group->item(pane);
            if (!item || item->kind() != app_state::PaneKind::GitDiff)
                continue;
            // The whole request is compared, so a diff that differs in any compared part gets its
            // own tab.
            if (std::get<app_state::DiffRequest>(item->saved_state()) != request)
                continue;
            show_tab_pane({tab.id, pane});
            return;
        }
    }
    // The caller has no say in previewing here: the setting alone decides, and counts as on when
    // there are no settings.
    const bool preview = !window_->app().has_global<settings::Settings>() ||
                         settings::current_config(window_->app()).enable_preview_tabs;
    auto group = std::make_unique<pane_group::PaneGroup>(pane_group::PaneGroup::new_single(
        window_->workbench().active_workspace_record().directory, request));
    insert_pane_group_tab(std::move(group), workspace,
                          preview ? workbench::Preview::Yes : workbench::Preview::No);
}

void TabOpener::open_file_from_pane(uint32_t tab, std::string path, bool preview,
                                    std::optional<pane_group::TextPosition> at) {
    workbench::Tab* t = window_->workbench().tab(tab);
    if (!t || !t->pane_group)
        return;
    // Activating the tab first matters for the test below, which drops requests from a tab that is
    // not the active one. A request from a popped out pane would otherwise be lost whenever
    // another tab is in front.
    if (!t->pane_group->popped_out.empty()) {
        // The request came from the pane's own window: the file shows in the main one.
        window_->activate_tab(tab);
        if (gui::Window* window = window_->main_window())
            window->activate();
    }
    if (window_->workbench().active_tab != tab)
        return;
    open_file(tab, std::move(path), preview, at);
}

void TabOpener::open_file(uint32_t tab, std::string path, bool preview,
                          std::optional<pane_group::TextPosition> at) {
    if (!window_->workbench().tab(tab))
        return;
    // The workspace is noted at the time of the request, so that a switch made while the path is
    // being resolved can be noticed afterwards.
    const uint32_t workspace = window_->workbench().active_workspace;
    // Replacing the pending request drops it: only the latest one opens.
    pending_open_ = window_->app().foreground_executor().spawn(
        [](TabOpener& self, WindowLink link, gui::App& app, std::string path, uint32_t tab,
           uint32_t workspace, bool preview,
           std::optional<pane_group::TextPosition> at) -> gui::Task<void> {
            // Resolving a path may block on a slow disk, so it runs off the foreground. The task
            // owns a copy of the path and touches no window state.
            gui::Task<std::optional<app_state::Path>> resolving =
                app.background_spawn([path]() -> std::optional<app_state::Path> {
                    std::error_code ec;
                    auto canonical = std::filesystem::canonical(path, ec);
                    if (ec)
                        return std::nullopt;
                    return canonical;
                });
            std::optional<app_state::Path> resolved = co_await resolving;
            (void)link.update_if(app, [&] {
                // The task is still running here; dropping its handle only forgets it.
                self.pending_open_.reset();
                // Time has passed since the request, so its conditions are checked again: nothing
                // opens if the path did not resolve, the workspace has changed or the asking tab
                // was closed.
                const workbench::Workbench& bench = self.window_->workbench();
                if (!resolved || bench.active_workspace != workspace || !bench.tab(tab))
                    return false;
                std::error_code ec;
                if (std::filesystem::is_directory(*resolved, ec))
                    self.open_file_browser(*resolved);
                else
                    self.open_sidebar_file(workspace, *resolved, preview, at);
                return true;
            });
        }(*this, window_->link(), window_->app(), std::move(path), tab, workspace, preview, at));
}

void TabOpener::open_archive_member(uint32_t tab,
                                    const pane_group::pane_signal::OpenArchiveMember& request) {
    if (window_->quitting() || !window_->workbench().tab(tab))
        return;
    // The archive must be an absolute path and the member a plain relative one: "docs/a.txt" is
    // accepted, "../a.txt" and "/a.txt" are ignored.
    if (request.archive.empty() || !request.archive.is_absolute() || !plain_member(request.member))
        return;
    const bool previews = !window_->app().has_global<settings::Settings>() ||
                          settings::current_config(window_->app()).enable_preview_tabs;
    const bool preview = request.preview && previews;
    gui::Window* window = window_->main_window();
    const uint32_t workspace = window_->workbench().active_workspace;
    std::optional<gui::Entity<file_sidebar::FileSidebar>> sidebar = sidebars_->find(workspace);
    const bool tree_had_focus =
        window && sidebar && window_->app().read(*sidebar).tree_focused(*window, window_->app());
    // This pair identifies the pane to look for. Neither part is normalised or resolved, so two
    // spellings of one archive count as different.
    const app_state::Member wanted{request.archive, request.member};
    // A flag is used instead of an early return because both outcomes, found and newly opened,
    // must reach the focus step at the end. The inner break leaves only the pane loop, hence the
    // second test after it.
    bool found = false;
    for (auto& other : window_->workbench().tabs) {
        if (other.workspace != workspace || !other.pane_group)
            continue;
        for (uint32_t pane : other.pane_group->panes_in_layout()) {
            const pane_group::PaneItem* item = other.pane_group->item(pane);
            if (!item || item->kind() != app_state::PaneKind::Archived ||
                std::get<app_state::Member>(item->saved_state()) != wanted)
                continue;
            if (!preview && (other.preview || other.stale)) {
                other.preview = false;
                window_->workbench().mark_used(other.id);
                window_->save_session();
            }
            show_tab_pane({other.id, pane});
            found = true;
            break;
        }
        if (found)
            break;
    }
    if (!found) {
        const app_state::Path directory = window_->workbench().tab(tab)->pane_group->directory();
        auto group = std::make_unique<pane_group::PaneGroup>(
            pane_group::PaneGroup::new_single(directory, wanted));
        insert_pane_group_tab(std::move(group), workspace,
                              preview ? workbench::Preview::Yes : workbench::Preview::No);
    }
    // This comes last because the insert asks for the keys to go to the pane; done earlier, the
    // request would be overwritten and the tree would lose them.
    if (tree_had_focus) {
        window_->keys_next().pane = false;
        window_->app().read(*sidebar).focus(*window, window_->app());
    }
}

// The pair is the tab id followed by the pane id. An unknown tab, or one without a pane group,
// leaves everything unchanged.
void TabOpener::show_tab_pane(std::pair<uint32_t, uint32_t> at) {
    workbench::Tab* t = window_->workbench().tab(at.first);
    if (!t || !t->pane_group)
        return;
    t->pane_group->select_pane(at.second, window_->app().now());
    window_->workbench().mark_used(at.first);
    window_->workbench().activate_tab(at.first);
}

}  // namespace zephrin::app
