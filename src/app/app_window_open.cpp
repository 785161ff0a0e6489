// Opening things in the main window: where a new tab goes, the folder new content starts in,
// file browsers, web pages and the project search in tabs of their own, and the overlays the
// window's actions open (the palette in its modes and the chat history).

#include "app/app_window.h"
#include "app/command_list.h"
#include "app/view_slot.h"
#include "app/window_parts.h"
#include "app/window_settings.h"
#include "app/workspace_switcher.h"
#include "chat/resume/thread_picker.h"
#include "commands/command_table.h"
#include "gui/window/window.h"
#include "path_search/view.h"
#include "project_search/view.h"
#include "settings/settings_global.h"
#include "simulator_view/simulator_pane.h"
#include "simulator_view/simulator_picker.h"

namespace zephrin::app {
namespace {

// The folder a group's active pane shows when it is a file browser.
std::optional<app_state::Path> browsed_folder(const pane_group::PaneGroup& group) {
    const pane_group::PaneItem* item = group.item(group.active_pane());
    if (!item || item->kind() != app_state::PaneKind::Files)
        return std::nullopt;
    auto state = item->saved_state();
    return std::get<app_state::FilesState>(state).folder;
}

// Two folders as paths, a trailing separator aside.
bool same_folder(const app_state::Path& a, const app_state::Path& b) {
    auto trimmed = [](const app_state::Path& p) {
        return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
    };
    return trimmed(a) == trimmed(b);
}

}  // namespace

void AppWindow::dismiss_tab_popups() {
    close_pane_menu();
    if (workbench::Tab* t = workbench_.tab(workbench_.active_tab); t && t->pane_group)
        t->pane_group->dismiss_transients();
}

workbench::Placement AppWindow::new_tab_placement() const {
    // New tabs head the sidebar list; the bar grows to the right.
    return vertical_tabs_shown(*app_) ? workbench::Placement::Top : workbench::Placement::Bottom;
}

app_state::Path AppWindow::current_directory() const {
    if (const workbench::Tab* t = workbench_.tab(workbench_.active_tab); t && t->pane_group) {
        if (auto folder = browsed_folder(*t->pane_group))
            return *folder;
        return t->pane_group->directory();
    }
    const workbench::Workspace* space = workbench_.workspace(workbench_.active_workspace);
    return space ? space->directory : app_state::Path();
}

uint32_t AppWindow::insert_pane_group_tab(std::unique_ptr<pane_group::PaneGroup> group,
                                          std::optional<uint32_t> workspace,
                                          workbench::Preview preview) {
    uint32_t id = workbench_.insert_tab(workspace, std::move(group), preview, new_tab_placement());
    parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
    parts_->modal.show(modal::None{});
    if (vertical_tabs_shown(*app_))
        parts_->chrome.reveal(id);
    keys_next_.pane = true;
    parts_->tour.tab_opened();
    save_session();
    return id;
}

void AppWindow::open_in_new_tab(app_state::PaneItemState item, app_state::Path directory) {
    if (quitting_)
        return;
    auto group = std::make_unique<pane_group::PaneGroup>(
        pane_group::PaneGroup::new_single(std::move(directory), std::move(item)));
    insert_pane_group_tab(std::move(group), workbench_.active_workspace, workbench::Preview::No);
}

void AppWindow::open_file_browser(app_state::Path folder) {
    // The new tab takes the folder of the tab it was asked from (the workspace's without one).
    const workbench::Tab* t = workbench_.tab(workbench_.active_tab);
    app_state::Path directory = t && t->pane_group ? t->pane_group->directory()
                                                   : workbench_.active_workspace_record().directory;
    open_in_new_tab(app_state::FilesState{std::move(folder)}, std::move(directory));
}

void AppWindow::open_browser_page(std::string address) {
    app_state::BrowserState page{{app_state::SavedTab{std::move(address), {}}}, 0};
    open_in_new_tab(std::move(page), current_directory());
}

void AppWindow::search_project() {
    // Over the palette or the chat history the search comes up in their place.
    if (quitting_ || !(parts_->modal.slot().empty() || parts_->modal.slot().is<modal::Palette>() ||
                       parts_->modal.slot().is<modal::History>()))
        return;
    const workbench::Workspace& space = workbench_.active_workspace_record();
    // One project search per workspace: an open one is brought back and aimed at the folder.
    for (auto& tab : workbench_.tabs) {
        if (tab.workspace != space.id || !tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            pane_group::PaneItem* item = tab.pane_group->item(pane);
            if (!item || item->kind() != app_state::PaneKind::Search)
                continue;
            auto state = std::get<app_state::SearchState>(item->saved_state());
            const bool elsewhere = !same_folder(state.root, space.directory);
            if (item->live())
                project_search::view::search_again(
                    *item->live(),
                    elsewhere ? std::optional<app_state::Path>(space.directory) : std::nullopt,
                    *app_);
            else if (elsewhere)
                tab.pane_group->set_pane_item(pane, pane_group::PaneItem(app_state::SearchState{
                                                        space.directory, state.query}));
            tab.pane_group->activate_pane(pane);
            activate_tab(tab.id);
            return;
        }
    }
    open_in_new_tab(app_state::SearchState{space.directory, {}}, space.directory);
}

void AppWindow::open_simulator(const app_state::SimulatorDevice& device) {
    if (quitting_)
        return;
    open_in_new_tab(device, current_directory());
    save_session();
}

}  // namespace zephrin::app
