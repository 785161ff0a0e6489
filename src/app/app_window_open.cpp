// Opening things in the main window: where a new tab goes, the folder new content starts in,
// file browsers, web pages and the project search in tabs of their own, and the overlays the
// window's actions open (the palette in its modes and the chat history).

#include "app/app_window.h"
#include "app/command_list.h"
#include "app/view_slot.h"
#include "app/window_parts.h"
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

// The palette replaces nothing but itself and the chat history: confirmations, the intro cards
// and the terms prompt keep the window.
bool palette_may_replace(const Modal& modal) {
    return std::holds_alternative<modal::None>(modal) ||
           std::holds_alternative<modal::Palette>(modal) ||
           std::holds_alternative<modal::History>(modal);
}

bool vertical_tabs_on(const gui::App& app) {
    return app.has_global<settings::Settings>() && settings::current_config(app).vertical_tabs;
}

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
    return vertical_tabs_on(*app_) ? workbench::Placement::Top : workbench::Placement::Bottom;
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
    finish_rename(tab_strip::RenameEnd::Commit);
    set_modal(modal::None{});
    if (vertical_tabs_shown())
        parts_->chrome.reveal(id);
    keys_next_.pane = true;
    if (tour_step_ == kTourOpenTabStep)
        tour_step_ = kTourOver;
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
    if (quitting_ || !palette_may_replace(parts_->modal.current()))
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

void AppWindow::open_palette(modal::PaletteMode mode, gui::Window& window) {
    if (quitting_ || !palette_may_replace(parts_->modal.current()))
        return;
    dismiss_tab_popups();
    finish_rename(tab_strip::RenameEnd::Commit);
    if (mode == modal::PaletteMode::Files) {
        open_file_search(window);
        return;
    }
    if (mode != modal::PaletteMode::Commands) {
        set_modal(modal::Palette{mode, nullptr, nullptr, nullptr});
        keys_next_.window = true;
        return;
    }
    settings::Config config = app_->has_global<settings::Settings>()
                                  ? settings::current_config(*app_)
                                  : settings::Config{};
    std::vector<size_t> offered;
    for (size_t row : commands::palette_rows(config)) {
        // Every row runs from the list: an action, a choice list, or the simulator picker.
        const commands::CommandEntry& entry = commands::kCommandTable[row];
        if (entry.action || !palette_choices(entry.choice_list).empty() ||
            (entry.kind == commands::CommandKind::ChoiceList &&
             entry.choice_list == commands::ChoiceList::Simulator))
            offered.push_back(row);
    }
    auto view = CommandList::create(std::move(offered), window, *app_);
    auto slot = std::make_shared<CommandSlot>(CommandSlot{view, {}});
    auto self = self_.value_or(gui::WeakEntity<AppWindow>());
    slot->subscriptions.push_back(app_->subscribe<CommandList::Chosen>(
        view, [self, window_id = window.id()](const auto&, const CommandList::Chosen& chosen,
                                              gui::App& a) {
            a.defer([self, window_id, row = chosen.row](gui::App& app) {
                gui::Window* w = gui::find_window(app, window_id);
                if (w == nullptr)
                    return;
                const commands::CommandEntry& entry = commands::kCommandTable[row];
                // The simulator row shows its picker in the palette's place.
                if (entry.kind == commands::CommandKind::ChoiceList &&
                    entry.choice_list == commands::ChoiceList::Simulator) {
                    (void)self.update(app, [&](AppWindow& aw, gui::Context<AppWindow>& c) {
                        aw.open_simulator_picker(*w);
                        c.notify();
                    });
                    return;
                }
                if (!entry.action)
                    return;
                // The palette's error line holds the commands back until the query changes.
                bool blocked = false;
                (void)self.update(app, [&](AppWindow& aw, gui::Context<AppWindow>&) {
                    const auto* palette = aw.parts_->modal.get_if<modal::Palette>();
                    blocked = palette && palette->error;
                });
                if (blocked)
                    return;
                if (entry.kind == commands::CommandKind::Dispatch) {
                    bool open = false;
                    (void)self.update(app, [&](AppWindow& aw, gui::Context<AppWindow>& c) {
                        open = aw.parts_->modal.is<modal::Palette>();
                        aw.refresh_after_settings();
                        c.notify();
                    });
                    if (!open)
                        return;
                }
                auto action = entry.action();
                w->dispatch_action(*action);
            });
        }));
    slot->subscriptions.push_back(app_->subscribe<CommandList::QueryChanged>(
        view, [self](const auto&, const CommandList::QueryChanged&, gui::App& a) {
            a.defer([self](gui::App& app) {
                (void)self.update(app, [](AppWindow& w, gui::Context<AppWindow>& c) {
                    auto* palette = w.parts_->modal.get_if<modal::Palette>();
                    if (!palette || !palette->commands || !palette->error)
                        return;
                    palette->error.reset();
                    c.notify();
                });
            });
        }));
    slot->subscriptions.push_back(app_->subscribe<CommandList::ChoiceMade>(
        view, [self](const auto&, const CommandList::ChoiceMade& made, gui::App& a) {
            a.defer([self, made](gui::App& app) {
                (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                    const auto* shown = w.parts_->modal.get_if<modal::Palette>();
                    if (!shown || shown->error)
                        return;
                    if (app.has_global<settings::Settings>())
                        settings::update_settings(app, [&](settings::Config& config) {
                            apply_choice(made.list, made.value, config);
                        });
                    // The palette stays in the list, its check mark on the new value, so the
                    // user can try one choice after another.
                    if (const auto* palette = w.parts_->modal.get_if<modal::Palette>();
                        palette && palette->commands)
                        palette->commands->view.read(app).list().update(
                            app, [](CommandRows::List&, CommandRows::Cx& lcx) { lcx.notify(); });
                    c.notify();
                });
            });
        }));
    set_modal(modal::Palette{mode, nullptr, slot, nullptr});
    // The query takes the keys, whatever focus move an earlier close left for the next frame.
    keys_next_.pane = false;
    keys_next_.window = false;
    view.update(*app_, [&](CommandList& s, gui::Context<CommandList>&) { s.focus(window, *app_); });
}

void AppWindow::open_file_search(gui::Window& window) {
    // The active workspace's folder, and every workspace's for the wider scope, one per workspace.
    const workbench::Workspace& space = workbench_.active_workspace_record();
    std::vector<app_state::Path> folders;
    for (const auto& ws : workbench_.workspaces)
        folders.push_back(ws.directory);
    auto view =
        path_search::view::PathSearch::create(space.directory, std::move(folders), window, *app_);
    auto slot = std::make_shared<FilesSlot>(FilesSlot{view, {}});
    auto self = self_.value_or(gui::WeakEntity<AppWindow>());
    using Search = path_search::view::PathSearch;
    slot->subscriptions.push_back(app_->subscribe<Search::Chosen>(
        view, [self](const auto&, const Search::Chosen& chosen, gui::App& a) {
            a.defer([self, path = chosen.path](gui::App& app) {
                (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                    // Only the search still showing opens what it found.
                    const auto* palette = w.parts_->modal.get_if<modal::Palette>();
                    if (!palette || !palette->files)
                        return;
                    w.refresh_after_settings();
                    w.open_path(path);
                    c.notify();
                });
            });
        }));
    slot->subscriptions.push_back(app_->subscribe<Search::Dismissed>(
        view, [self](const auto&, const Search::Dismissed&, gui::App& a) {
            a.defer([self](gui::App& app) {
                (void)self.update(app, [](AppWindow& w, gui::Context<AppWindow>& c) {
                    if (const auto* palette = w.parts_->modal.get_if<modal::Palette>();
                        palette && palette->files)
                        w.refresh_after_settings();
                    c.notify();
                });
            });
        }));
    set_modal(modal::Palette{modal::PaletteMode::Files, nullptr, nullptr, slot});
    keys_next_.pane = false;
    keys_next_.window = false;
    view.update(*app_, [&](Search& s, gui::Context<Search>&) { s.focus(window, *app_); });
}

void AppWindow::open_workspace_switcher(gui::Window& window) {
    if (quitting_ || !palette_may_replace(parts_->modal.current()))
        return;
    dismiss_tab_popups();
    finish_rename(tab_strip::RenameEnd::Commit);
    auto view = WorkspaceSwitcher::create(workbench_.workspaces, window, *app_);
    auto slot = std::make_shared<SwitcherSlot>(SwitcherSlot{view, {}});
    auto self = self_.value_or(gui::WeakEntity<AppWindow>());
    slot->subscriptions.push_back(app_->subscribe<WorkspaceSwitcher::Chosen>(
        view, [self](const auto&, const WorkspaceSwitcher::Chosen& chosen, gui::App& a) {
            a.defer([self, id = chosen.workspace](gui::App& app) {
                (void)self.update(app, [id](AppWindow& w, gui::Context<AppWindow>& c) {
                    // A workspace closed since the list was made changes nothing; the switcher
                    // stays up.
                    if (!w.workbench_.workspace(id))
                        return;
                    w.refresh_after_settings();
                    w.clear_filter();
                    w.activate_workspace(id);
                    c.notify();
                });
            });
        }));
    slot->subscriptions.push_back(app_->subscribe<WorkspaceSwitcher::Dismissed>(
        view, [self](const auto&, const WorkspaceSwitcher::Dismissed&, gui::App& a) {
            a.defer([self](gui::App& app) {
                (void)self.update(app, [](AppWindow& w, gui::Context<AppWindow>& c) {
                    if (w.parts_->modal.is<modal::Palette>())
                        w.refresh_after_settings();
                    c.notify();
                });
            });
        }));
    set_modal(modal::Palette{modal::PaletteMode::Workspaces, slot, nullptr, nullptr});
    view.update(*app_, [&](WorkspaceSwitcher& s, gui::Context<WorkspaceSwitcher>&) {
        s.focus(window, *app_);
    });
}

void AppWindow::toggle_chat_history(gui::Window& window) {
    if (parts_->modal.is<modal::History>()) {
        refresh_after_settings();
        return;
    }
    if (quitting_ || !palette_may_replace(parts_->modal.current()))
        return;
    close_pane_menu();
    auto picker = chat::resume::ThreadPicker::create({}, std::nullopt, window, *app_);
    auto slot = std::make_shared<HistorySlot>(HistorySlot{picker, {}});
    auto self = self_.value_or(gui::WeakEntity<AppWindow>());
    using Picker = chat::resume::ThreadPicker;
    slot->subscriptions.push_back(app_->subscribe<Picker::Chosen>(
        picker, [self](const gui::Entity<Picker>&, const Picker::Chosen& chosen, gui::App& a) {
            agent::ChatState state = chosen.state.clone();
            a.defer([self, state = std::move(state)](gui::App& app) mutable {
                (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                    w.refresh_after_settings();
                    w.on_pane_signal(nullptr, pane_group::pane_signal::OpenChat{std::move(state)});
                    c.notify();
                });
            });
        }));
    slot->subscriptions.push_back(app_->subscribe<Picker::Dismissed>(
        picker, [self](const gui::Entity<Picker>&, const Picker::Dismissed&, gui::App& a) {
            a.defer([self](gui::App& app) {
                (void)self.update(app, [](AppWindow& w, gui::Context<AppWindow>& c) {
                    if (w.parts_->modal.is<modal::History>())
                        w.refresh_after_settings();
                    c.notify();
                });
            });
        }));
    set_modal(modal::History{slot});
    picker.update(*app_, [&](Picker& p, gui::Context<Picker>&) { p.focus(window, *app_); });
}

void AppWindow::open_simulator_picker(gui::Window& window) {
    if (quitting_ || !palette_may_replace(parts_->modal.current()))
        return;
    dismiss_tab_popups();
    finish_rename(tab_strip::RenameEnd::Commit);
    auto view = simulator_view::SimulatorPicker::create(window, *app_);
    auto slot = std::make_shared<SimulatorSlot>(SimulatorSlot{view, {}});
    auto self = self_.value_or(gui::WeakEntity<AppWindow>());
    slot->subscriptions.push_back(app_->subscribe<simulator_view::SimulatorPicker::Chosen>(
        view,
        [self](const auto&, const simulator_view::SimulatorPicker::Chosen& chosen, gui::App& a) {
            a.defer([self, device = chosen.device](gui::App& app) {
                (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                    // Only the picker still showing acts.
                    const auto* palette = w.parts_->modal.get_if<modal::Palette>();
                    if (!palette || !palette->simulator)
                        return;
                    // A dismissed picker closes the palette; the focus goes back where it was.
                    w.refresh_after_settings();
                    if (device)
                        w.open_simulator(simulator_view::to_state(*device));
                    c.notify();
                });
            });
        }));
    set_modal(modal::Palette{modal::PaletteMode::Simulator, nullptr, nullptr, nullptr, slot});
    keys_next_.pane = false;
    keys_next_.window = false;
    view.read(*app_).focus(window, *app_);
}

void AppWindow::open_simulator(const app_state::SimulatorDevice& device) {
    if (quitting_)
        return;
    open_in_new_tab(device, current_directory());
    save_session();
}

}  // namespace zephrin::app
