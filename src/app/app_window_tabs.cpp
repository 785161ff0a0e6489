// The window's side of the tab chrome: what each request of the sidebar does to the window model,
// the inline rename of tabs and workspaces, and the filter input.

#include <algorithm>
#include <cstdlib>

#include "alerts/alerts.h"
#include "alerts/alerts_panel.h"
#include "app/app_window.h"
#include "app/folder_target.h"
#include "app/view_slot.h"
#include "app/window_parts.h"
#include "app/window_settings.h"
#include "common/actions.h"
#include "common/folders.h"
#include "components/input/input.h"
#include "components/popup/menu_entry.h"
#include "components/popup/popup_host.h"
#include "directory_picker/directory_picker.h"
#include "file_sidebar/file_sidebar.h"
#include "gui/window/window.h"
#include "onboarding/tour_callout.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_kind.h"
#include "path_search/view.h"
#include "rate_limits/rate_limit_launch.h"
#include "recent_directories/recent_directories.h"
#include "settings/settings.h"
#include "settings/settings_global.h"
#include "tab_strip/tab_strip.h"
#include "tab_strip/texts.h"
#include "workbench/appearance.h"
#include "workbench/texts.h"
#include "workbench/workspace_dialog.h"

namespace zephrin::app {

using tab_strip::RenameTarget;
namespace ev = tab_strip::event;

void AppWindow::clear_filter() {
    parts_->chrome.clear_filter(*app_);
}

void AppWindow::ensure_filter_input(gui::Window& window) {
    parts_->chrome.ensure_filter(
        window, *app_, [self = self_.value_or(gui::WeakEntity<AppWindow>())](gui::App& a) {
            (void)self.update(a, [](AppWindow& w, gui::Context<AppWindow>& c) {
                w.handle_tab_strip_event(ev::SubmitFilter{});
                c.notify();
            });
        });
}

void AppWindow::open_rename_editor(RenameTarget target, uint32_t id, std::string text) {
    gui::Window* window = gui::find_window(*app_, window_id_);
    if (!window || !self_)
        return;
    parts_->chrome.start_rename(
        target, id, text, *window, *app_,
        [self = *self_](RenameTarget target, uint32_t id, TabChrome::RenameKey key, gui::App& a) {
            (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                // Another rename may have begun, or this one ended, since the key.
                if (!w.parts_->chrome.renaming(target, id))
                    return;
                auto renamed = w.parts_->chrome.end_rename(a);
                w.handle_tab_strip_event(ev::CommitRename{renamed->text, target, id,
                                                          key == TabChrome::RenameKey::Enter});
                c.notify();
            });
        });
}

void AppWindow::rename_tab(uint32_t id) {
    const workbench::Tab* t = workbench_.tab(id);
    if (!t)
        return;
    std::string text = workbench_.display_title(*t);
    if (wake_tab(workbench_, id))
        save_session();
    parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
    clear_filter();
    if (vertical_tabs_shown(*app_))
        parts_->chrome.reveal(id);
    open_rename_editor(RenameTarget::Tab, id, std::move(text));
}

void AppWindow::rename_workspace(uint32_t id) {
    const workbench::Workspace* ws = workbench_.workspace(id);
    if (!ws)
        return;
    std::string name = ws->name;
    parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
    // The workspace's name is edited in the sidebar's header: the sidebar comes on for it.
    if (app_->has_global<settings::Settings>() && !vertical_tabs_shown(*app_)) {
        reset_sidebar_list_state();
        settings::update_settings(*app_, [](settings::Config& s) { s.vertical_tabs = true; });
    }
    if (workbench_.active_workspace != id || workbench_.page != workbench::Page::Tabs)
        activate_workspace(id);
    clear_filter();
    open_rename_editor(RenameTarget::Workspace, id, std::move(name));
}

void AppWindow::open_new_tab_menu(gui::Point<> at) {
    gui::Window* window = gui::find_window(*app_, window_id_);
    if (!window || !self_ || quitting_ || !parts_->modal.slot().is<modal::None>())
        return;
    parts_->panes.close_menu();
    namespace wt = workbench::texts;
    using Kind = pane_group::NewPaneKind;
    struct Choice {
        const char* label;
        const char* icon;
        const char* key;
        Kind kind;
    };
    static constexpr Choice kChoices[] = {
        {wt::kNewChat, "icons/chat-3-fill.svg", "1", Kind::Chat},
        {wt::kNewTerminal, "icons/terminal-box-fill.svg", "2", Kind::Terminal},
        {wt::kNewBrowser, "icons/world-2-fill.svg", "3", Kind::Browser},
        {wt::kNewFile, "icons/file-fill.svg", "4", Kind::File},
    };
    std::vector<popup::MenuEntry> entries;
    for (const auto& c : kChoices) {
        // The entry holds the window weakly: a menu that outlives it does nothing.
        entries.push_back(popup::menu_keystroke(
            popup::MenuEntry(c.label, c.icon,
                             [self = *self_, kind = c.kind](gui::Window&, gui::App& a) {
                                 (void)self.update(a,
                                                   [&](AppWindow& w, gui::Context<AppWindow>& cx) {
                                                       w.parts_->opener.new_tab(kind);
                                                       cx.notify();
                                                   });
                             }),
            c.key));
    }
    // A new chat tab that shows the simulator picker in place of its composer.
    entries.push_back(
        popup::MenuEntry(wt::kNewSimulator, "icons/cellphone-fill.svg",
                         [self = *self_](gui::Window& window, gui::App& a) {
                             (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& cx) {
                                 w.parts_->opener.new_tab(Kind::Chat);
                                 if (workbench::Tab* t = w.workbench_.tab(w.workbench_.active_tab);
                                     t && t->pane_group) {
                                     // The chat's view is made now, so the picker has a chat to go
                                     // into.
                                     t->pane_group->attach_contents(window, a);
                                     if (pane_group::PaneItem* item =
                                             t->pane_group->item(t->pane_group->active_pane()))
                                         if (pane_group::ChatContent* chat = item->chat())
                                             chat->open_simulator_picker(window);
                                 }
                                 cx.notify();
                             });
                         }));
    show_menu(at, std::move(entries));
}

void AppWindow::show_menu(gui::Point<> at, std::vector<popup::MenuEntry> entries,
                          std::function<void(components::menu::PopupMenu&, gui::App&)> head) {
    gui::Window* window = gui::find_window(*app_, window_id_);
    if (!window)
        return;
    parts_->chrome.state().menu_workspace.reset();
    auto menu = app_->new_entity<components::menu::PopupMenu>(
        [&](gui::Context<components::menu::PopupMenu>& mcx) {
            components::menu::PopupMenu m(mcx);
            if (head) {
                head(m, mcx);
                m.separator();
            }
            for (const auto& e : entries) {
                if (e.label.empty())
                    m.push(components::menu::Separator{});
                else
                    m.push(popup::popup_menu_entry(e));
            }
            return m;
        });
    std::erase_if(entries, [](const popup::MenuEntry& e) { return e.label.empty(); });
    parts_->chrome.popups(*app_).update(
        *app_, [&](popup::PopupHost& host, gui::Context<popup::PopupHost>& hcx) {
            host.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at}, *window,
                      hcx);
            host.set_entries(std::move(entries));
        });
}

namespace {

// A menu entry that hands `event` to the window after the click; a separator has no label.
popup::MenuEntry event_entry(const char* label, const char* icon, tab_strip::TabStripEvent event,
                             gui::WeakEntity<AppWindow> self) {
    return popup::MenuEntry(label, icon, [self, event](gui::Window&, gui::App& a) {
        (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& cx) {
            w.handle_tab_strip_event(event);
            cx.notify();
        });
    });
}

// The path of the document a pane shows when it is a web page.
std::optional<app_state::Path> html_document_path(const pane_group::PaneItem& item) {
    if (item.kind() != app_state::PaneKind::Document)
        return std::nullopt;
    auto state = item.saved_state();
    const auto& path = std::get<app_state::DocumentState>(state).path;
    if (!path || !pane_group::is_html_path(*path))
        return std::nullopt;
    return *path;
}

popup::MenuEntry separator() {
    return popup::MenuEntry("", "", [](gui::Window&, gui::App&) {});
}

}  // namespace

void AppWindow::open_tab_menu(gui::Point<> at, uint32_t id) {
    const workbench::Tab* t = workbench_.tab(id);
    if (!t || !self_ || quitting_ || !parts_->modal.slot().is<modal::None>())
        return;
    parts_->panes.close_menu();
    namespace tt = tab_strip::texts;
    auto self = *self_;
    std::vector<popup::MenuEntry> entries;
    entries.push_back(
        t->pinned ? event_entry(tt::kUnpinTab, "icons/pin-fill.svg", ev::SetPinned{id, false}, self)
                  : event_entry(tt::kPinTab, "icons/pin-line.svg", ev::SetPinned{id, true}, self));
    entries.push_back(popup::menu_keystroke(
        event_entry(tt::kRenameTab, "icons/pencil-fill.svg", ev::RenameTab{id}, self), "r"));
    // What the tab's active pane offers, run on that pane after the click.
    if (const auto* g = t->pane_group.get(); g && g->item(g->active_pane())) {
        uint32_t pane = g->active_pane();
        const auto* item = g->item(pane);
        auto pane_entry = [&](const char* label, pane_group::PaneAction action) {
            return popup::MenuEntry(label, "icons/copy-2-fill.svg",
                                    [self, id, pane, action](gui::Window&, gui::App& a) {
                                        (void)self.update(
                                            a, [&](AppWindow& w, gui::Context<AppWindow>& cx) {
                                                w.parts_->panes.run_action(id, pane, action, 0);
                                                cx.notify();
                                            });
                                    });
        };
        if (const auto& tab_menu = pane_group::pane_kind_record(*app_, item->kind()).tab_menu)
            for (const pane_group::PaneTabEntry& e : tab_menu(*item))
                entries.push_back(pane_entry(e.label, e.action).disabled_entry(e.disabled));
        if (auto page = html_document_path(*item)) {
            entries.push_back(popup::MenuEntry(
                tt::kOpenInBrowser, "icons/world-2-fill.svg",
                [self, id, path = std::move(*page)](gui::Window& w, gui::App& a) {
                    (void)self.update(a, [&](AppWindow& win, gui::Context<AppWindow>& cx) {
                        win.activate_tab(id);
                        // The action starts from the window's own view, not from the menu, which
                        // may still hold the keys outside the window's tree: so it reaches the
                        // window.
                        if (win.focus_)
                            w.focus(*win.focus_);
                        cx.notify();
                    });
                    common::open_file_in_browser(w, path);
                }));
        }
    }
    entries.push_back(separator());
    entries.push_back(
        event_entry(tt::kMoveToInactive, "icons/time-fill.svg", ev::MoveToInactive{id}, self));
    entries.push_back(event_entry(tt::kCloseTab, "icons/close-line.svg",
                                  ev::Close{workbench::CloseKind::Tab, id}, self));
    show_menu(at, std::move(entries));
}

void AppWindow::open_workspace_menu(gui::Point<> at, uint32_t id) {
    if (!workbench_.workspace(id) || !self_ || quitting_ || !parts_->modal.slot().is<modal::None>())
        return;
    parts_->panes.close_menu();
    namespace tt = tab_strip::texts;
    auto self = *self_;
    std::vector<popup::MenuEntry> entries;
    entries.push_back(popup::menu_keystroke(
        event_entry(tt::kRenameWorkspace, "icons/pencil-fill.svg", ev::RenameWorkspace{id}, self),
        "r"));
    entries.push_back(popup::menu_keystroke(
        event_entry(tt::kChangeFolder, "icons/folder-fill.svg", ev::EditWorkspace{id}, self), "f"));
    entries.push_back(popup::menu_keystroke(
        event_entry(tt::kCloseWorkspace, "icons/close-line.svg", ev::CloseWorkspace{id}, self),
        "w"));
    // The appearance chooser, seeded with how the workspace looks now; each choice applies at
    // once and the menu stays open.
    const workbench::Workspace& ws = *workbench_.workspace(id);
    auto selection = std::make_shared<workbench::AppearanceSelection>(
        workbench::AppearanceSelection{ws.icon, ws.color});
    auto head = [self, id, selection](components::menu::PopupMenu& m, gui::App& a) {
        auto magnifier = workbench::chooser_magnifier(a.now());
        auto chooser = a.new_entity<components::menu::PopupMenu>(
            [&](gui::Context<components::menu::PopupMenu>& scx) {
                components::menu::PopupMenu sub(scx);
                sub.push(components::menu::Custom{[self, id, selection, magnifier](gui::Window& w,
                                                                                   gui::App&) {
                    return workbench::workspace_icon_chooser(
                        selection, magnifier,
                        [self, id](const workbench::AppearanceSelection& s, gui::Window&,
                                   gui::App& app) {
                            (void)self.update(app, [&](AppWindow& win, gui::Context<AppWindow>& c) {
                                win.handle_tab_strip_event(
                                    ev::SetWorkspaceAppearance{id, s.icon, s.color});
                                c.notify();
                            });
                        },
                        w);
                }});
                return sub;
            });
        m.submenu(workbench::texts::kIconAndColor,
                  components::icon_base().path("icons/palette-fill.svg"), chooser, a);
    };
    show_menu(at, std::move(entries), std::move(head));
    parts_->chrome.state().menu_workspace = id;
}

void AppWindow::open_workspace_dialog(std::optional<uint32_t> edit) {
    workbench::WorkspaceDialogSeed seed;
    workbench::WorkspaceDialogMode mode = workbench::WorkspaceDialogMode::New;
    if (const workbench::Workspace* ws = edit ? workbench_.workspace(*edit) : nullptr) {
        mode = workbench::WorkspaceDialogMode::Edit;
        // A name that only repeats the folder's follows the folder: the field starts empty.
        if (ws->name != workbench::workspace_name("", ws->directory))
            seed.name = ws->name;
        seed.folder = ws->directory;
        seed.appearance = workbench::AppearanceSelection{ws->icon, ws->color};
    } else if (parts_->tour.at_start()) {
        // The tour goes on in the dialog that makes the first workspace.
        seed.tour_step = onboarding::kTourLookStep;
    }
    seed.base = workbench_.active_workspace_record().directory;
    show_workspace_dialog(mode, mode == workbench::WorkspaceDialogMode::Edit ? *edit : 0,
                          std::move(seed));
}

void AppWindow::change_workspace_directory() {
    const workbench::Workspace& ws = workbench_.active_workspace_record();
    workbench::WorkspaceDialogSeed seed;
    seed.folder = ws.directory;
    seed.base = ws.directory;
    seed.appearance.reset();
    show_workspace_dialog(workbench::WorkspaceDialogMode::ChangeFolder, ws.id, std::move(seed));
}

void AppWindow::show_workspace_dialog(workbench::WorkspaceDialogMode mode, uint32_t id,
                                      workbench::WorkspaceDialogSeed seed) {
    gui::Window* window = gui::find_window(*app_, window_id_);
    // A question waiting for its answer keeps the dialog shut; the palette or the chat history
    // gives way to it.
    if (!window || !self_ || quitting_ || parts_->modal.slot().is<modal::Terms>() ||
        parts_->modal.slot().is<modal::Close>() || parts_->modal.slot().is<modal::Onboarding>())
        return;
    parts_->panes.dismiss_popups();
    parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
    using directory_picker::DirectoryPicker;
    workspace_commit_.reset();
    auto dialog = app_->new_entity<DirectoryPicker>(
        [&](gui::Context<DirectoryPicker>& dcx) { return DirectoryPicker(*window, dcx, seed); });
    workspace_dialog_ = dialog.downgrade();
    auto slot = std::make_shared<DialogSlot>(DialogSlot{dialog, {}});
    slot->subscriptions.push_back(app_->subscribe<directory_picker::DirectoryChosen>(
        dialog, [self = *self_, mode, id, base = seed.base](
                    const gui::Entity<DirectoryPicker>&,
                    const directory_picker::DirectoryChosen& chosen, gui::App& a) {
            (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>&) {
                w.commit_workspace_dialog(mode, id, chosen, base);
            });
        }));
    // The dialog is a mode of the palette: it replaces what the palette showed.
    modal::Palette palette;
    palette.mode = modal::PaletteMode::WorkspaceDialog;
    palette.dialog = std::move(slot);
    parts_->modal.show(std::move(palette));
    keys_next_.pane = false;
    keys_next_.window = false;
    // The keys go to the folder the dialog chooses.
    if (const auto& search = app_->read(dialog).folder_search())
        search->update(*app_, [&](path_search::view::PathSearch& s, auto& scx) {
            s.focus(*window, scx.app());
        });
}

modal::Palette* AppWindow::palette_with_dialog() {
    auto* palette = parts_->modal.slot().get_if<modal::Palette>();
    if (!palette || !palette->dialog || !workspace_dialog_)
        return nullptr;
    auto shown = workspace_dialog_->upgrade();
    return shown && *shown == palette->dialog->view ? palette : nullptr;
}

void AppWindow::commit_workspace_dialog(workbench::WorkspaceDialogMode mode, uint32_t id,
                                        const directory_picker::DirectoryChosen& chosen,
                                        const app_state::Path& base) {
    if (!self_)
        return;
    if (mode == workbench::WorkspaceDialogMode::ChangeFolder) {
        open_folder_job(chosen.path.string());
        return;
    }
    // The folder is checked again off the main thread: it may have gone since it was listed.
    // The job lives as long as the dialog: a new dialog or its answer replaces it.
    workspace_commit_ = app_->foreground_executor().spawn(
        [](gui::WeakEntity<AppWindow> self, gui::App& app, workbench::WorkspaceDialogMode mode,
           uint32_t id, directory_picker::DirectoryChosen chosen,
           app_state::Path base) -> gui::Task<void> {
            const char* home_env = std::getenv("HOME");
            std::optional<app_state::Path> home;
            if (home_env && *home_env)
                home = app_state::Path(home_env);
            gui::Task<Result<app_state::Path>> resolving =
                app.background_spawn([text = chosen.path.string(), base, home] {
                    return app::require_directory(text, base, home);
                });
            Result<app_state::Path> folder = co_await resolving;
            (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                // The dialog closed meanwhile: nothing changes.
                if (!w.palette_with_dialog())
                    return;
                if (!folder) {
                    w.parts_->modal.show_palette_error(folder.error().to_string());
                    c.notify();
                    return;
                }
                workbench::WorkspaceChosen applied{*folder, std::nullopt, std::nullopt};
                if (chosen.appearance) {
                    applied.name = chosen.appearance->name;
                    applied.appearance = workbench::AppearanceSelection{chosen.appearance->icon,
                                                                        chosen.appearance->color};
                }
                w.apply_workspace_choice(mode, id, applied);
                if (w.palette_with_dialog())
                    w.refresh_after_settings();
                c.notify();
            });
        }(*self_, *app_, mode, id, chosen, base));
}

void AppWindow::open_folder_job(std::string text) {
    const workbench::Tab* source = workbench_.tab(workbench_.active_tab);
    const pane_group::PaneItem* active =
        source && source->pane_group ? source->pane_group->item(source->pane_group->active_pane())
                                     : nullptr;
    const bool file_browser = active && active->kind() == app_state::PaneKind::Files;
    // Like the commit, the job lives as long as the dialog: a new dialog or answer replaces it.
    workspace_commit_ = app_->foreground_executor().spawn(
        [](gui::WeakEntity<AppWindow> self, gui::App& app, std::string text, app_state::Path base,
           std::optional<uint32_t> source_tab,
           bool file_browser) -> gui::Task<void> {
            const char* home_env = std::getenv("HOME");
            std::optional<app_state::Path> home;
            if (home_env && *home_env)
                home = app_state::Path(home_env);
            gui::Task<Result<FolderTarget>> resolving =
                app.background_spawn([text = std::move(text), base, file_browser, home] {
                    return resolve_folder_target(text, base, file_browser, home);
                });
            Result<FolderTarget> target = co_await resolving;
            (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                // The dialog closed meanwhile: the answer is dropped.
                if (!w.palette_with_dialog() || w.quitting_)
                    return;
                if (!target) {
                    w.parts_->modal.show_palette_error(target.error().to_string());
                    c.notify();
                    return;
                }
                if (target->in_file_browser) {
                    // The tab it was asked from must still be there to open beside it.
                    const workbench::Tab* t = source_tab ? w.workbench_.tab(*source_tab) : nullptr;
                    if (!t || !t->pane_group)
                        return;
                    w.parts_->opener.open_in_new_tab(app_state::FilesState{target->folder},
                                                     t->pane_group->directory());
                } else {
                    recent_directories::record_recent_directory(app, target->folder);
                    const float font = new_pane_choice(*w.app_).second;
                    auto group = std::make_unique<pane_group::PaneGroup>(
                        pane_group::PaneGroup::new_with_content(
                            target->folder, pane_group::NewPaneKind::Terminal, font));
                    w.parts_->opener.insert_pane_group_tab(
                        std::move(group), w.workbench_.active_workspace, workbench::Preview::No);
                }
                if (w.palette_with_dialog())
                    w.refresh_after_settings();
                c.notify();
            });
        }(*self_, *app_, std::move(text), parts_->opener.current_directory(),
                              source ? std::optional<uint32_t>(source->id) : std::nullopt,
                              file_browser));
}

void AppWindow::apply_workspace_choice(workbench::WorkspaceDialogMode mode, uint32_t id,
                                       const workbench::WorkspaceChosen& chosen) {
    using Mode = workbench::WorkspaceDialogMode;
    // A workspace closed while its dialog was open is not brought back.
    if (mode != Mode::New && !workbench_.workspace(id))
        return;
    recent_directories::record_recent_directory(*app_, chosen.folder);
    const auto look = chosen.appearance.value_or(workbench::AppearanceSelection{0, std::nullopt});
    if (mode == Mode::New) {
        // Several workspaces are listed in the tab sidebar: it comes on with the second.
        if (app_->has_global<settings::Settings>() &&
            !settings::current_config(*app_).vertical_tabs) {
            reset_sidebar_list_state();
            settings::update_settings(*app_, [](settings::Config& s) { s.vertical_tabs = true; });
        }
        id = workbench_.create_workspace(chosen.folder, look.icon, chosen.name.value_or(""),
                                         look.color);
    } else {
        const app_state::Path old_folder = workbench_.workspace(id)->directory;
        workbench_.refolder_workspace(id, chosen.folder);
        // A file sidebar showing the old folder moves with the workspace; one showing another
        // folder is left alone.
        if (auto sidebar = file_sidebar(id);
            sidebar && chosen.folder != old_folder && app_->read(*sidebar).folder == old_folder)
            sidebar->update(*app_, [&](file_sidebar::FileSidebar& s,
                                       gui::Context<file_sidebar::FileSidebar>& c) {
                s.set_folder(chosen.folder, c);
            });
        workbench_.rename_workspace(id, chosen.name);
        if (chosen.appearance)
            workbench_.set_workspace_appearance(id, look.icon, look.color);
    }
    // The tour's first step is passed by any answer but an edit.
    if (mode != Mode::Edit)
        parts_->tour.workspace_chosen();
    // The window shows the workspace as a switch to it would: its tab with the keys, saved.
    activate_workspace(id);
}

void AppWindow::handle_tab_strip_event(const tab_strip::TabStripEvent& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::ShowPage>) {
                parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
                if (e.settings)
                    workbench_.show_page(workbench::Page::Settings);
                else
                    show_home();
                // The page replaces whatever overlay showed and takes the keys.
                refresh_after_settings();
                clear_filter();
            } else if constexpr (std::is_same_v<E, ev::ShowChatHistory>) {
                if (gui::Window* window = main_window())
                    parts_->modal.toggle_chat_history(*window);
            } else if constexpr (std::is_same_v<E, ev::ShowNewTabMenu>) {
                open_new_tab_menu(e.position);
            } else if constexpr (std::is_same_v<E, ev::ActivateTab>) {
                activate_tab(e.tab);
            } else if constexpr (std::is_same_v<E, ev::Close>) {
                switch (e.kind) {
                    case workbench::CloseKind::Tab:
                        // With the tab bar this only hides the tab from the bar.
                        parts_->saves.close_tab_command(e.id);
                        break;
                    case workbench::CloseKind::Workspace:
                        handle_tab_strip_event(ev::CloseWorkspace{e.id});
                        break;
                    case workbench::CloseKind::Pane:
                    case workbench::CloseKind::Window:
                        break;  // the strip shows neither panes nor the window's close
                }
            } else if constexpr (std::is_same_v<E, ev::MoveToInactive>) {
                if (workbench_.move_to_inactive(e.tab))
                    activate_tab(workbench_.active_tab);
            } else if constexpr (std::is_same_v<E, ev::SetPinned>) {
                if (!workbench_.tab(e.tab))
                    return;
                workbench_.set_tab_pinned(e.tab, e.pinned);
                workbench_.mark_used(e.tab);
                workbench_.tab(e.tab)->preview = false;
                if (vertical_tabs_shown(*app_))
                    parts_->chrome.reveal(e.tab);
                save_session();
            } else if constexpr (std::is_same_v<E, ev::KeepTab>) {
                if (wake_tab(workbench_, e.tab))
                    save_session();
            } else if constexpr (std::is_same_v<E, ev::RenameTab>) {
                rename_tab(e.tab);
            } else if constexpr (std::is_same_v<E, ev::CommitRename>) {
                if (e.name) {
                    if (e.target == RenameTarget::Tab)
                        workbench_.rename_tab(e.id, *e.name);
                    else
                        workbench_.rename_workspace(e.id, *e.name);
                }
                save_session();
                if (e.refocus)
                    keys_next_.pane = true;
            } else if constexpr (std::is_same_v<E, ev::MoveTab>) {
                if (e.group != 0) {
                    const workbench::Tab* dragged = workbench_.tab(e.tab);
                    if (!dragged || !dragged->pane_group || dragged->pane_group->uid() != e.group)
                        return;
                }
                uint32_t before = workbench_.active_tab;
                workbench::TabDestination to = workbench::destination::Inactive{};
                if (e.mode == tab_strip::MoveMode::BesideTab)
                    to = workbench::destination::BesideTab{e.target, e.after};
                else if (e.mode == tab_strip::MoveMode::IntoWorkspace)
                    to = workbench::destination::Workspace{e.target};
                if (!workbench_.move_tab(e.tab, to))
                    return;
                if (e.mode == tab_strip::MoveMode::Inactive && workbench_.active_tab == e.tab)
                    workbench_.activate_previous_tab(e.tab);
                if (workbench_.active_tab != before)
                    activate_tab(workbench_.active_tab);
                else if (workbench_.active_tab == e.tab)
                    keys_next_.pane = true;
                if (workbench_.tab(e.tab) && vertical_tabs_shown(*app_))
                    parts_->chrome.reveal(e.tab);
                save_session();
            } else if constexpr (std::is_same_v<E, ev::DeleteTab>) {
                // A live tab is asked to close (a busy one asks first); its closed entries go
                // either way.
                if (workbench_.tab(e.id))
                    parts_->saves.close_tab(e.id);
                auto before = workbench_.closed_chats.size();
                std::erase_if(workbench_.closed_chats,
                              [&](const workbench::ClosedChat& c) { return c.tab == e.id; });
                if (workbench_.closed_chats.size() != before)
                    save_session();
            } else if constexpr (std::is_same_v<E, ev::ReopenClosed>) {
                if (auto id = workbench_.restore_closed_chat(e.id))
                    activate_tab(*id);
            } else if constexpr (std::is_same_v<E, ev::ReviveTab>) {
                uint32_t id = e.id;
                if (!workbench_.tab(id)) {
                    auto back = workbench_.restore_closed_chat(id);
                    if (!back)
                        return;
                    id = *back;
                }
                workbench_.mark_used(id);
                activate_tab(id);
            } else if constexpr (std::is_same_v<E, ev::NewTabInWorkspace>) {
                if (workbench_.active_workspace != e.workspace ||
                    workbench_.page != workbench::Page::Tabs)
                    activate_workspace(e.workspace);
                open_new_tab_menu(e.position);
            } else if constexpr (std::is_same_v<E, ev::NewWorkspace>) {
                open_workspace_dialog();
            } else if constexpr (std::is_same_v<E, ev::SelectWorkspace>) {
                parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
                clear_filter();
                activate_workspace(e.workspace);
            } else if constexpr (std::is_same_v<E, ev::MoveWorkspace>) {
                if (workbench_.move_workspace(e.workspace, e.before))
                    save_session();
            } else if constexpr (std::is_same_v<E, ev::RenameWorkspace>) {
                rename_workspace(e.workspace);
            } else if constexpr (std::is_same_v<E, ev::CloseWorkspace>) {
                // Always asked first; its unsaved documents are saved before it goes.
                parts_->saves.request_close(
                    {workbench::CloseKind::Workspace, workbench::kClosePane, e.workspace, 0});
            } else if constexpr (std::is_same_v<E, ev::SubmitFilter>) {
                auto entries = tab_strip::filtered_tabs(workbench_, parts_->chrome.filter(*app_),
                                                        std::chrono::system_clock::now(),
                                                        tab_strip::local_zone());
                if (entries.empty())
                    return;
                const tab_strip::TabListEntry first = entries.front();
                std::optional<uint32_t> pane;
                if (const workbench::Tab* t = workbench_.tab(first.id); t && t->pane_group)
                    pane = tab_strip::matching_pane(*t->pane_group, parts_->chrome.filter(*app_));
                clear_filter();
                if (first.closed_chat || !workbench_.tab(first.id)) {
                    handle_tab_strip_event(ev::ReopenClosed{first.id});
                    return;
                }
                if (pane)
                    workbench_.tab(first.id)->pane_group->activate_pane(*pane);
                activate_tab(first.id);
            } else if constexpr (std::is_same_v<E, ev::TabMenu>) {
                open_tab_menu(e.position, e.tab);
            } else if constexpr (std::is_same_v<E, ev::WorkspaceMenu>) {
                open_workspace_menu(e.position, e.workspace);
            } else if constexpr (std::is_same_v<E, ev::EditWorkspace>) {
                open_workspace_dialog(e.workspace);
            } else if constexpr (std::is_same_v<E, ev::SetWorkspaceAppearance>) {
                // An icon position past the table changes nothing.
                if (workbench_.workspace(e.workspace)) {
                    workbench_.set_workspace_appearance(e.workspace, e.icon, e.color);
                    save_session();
                }
            } else if constexpr (std::is_same_v<E, ev::Refresh>) {
                // Escape in the tab filter: the filter is cleared, and the keyboard goes back to
                // the active pane.
                refresh_after_settings();
                // The window's own focus first; the active pane takes it when it takes keys.
                keys_next_.window = true;
                keys_next_.pane = true;
            }
        },
        event);
}

gui::AnyElement AppWindow::render_tab_strip(const Frame& frame, gui::Window& window,
                                            std::function<void()> open_shortcuts) {
    // A workspace's tile stays magnified only while its menu is the one open.
    if (parts_->chrome.state().menu_workspace && !parts_->chrome.popup_open(*app_))
        parts_->chrome.state().menu_workspace.reset();
    tab_strip::SidebarContext ctx;
    ctx.open_shortcuts = std::move(open_shortcuts);
    ctx.left = frame.sidebar_x;
    ctx.width = frame.sidebar_width;
    ctx.with_tabs = frame.with_tabs;
    ctx.bar = frame.bar;
    ctx.bar_area = {{frame.bar_rect.x, frame.bar_rect.y},
                    {frame.bar_rect.width, frame.bar_rect.height}};
    ctx.sidebars_swapped = frame.sidebar_on_right;
    // The tour's callouts stand back while anything is shown over the window.
    const bool covered =
        !parts_->modal.slot().is<modal::None>() || parts_->chrome.popup_open(*app_);
    ctx.tour_step = covered ? Tour::kOver : parts_->tour.step();
    ctx.context_menu_open = parts_->chrome.popup_open(*app_);
    const auto* active = workbench_.tab(workbench_.active_tab);
    // A lone video covers the whole content area, the file sidebar's place included.
    ctx.file_tree_toggle_enabled =
        active && active->pane_group && !active->pane_group->active_video_document();
    gui::Window* win = &window;
    ctx.toggle_vertical_tabs = [win] { win->dispatch_action(ToggleVerticalTabs{}); };
    ctx.toggle_file_tree = [](gui::Window& w) { w.dispatch_action(ToggleSidebar{}); };
    ctx.now = std::chrono::system_clock::now();
    ctx.zone = tab_strip::local_zone();
    gui::App* app = app_;
    auto self = self_.value_or(gui::WeakEntity<AppWindow>());
    ctx.view = self.id();
    // Events run after the click, never inside it.
    ctx.emit = [self, app](tab_strip::TabStripEvent e) {
        app->defer([self, e = std::move(e)](gui::App& a) {
            (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                w.handle_tab_strip_event(e);
                c.notify();
            });
        });
    };
    ctx.read_workbench = [self](const gui::App& a) -> const workbench::Workbench* {
        auto window = self.upgrade();
        return window ? &a.read(*window).workbench() : nullptr;
    };
    ctx.update = [self, app](std::function<void(tab_strip::TabStripState&)> f) {
        (void)self.update(*app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            f(w.parts_->chrome.state());
            c.notify();
        });
    };
    if (!settings::config_or_defaults(*app_).hide_model_usage_limits)
        ctx.usage_meter = [app] { return rate_limits::usage_meter_view(*app); };
    parts_->alerts.follow_bell(ctx.alerts);
    return tab_strip::render_sidebar(workbench_, parts_->chrome.state(), std::move(ctx), window);
}

}  // namespace zephrin::app
