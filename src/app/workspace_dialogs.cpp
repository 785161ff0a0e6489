/*
 * Shows the folder dialog inside the palette and carries out its answer. `open` and
 * `change_directory` prepare a seed, and `show` builds the picker and subscribes to its choice,
 * with the mode, workspace id and base folder held in the subscription. The choice reaches
 * `commit`, which resolves the folder in the background and then calls `apply`, or hands over to
 * `open_folder` to open a tab. Both paths keep their task in `commit_`, so a newer one replaces an
 * older one, and both check on return that the same dialog is still shown. `install` has to run
 * before any of this.
 */
#include "app/workspace_dialogs.h"

#include <cstdlib>
#include <memory>

#include "app/file_sidebars.h"
#include "app/folder_target.h"
#include "app/modal_layer.h"
#include "app/tab_chrome.h"
#include "app/tab_opener.h"
#include "app/tab_panes.h"
#include "app/tour.h"
#include "app/view_slot.h"
#include "app/window_services.h"
#include "app/window_settings.h"
#include "directory_picker/directory_picker.h"
#include "file_sidebar/file_sidebar.h"
#include "gui/window/window.h"
#include "onboarding/tour_callout.h"
#include "pane_group/pane_group.h"
#include "path_search/view.h"
#include "recent_directories/recent_directories.h"
#include "settings/settings.h"
#include "settings/settings_global.h"
#include "tab_strip/events.h"
#include "workbench/appearance.h"
#include "workbench/workbench.h"
#include "workbench/workspace_dialog.h"

namespace zephrin::app {
namespace {

// The user's home folder, where "~" leads; none when HOME is unset or empty.
std::optional<app_state::Path> home_folder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, so "~" is never resolved against an empty path.
    if (home && *home)
        return app_state::Path(home);
    return std::nullopt;
}

}  // namespace

void WorkspaceDialogs::install(WindowServices& window, ModalLayer& modal, TabChrome& chrome,
                               TabPanes& panes, Tour& tour, TabOpener& opener,
                               FileSidebars& sidebars) {
    // Only addresses are kept, so the window and these parts must outlive this object and stay
    // where they are.
    window_ = &window;
    modal_ = &modal;
    chrome_ = &chrome;
    panes_ = &panes;
    tour_ = &tour;
    opener_ = &opener;
    sidebars_ = &sidebars;
}

void WorkspaceDialogs::open(std::optional<uint32_t> edit) {
    workbench::Workbench& bench = window_->workbench();
    workbench::WorkspaceDialogSeed seed;
    workbench::WorkspaceDialogMode mode = workbench::WorkspaceDialogMode::New;
    // An `edit` id that names no workspace leaves `ws` null, and the dialog opens in New mode as
    // if no id had been given.
    if (const workbench::Workspace* ws = edit ? bench.workspace(*edit) : nullptr) {
        mode = workbench::WorkspaceDialogMode::Edit;
        // A name that only repeats the folder's follows the folder: the field starts empty.
        if (ws->name != workbench::workspace_name("", ws->directory))
            seed.name = ws->name;
        seed.folder = ws->directory;
        seed.appearance = workbench::AppearanceSelection{ws->icon, ws->color};
    } else if (tour_->at_start()) {
        // The tour goes on in the dialog that makes the first workspace.
        seed.tour_step = onboarding::kTourLookStep;
    }
    // The base is the active workspace's folder even when another workspace is being edited;
    // `commit` later resolves the chosen text against it.
    seed.base = bench.active_workspace_record().directory;
    // Reading `*edit` is valid here because Edit mode is set only after a lookup with that id
    // succeeded. A new workspace passes 0, and `apply` replaces it with the id it creates.
    show(mode, mode == workbench::WorkspaceDialogMode::Edit ? *edit : 0, std::move(seed));
}

void WorkspaceDialogs::change_directory() {
    const workbench::Workspace& ws = window_->workbench().active_workspace_record();
    workbench::WorkspaceDialogSeed seed;
    seed.folder = ws.directory;
    seed.base = ws.directory;
    // This mode carries no name or look to choose. Its answer goes through `open_folder`, which
    // opens a tab and does not refolder the workspace.
    seed.appearance.reset();
    show(workbench::WorkspaceDialogMode::ChangeFolder, ws.id, std::move(seed));
}

void WorkspaceDialogs::show(workbench::WorkspaceDialogMode mode, uint32_t id,
                            workbench::WorkspaceDialogSeed seed) {
    // Null until the window has drawn its first frame, in which case the request is dropped.
    gui::Window* window = window_->main_window();
    // A question waiting for its answer keeps the dialog shut; the palette or the chat history
    // gives way to it.
    if (!window || window_->quitting() || modal_->slot().is<modal::Terms>() ||
        modal_->slot().is<modal::Close>() || modal_->slot().is<modal::Onboarding>())
        return;
    gui::App& app = window_->app();
    panes_->dismiss_popups();
    chrome_->finish_rename(tab_strip::RenameEnd::Commit);
    using directory_picker::DirectoryPicker;
    // A folder check from an earlier dialog is dropped here. `dialog_` is about to name the new
    // picker, so a late result would pass the `palette_with_dialog` test and be applied under the
    // wrong dialog.
    commit_.reset();
    auto dialog = app.new_entity<DirectoryPicker>(
        [&](gui::Context<DirectoryPicker>& dcx) { return DirectoryPicker(*window, dcx, seed); });
    // Only a weak handle is kept: the slot in the palette owns the picker, so closing the palette
    // can release it and a later upgrade then fails.
    dialog_ = dialog.downgrade();
    auto slot = std::make_shared<DialogSlot>(DialogSlot{dialog, {}});
    // The subscription lives in the slot beside the view, so the two go together. `seed` is passed
    // to the picker without being moved from, as its base is still copied here. No redraw is asked
    // for, because `commit` only starts a task and that task redraws when it has something to
    // show.
    slot->subscriptions.push_back(app.subscribe<directory_picker::DirectoryChosen>(
        dialog, [this, link = window_->link(), mode, id, base = seed.base](
                    const gui::Entity<DirectoryPicker>&,
                    const directory_picker::DirectoryChosen& chosen, gui::App& a) {
            (void)link.update(
                a, [&] { commit(mode, id, chosen, base); }, WindowLink::Redraw::No);
        }));
    // The dialog is a mode of the palette: it replaces what the palette showed.
    modal::Palette palette;
    palette.mode = modal::PaletteMode::WorkspaceDialog;
    palette.dialog = std::move(slot);
    modal_->show(std::move(palette));
    // Requests made earlier in this frame are withdrawn; otherwise the pane or the window would
    // take the keys from the dialog at the next frame.
    window_->keys_next().pane = false;
    window_->keys_next().window = false;
    // The keys go to the folder the dialog chooses.
    if (const auto& search = app.read(dialog).folder_search())
        search->update(
            app, [&](path_search::view::PathSearch& s, auto& scx) { s.focus(*window, scx.app()); });
}

// Tells whether the dialog last opened by `show` is still on screen. A palette in another mode has
// no dialog, and a palette holding a different picker fails the identity comparison, so both give
// null. The callers here use the result only as a yes or no.
modal::Palette* WorkspaceDialogs::palette_with_dialog() {
    auto* palette = modal_->slot().get_if<modal::Palette>();
    if (!palette || !palette->dialog || !dialog_)
        return nullptr;
    auto shown = dialog_->upgrade();
    return shown && *shown == palette->dialog->view ? palette : nullptr;
}

void WorkspaceDialogs::commit(workbench::WorkspaceDialogMode mode, uint32_t id,
                              const directory_picker::DirectoryChosen& chosen,
                              const app_state::Path& base) {
    // `open_folder` does its own resolving against the tab opener's current directory, so `id` and
    // `base` go unused in this mode.
    if (mode == workbench::WorkspaceDialogMode::ChangeFolder) {
        open_folder(chosen.path.string());
        return;
    }
    // The folder is checked again off the main thread: it may have gone since it was listed.
    commit_ = window_->app().foreground_executor().spawn(
        [](WorkspaceDialogs& self, WindowLink link, gui::App& app,
           workbench::WorkspaceDialogMode mode, uint32_t id,
           directory_picker::DirectoryChosen chosen, app_state::Path base) -> gui::Task<void> {
            // The coroutine's lambda has no captures on purpose: it is a temporary that ends with
            // the statement, while by-value parameters are kept in the coroutine's frame across
            // the wait. The inner lambda copies its inputs too, and the home folder is read before
            // the work leaves for the background.
            gui::Task<Result<app_state::Path>> resolving =
                app.background_spawn([text = chosen.path.string(), base, home = home_folder()] {
                    return app::require_directory(text, base, home);
                });
            Result<app_state::Path> folder = co_await resolving;
            (void)link.update_if(app, [&] {
                // The dialog closed meanwhile: nothing changes.
                if (!self.palette_with_dialog())
                    return false;
                // On failure the dialog stays open with the error in it, so another folder can be
                // chosen; returning true redraws the window to show it.
                if (!folder) {
                    self.modal_->show_palette_error(folder.error().to_string());
                    return true;
                }
                // The resolved folder replaces the chosen text. Name and look stay empty when the
                // picker sent no appearance, which `apply` reads as the default look for a new
                // workspace and as no change of look for an existing one.
                workbench::WorkspaceChosen applied{*folder, std::nullopt, std::nullopt};
                if (chosen.appearance) {
                    applied.name = chosen.appearance->name;
                    applied.appearance = workbench::AppearanceSelection{chosen.appearance->icon,
                                                                        chosen.appearance->color};
                }
                self.apply(mode, id, applied);
                // Asked a second time because `apply` activates the workspace, which may already
                // have closed the palette; it also returns early when the workspace is gone, and
                // the dialog is then closed here.
                if (self.palette_with_dialog())
                    self.window_->refresh_after_settings();
                return true;
            });
        }(*this, window_->link(), window_->app(), mode, id, chosen, base));
}

void WorkspaceDialogs::open_folder(std::string text) {
    const workbench::Workbench& bench = window_->workbench();
    const workbench::Tab* source = bench.tab(bench.active_tab);
    const pane_group::PaneItem* active =
        source && source->pane_group ? source->pane_group->item(source->pane_group->active_pane())
                                     : nullptr;
    // Decided before the wait, together with the source tab's id, so a change of active pane
    // during the check does not alter what was asked. With no tab, pane group or item, `active` is
    // null and this is false.
    const bool file_browser = active && active->kind() == app_state::PaneKind::Files;
    // Assigning drops the task of an earlier choice, so only the latest answer is acted on.
    commit_ = window_->app().foreground_executor().spawn(
        [](WorkspaceDialogs& self, WindowLink link, gui::App& app, std::string text,
           app_state::Path base, std::optional<uint32_t> source_tab,
           bool file_browser) -> gui::Task<void> {
            gui::Task<Result<FolderTarget>> resolving = app.background_spawn(
                [text = std::move(text), base, file_browser, home = home_folder()] {
                    return resolve_folder_target(text, base, file_browser, home);
                });
            Result<FolderTarget> target = co_await resolving;
            (void)link.update_if(app, [&] {
                // The dialog closed meanwhile: the answer is dropped.
                if (!self.palette_with_dialog() || self.window_->quitting())
                    return false;
                if (!target) {
                    self.modal_->show_palette_error(target.error().to_string());
                    return true;
                }
                workbench::Workbench& bench = self.window_->workbench();
                if (target->in_file_browser) {
                    // The tab it was asked from must still be there to open beside it.
                    const workbench::Tab* t = source_tab ? bench.tab(*source_tab) : nullptr;
                    // The tab is looked up again by id, since a pointer taken before the wait
                    // could dangle if the tab was closed meanwhile.
                    if (!t || !t->pane_group)
                        return false;
                    self.opener_->open_in_new_tab(app_state::FilesState{target->folder},
                                                  t->pane_group->directory());
                } else {
                    recent_directories::record_recent_directory(app, target->folder);
                    // Only the font size is taken from the settings: the new tab holds a terminal
                    // even when new panes are set to another kind.
                    const float font = new_pane_choice(app).second;
                    auto group = std::make_unique<pane_group::PaneGroup>(
                        pane_group::PaneGroup::new_with_content(
                            target->folder, pane_group::NewPaneKind::Terminal, font));
                    // The active workspace is read now and not when the folder was chosen, so the
                    // tab goes to the one active when the answer arrives.
                    self.opener_->insert_pane_group_tab(std::move(group), bench.active_workspace,
                                                        workbench::Preview::No);
                }
                if (self.palette_with_dialog())
                    self.window_->refresh_after_settings();
                return true;
            });
        }(*this, window_->link(), window_->app(), std::move(text), opener_->current_directory(),
                              source ? std::optional<uint32_t>(source->id) : std::nullopt,
                              file_browser));
}

void WorkspaceDialogs::apply(workbench::WorkspaceDialogMode mode, uint32_t id,
                             const workbench::WorkspaceChosen& chosen) {
    using Mode = workbench::WorkspaceDialogMode;
    workbench::Workbench& bench = window_->workbench();
    gui::App& app = window_->app();
    // A workspace closed while its dialog was open is not brought back.
    if (mode != Mode::New && !bench.workspace(id))
        return;
    // Recorded after the check above, so an answer for a closed workspace leaves no entry among
    // the recent folders.
    recent_directories::record_recent_directory(app, chosen.folder);
    // The fallback of icon 0 and no colour reaches only a new workspace; the edit branch uses
    // `look` solely when an appearance was chosen.
    const auto look = chosen.appearance.value_or(workbench::AppearanceSelection{0, std::nullopt});
    if (mode == Mode::New) {
        // Several workspaces are listed in the tab sidebar: it comes on with the second.
        if (app.has_global<settings::Settings>() && !settings::current_config(app).vertical_tabs) {
            chrome_->reset_list();
            settings::update_settings(app, [](settings::Config& s) { s.vertical_tabs = true; });
        }
        // The incoming id was 0; the new one is stored back so that the activation at the end
        // shows the workspace just made.
        id = bench.create_workspace(chosen.folder, look.icon, chosen.name.value_or(""), look.color);
    } else {
        // Copied before the refoldering, which changes the workspace's record: a reference could
        // then read the new folder, and the sidebar comparison below would no longer recognise the
        // old one.
        const app_state::Path old_folder = bench.workspace(id)->directory;
        bench.refolder_workspace(id, chosen.folder);
        // A file sidebar showing the old folder moves with the workspace; one showing another
        // folder is left alone.
        if (auto sidebar = sidebars_->find(id);
            sidebar && chosen.folder != old_folder && app.read(*sidebar).folder == old_folder)
            sidebar->update(
                app, [&](file_sidebar::FileSidebar& s, gui::Context<file_sidebar::FileSidebar>& c) {
                    s.set_folder(chosen.folder, c);
                });
        // An absent name is passed on as absent here, while creation above turns it into an empty
        // string.
        bench.rename_workspace(id, chosen.name);
        if (chosen.appearance)
            bench.set_workspace_appearance(id, look.icon, look.color);
    }
    // The tour's first step is passed by any answer but an edit.
    if (mode != Mode::Edit)
        tour_->workspace_chosen();
    // The window shows the workspace as a switch to it would: its tab with the keys, saved.
    window_->activate_workspace(id);
}

}  // namespace zephrin::app
