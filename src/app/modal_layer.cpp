/*
 * Opens, replaces, drives and draws the window's modal slot. Each open method builds a view,
 * subscribes to its events, puts both in the slot through show(), and then gives the view the
 * focus. Events are not acted on while they are being emitted: the handlers defer, go through the
 * window link, and mostly look at the slot again, since the modal may have changed by then. Keys
 * take another path, from key() to a ModalKey whose action comes back through act(), which the
 * drawn buttons also call. What lies outside the slot, such as opening a path or switching
 * workspace, is left to the delegate.
 */
#include "app/modal_layer.h"

#include <algorithm>

#include "app/command_list.h"
#include "app/modal_view.h"
#include "app/save_flow.h"
#include "app/texts.h"
#include "app/tour.h"
#include "app/view_slot.h"
#include "app/window_services.h"
#include "app/workspace_switcher.h"
#include "chat/resume/thread_picker.h"
#include "commands/command_table.h"
#include "components/save_dialog/save_dialog.h"
#include "directory_picker/directory_picker.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "path_search/view.h"
#include "settings/settings_global.h"
#include "simulator_view/simulator_pane.h"
#include "simulator_view/simulator_picker.h"
#include "workbench/workbench.h"

namespace zephrin::app {
namespace {

// The palette replaces nothing but itself and the chat history: confirmations, the intro cards
// and the terms prompt keep the window.
bool palette_may_replace(const Modal& modal) {
    // History is in this set because the palette and the chat history may take each other's place.
    // The open methods ask this before they clear or build anything, so a refused call leaves the
    // window as it was.
    return std::holds_alternative<modal::None>(modal) ||
           std::holds_alternative<modal::Palette>(modal) ||
           std::holds_alternative<modal::History>(modal);
}

}  // namespace

// Keeps plain pointers and owns none of the three objects, so they must outlive this layer. The
// other methods use the pointers without a null check, which makes this the first call to make.
void ModalLayer::install(WindowServices& window, Tour& tour, Delegate& delegate) {
    window_ = &window;
    tour_ = &tour;
    delegate_ = &delegate;
}

// The way this code changes which modal shows. Acceptance is worked out afresh from the current
// settings on each call and handed to the slot along with the new modal; without a settings global
// there is nothing to ask about, and the terms count as accepted.
void ModalLayer::show(Modal next) {
    gui::App& app = window_->app();
    const auto terms =
        app.has_global<settings::Settings>() && !terms_accepted(settings::current_config(app))
            ? ModalSlot::Terms::NotAccepted
            : ModalSlot::Terms::Accepted;
    // Leaving the intro cards, however it happens, completes them and starts the tour.
    if (slot_.show(std::move(next), terms) != ModalSlot::Change::LeftOnboarding)
        return;
    // Without a settings global the completion is not stored, but the tour still starts.
    if (app.has_global<settings::Settings>())
        settings::update_settings(app, [](settings::Config& c) { c.onboarding_complete = true; });
    tour_->start();
}

// Does nothing when the stored acceptance matches this build's version or when there is no
// settings global, so it can be called without checking first.
void ModalLayer::require_terms() {
    gui::App& app = window_->app();
    if (app.has_global<settings::Settings>() && !terms_accepted(settings::current_config(app))) {
        show(modal::Terms{});
        // The prompt answers Enter only when no pane's control has the keys: a first tab opened
        // under it must not take the focus.
        window_->keys_next().pane = false;
        window_->keys_next().window = true;
    }
}

void ModalLayer::act(ModalAction action, uint8_t argument) {
    gui::App& app = window_->app();
    switch (action) {
        case ModalAction::AcceptTerms: {
            // An acceptance that arrives after the prompt has gone must not write to the settings.
            if (!slot_.is<modal::Terms>())
                return;
            // Must be stored before the next modal is shown: show() reads the acceptance back from
            // the settings, and would still report the terms as not accepted.
            settings::update_settings(app, [](settings::Config& c) {
                c.terms_acceptance =
                    settings::Acceptance{std::string(kTermsVersion), utc_timestamp()};
            });
            if (settings::current_config(app).onboarding_complete) {
                window_->refresh_after_settings();
            } else {
                // The intro cards have not been completed yet, so they follow the prompt from
                // their first page.
                show(modal::Onboarding{0});
                window_->keys_next().window = true;
            }
            return;
        }
        // The checks below run from the view that may still use the Escape itself to the plain
        // close at the end. The command list has no check of its own here, so its Escape goes
        // straight to the close.
        case ModalAction::EscapePalette:
            // The switcher's Escape first empties its search; only an empty one closes.
            if (const auto* palette = slot_.get_if<modal::Palette>();
                palette && palette->switcher && app.read(palette->switcher->view).escape(app))
                return;
            // The workspace dialog first closes its own popup; otherwise the palette goes back
            // to its commands.
            if (const auto* palette = slot_.get_if<modal::Palette>(); palette && palette->dialog) {
                // Carries the dialog's answer out of the update callback. With no main window the
                // dialog is not asked and the palette is not reopened, so the Escape has no
                // effect.
                bool consumed = false;
                gui::Window* window = window_->main_window();
                palette->dialog->view.update(
                    app, [&](directory_picker::DirectoryPicker& d,
                             gui::Context<directory_picker::DirectoryPicker>& dcx) {
                        if (window)
                            consumed = d.escape(*window, dcx);
                    });
                // open_palette lets this through because a palette may replace a palette; the
                // dialog's slot goes away when the command list takes over.
                if (!consumed && window)
                    open_palette(modal::PaletteMode::Commands, *window);
                return;
            }
            // The simulator picker's Escape first empties its search; an empty one closes the
            // palette, and the focus goes back where it was.
            if (const auto* palette = slot_.get_if<modal::Palette>();
                palette && palette->simulator &&
                app.read(palette->simulator->view).clear_query(app))
                return;
            // The file search's Escape first empties its query; only an empty one closes.
            if (const auto* palette = slot_.get_if<modal::Palette>(); palette && palette->files) {
                // Set by the callback: true means the search had a query to empty and this Escape
                // is used up.
                bool cleared = false;
                palette->files->view.update(app, [&](path_search::view::PathSearch& s,
                                                     gui::Context<path_search::view::PathSearch>&) {
                    cleared = s.clear_query(app);
                });
                if (cleared)
                    return;
            }
            window_->refresh_after_settings();
            return;
        // Also what Escape in the chat history sends, so it must not assume that the cards are
        // showing. Completing the cards is not recorded here but in show(), when the slot reports
        // that they were left.
        case ModalAction::FinishOnboarding:
            window_->refresh_after_settings();
            return;
        case ModalAction::ShowOnboardingPage:
            // Clamped because the argument is a bare number: 9 would show page 4. Going from card
            // to card is not leaving them, so the tour waits.
            show(modal::Onboarding{std::min<uint8_t>(argument, kLastOnboardingPage)});
            return;
        case ModalAction::CancelSave:
        case ModalAction::ConfirmSave:
        case ModalAction::DialogButton:
            // Both the save dialog and the close confirmation end here. For DialogButton the
            // argument tells which button it was: kConfirm, kDiscard or kCancel.
            delegate_->answer_close(action, argument);
            return;
    }
}

// Tells modal_key whether an input method is busy in the palette's query. The command list and the
// file search are asked; for the other palette modes the answer is false, and their Escape is
// handled as a normal key.
bool ModalLayer::composing() const {
    const auto* palette = slot_.get_if<modal::Palette>();
    if (!palette)
        return false;
    gui::App& app = window_->app();
    if (palette->commands)
        return app.read(palette->commands->view).composing(app);
    if (palette->files)
        return app.read(palette->files->view).composing(app);
    return false;
}

// Puts the message under the palette that is showing; with no palette it is dropped. In the
// command list a stored error also stops commands and choices until the query changes.
void ModalLayer::show_palette_error(std::string error) {
    auto* palette = slot_.get_if<modal::Palette>();
    if (!palette)
        return;
    // A copy, on purpose: the string itself is moved into the dialog below, and moving it here
    // first would leave the dialog an unspecified text.
    palette->error = error;
    if (palette->dialog)
        palette->dialog->view.update(window_->app(),
                                     [&](directory_picker::DirectoryPicker& d, auto& dcx) {
                                         d.set_error(std::move(error), dcx);
                                     });
}

// Entry point for the palette modes. It refuses while the application quits or while a modal that
// keeps the window is up, and clears popups and a running rename before anything new shows.
void ModalLayer::open_palette(modal::PaletteMode mode, gui::Window& window) {
    if (window_->quitting() || !palette_may_replace(slot_.current()))
        return;
    delegate_->clear_for_overlay(Delegate::Clear::PopupsAndRename);
    if (mode == modal::PaletteMode::Files) {
        open_file_search(window);
        return;
    }
    // The remaining modes are shown with the mode alone and no view, so render_palette_mode draws
    // them through its general path, and the window takes the keys.
    if (mode != modal::PaletteMode::Commands) {
        show(modal::Palette{mode, nullptr, nullptr, nullptr});
        window_->keys_next().window = true;
        return;
    }
    gui::App& app = window_->app();
    // Default settings stand in when there is no settings global, so the list can still be built.
    settings::Config config =
        app.has_global<settings::Settings>() ? settings::current_config(app) : settings::Config{};
    // Holds indices into kCommandTable, not positions in the shown list. The Chosen event hands
    // such an index back, and the handler below looks the entry up with it.
    std::vector<size_t> offered;
    for (size_t row : commands::palette_rows(config)) {
        // Every row runs from the list: an action, a choice list, or the simulator picker.
        const commands::CommandEntry& entry = commands::kCommandTable[row];
        // The Simulator list is let in by name, so its row is offered even if palette_choices has
        // nothing for it. A row with no action, no choices and another kind of list is left out.
        if (entry.action || !palette_choices(entry.choice_list).empty() ||
            (entry.kind == commands::CommandKind::ChoiceList &&
             entry.choice_list == commands::ChoiceList::Simulator))
            offered.push_back(row);
    }
    auto view = CommandList::create(std::move(offered), window, app);
    // The view and its subscriptions share one slot, so they are released together when the
    // palette is replaced and the last holder lets go.
    auto slot = std::make_shared<CommandSlot>(CommandSlot{view, {}});
    const WindowLink& link = window_->link();
    // Captures the window's id and not the reference: the work is deferred, and the window may be
    // closed before it runs. The row number is copied for the same reason, as the event is gone by
    // then.
    slot->subscriptions.push_back(app.subscribe<CommandList::Chosen>(
        view, [this, link, window_id = window.id()](const auto&, const CommandList::Chosen& chosen,
                                                    gui::App& a) {
            a.defer([this, link, window_id, row = chosen.row](gui::App& app) {
                gui::Window* w = gui::find_window(app, window_id);
                if (w == nullptr)
                    return;
                const commands::CommandEntry& entry = commands::kCommandTable[row];
                // The simulator row shows its picker in the palette's place.
                if (entry.kind == commands::CommandKind::ChoiceList &&
                    entry.choice_list == commands::ChoiceList::Simulator) {
                    (void)link.update(app, [&] { open_simulator_picker(*w); });
                    return;
                }
                // A row that has just a choice list stops here; its values arrive through
                // ChoiceMade.
                if (!entry.action)
                    return;
                // The palette's error line holds the commands back until the query changes.
                bool blocked = false;
                (void)link.update(
                    app,
                    [&] {
                        // This read sits after the simulator branch, so an error holds back
                        // commands but not the simulator picker. It changes nothing, hence no
                        // redraw.
                        const auto* palette = slot_.get_if<modal::Palette>();
                        blocked = palette && palette->error;
                    },
                    WindowLink::Redraw::No);
                if (blocked)
                    return;
                // Entries of this kind close the palette before their action is dispatched; the
                // other kinds run with the palette left open, which is why a held Enter must not
                // repeat them.
                if (entry.kind == commands::CommandKind::Dispatch) {
                    bool open = false;
                    (void)link.update(app, [&] {
                        // Has to be read before the close below, which would make it false. If the
                        // link does not run the callback, or another modal has taken over, it
                        // stays false and nothing is dispatched. Two quick choices therefore run
                        // the command once: the second finds no palette.
                        open = slot_.is<modal::Palette>();
                        window_->refresh_after_settings();
                    });
                    if (!open)
                        return;
                }
                // The table holds a function that makes the action, so each run dispatches a new
                // one.
                auto action = entry.action();
                w->dispatch_action(*action);
            });
        }));
    // Typing is what lifts the error and lets commands run again. The callback answers true when
    // there was an error to remove and false when nothing changed.
    slot->subscriptions.push_back(app.subscribe<CommandList::QueryChanged>(
        view, [this, link](const auto&, const CommandList::QueryChanged&, gui::App& a) {
            a.defer([this, link](gui::App& app) {
                (void)link.update_if(app, [&] {
                    auto* palette = slot_.get_if<modal::Palette>();
                    if (!palette || !palette->commands || !palette->error)
                        return false;
                    palette->error.reset();
                    return true;
                });
            });
        }));
    // Applies one value from a choice list to the settings. An error on the palette blocks this as
    // it blocks commands, and a choice that arrives after the palette closed is ignored.
    slot->subscriptions.push_back(app.subscribe<CommandList::ChoiceMade>(
        view, [this, link](const auto&, const CommandList::ChoiceMade& made, gui::App& a) {
            a.defer([this, link, made](gui::App& app) {
                (void)link.update_if(app, [&] {
                    const auto* shown = slot_.get_if<modal::Palette>();
                    if (!shown || shown->error)
                        return false;
                    if (app.has_global<settings::Settings>())
                        settings::update_settings(app, [&](settings::Config& config) {
                            // The list and the value come from the event, which was copied into
                            // the deferred call, so they do not depend on what the view shows by
                            // now.
                            apply_choice(made.list, made.value, config);
                        });
                    // The palette stays in the list, its check mark on the new value, so the
                    // user can try one choice after another.
                    if (const auto* palette = slot_.get_if<modal::Palette>();
                        palette && palette->commands)
                        palette->commands->view.read(app).list().update(
                            app, [](CommandRows::List&, CommandRows::Cx& lcx) { lcx.notify(); });
                    return true;
                });
            });
        }));
    // The list must sit in `commands`: composing(), the rendering and the handlers above find it
    // through that member. Showing comes before focusing, so the view is already in the slot when
    // it gets the keys.
    show(modal::Palette{mode, nullptr, slot, nullptr});
    // The query takes the keys, whatever focus move an earlier close left for the next frame.
    window_->keys_next() = {};
    view.update(app, [&](CommandList& s, gui::Context<CommandList>&) { s.focus(window, app); });
}

// Does not check for quitting, for a modal that keeps the window or for open popups; it relies on
// open_palette having done so.
void ModalLayer::open_file_search(gui::Window& window) {
    gui::App& app = window_->app();
    workbench::Workbench& bench = window_->workbench();
    // The active workspace's folder, and every workspace's for the wider scope, one per workspace.
    const workbench::Workspace& space = bench.active_workspace_record();
    // Copies the folders as they are now, so a workspace added while the search is open is not
    // part of it. Duplicates stay: two workspaces on one folder give two entries.
    std::vector<app_state::Path> folders;
    for (const auto& ws : bench.workspaces)
        folders.push_back(ws.directory);
    auto view =
        path_search::view::PathSearch::create(space.directory, std::move(folders), window, app);
    auto slot = std::make_shared<FilesSlot>(FilesSlot{view, {}});
    const WindowLink& link = window_->link();
    using Search = path_search::view::PathSearch;
    // The chosen path is copied into the deferred call, since the event itself does not last until
    // it runs. The search is closed first and the path opened after that.
    slot->subscriptions.push_back(app.subscribe<Search::Chosen>(
        view, [this, link](const auto&, const Search::Chosen& chosen, gui::App& a) {
            a.defer([this, link, path = chosen.path](gui::App& app) {
                (void)link.update_if(app, [&] {
                    // Only the search still showing opens what it found.
                    const auto* palette = slot_.get_if<modal::Palette>();
                    if (!palette || !palette->files)
                        return false;
                    window_->refresh_after_settings();
                    delegate_->open_path(path);
                    return true;
                });
            });
        }));
    // The check keeps a late dismissal from closing another modal that has taken the search's
    // place.
    slot->subscriptions.push_back(app.subscribe<Search::Dismissed>(
        view, [this, link](const auto&, const Search::Dismissed&, gui::App& a) {
            link.defer(a, [this] {
                if (const auto* palette = slot_.get_if<modal::Palette>(); palette && palette->files)
                    window_->refresh_after_settings();
            });
        }));
    show(modal::Palette{modal::PaletteMode::Files, nullptr, nullptr, slot});
    window_->keys_next() = {};
    view.update(app, [&](Search& s, gui::Context<Search>&) { s.focus(window, app); });
}

// Replaces the current palette or the chat history with a switcher built from the workspaces at
// this moment. It is a separate entry from open_palette, so it repeats the same guards.
void ModalLayer::open_workspace_switcher(gui::Window& window) {
    if (window_->quitting() || !palette_may_replace(slot_.current()))
        return;
    delegate_->clear_for_overlay(Delegate::Clear::PopupsAndRename);
    gui::App& app = window_->app();
    auto view = WorkspaceSwitcher::create(window_->workbench().workspaces, window, app);
    auto slot = std::make_shared<SwitcherSlot>(SwitcherSlot{view, {}});
    const WindowLink& link = window_->link();
    slot->subscriptions.push_back(app.subscribe<WorkspaceSwitcher::Chosen>(
        view, [this, link](const auto&, const WorkspaceSwitcher::Chosen& chosen, gui::App& a) {
            // The workspace's id is captured rather than a reference to its record, which may have
            // gone from the list before the deferred call runs.
            a.defer([this, link, id = chosen.workspace](gui::App& app) {
                (void)link.update_if(app, [&] {
                    // A workspace closed since the list was made changes nothing; the switcher
                    // stays up.
                    if (!window_->workbench().workspace(id))
                        return false;
                    window_->refresh_after_settings();
                    delegate_->switch_workspace(id);
                    return true;
                });
            });
        }));
    slot->subscriptions.push_back(app.subscribe<WorkspaceSwitcher::Dismissed>(
        view, [this, link](const auto&, const WorkspaceSwitcher::Dismissed&, gui::App& a) {
            link.defer(a, [this] {
                if (slot_.is<modal::Palette>())
                    window_->refresh_after_settings();
            });
        }));
    // Stored as `switcher`, the member that act() asks first on Escape and that the Workspaces
    // mode draws.
    show(modal::Palette{modal::PaletteMode::Workspaces, slot, nullptr, nullptr});
    view.update(
        app, [&](WorkspaceSwitcher& s, gui::Context<WorkspaceSwitcher>&) { s.focus(window, app); });
}

void ModalLayer::toggle_chat_history(gui::Window& window) {
    // Comes before the quitting check, so an open history can still be closed while the
    // application quits.
    if (slot_.is<modal::History>()) {
        window_->refresh_after_settings();
        return;
    }
    if (window_->quitting() || !palette_may_replace(slot_.current()))
        return;
    // Clears less than the palette does: the pane menu closes, while the value used for popups and
    // a rename is not passed.
    delegate_->clear_for_overlay(Delegate::Clear::PaneMenu);
    gui::App& app = window_->app();
    auto picker = chat::resume::ThreadPicker::create({}, std::nullopt, window, app);
    auto slot = std::make_shared<HistorySlot>(HistorySlot{picker, {}});
    const WindowLink& link = window_->link();
    using Picker = chat::resume::ThreadPicker;
    slot->subscriptions.push_back(app.subscribe<Picker::Chosen>(
        picker,
        [this, link](const gui::Entity<Picker>&, const Picker::Chosen& chosen, gui::App& a) {
            // The event is const and short-lived, so its state is cloned. The shared pointer keeps
            // the deferred callback copyable, and the state is moved out when that callback runs.
            auto state = std::make_shared<agent::ChatState>(chosen.state.clone());
            link.defer(a, [this, state] {
                window_->refresh_after_settings();
                delegate_->open_chat(std::move(*state));
            });
        }));
    slot->subscriptions.push_back(app.subscribe<Picker::Dismissed>(
        picker, [this, link](const gui::Entity<Picker>&, const Picker::Dismissed&, gui::App& a) {
            link.defer(a, [this] {
                // A dismissal that comes after the history was replaced, say by the palette, must
                // not close the newcomer.
                if (slot_.is<modal::History>())
                    window_->refresh_after_settings();
            });
        }));
    show(modal::History{slot});
    picker.update(app, [&](Picker& p, gui::Context<Picker>&) { p.focus(window, app); });
}

// Reached from the command list's simulator row, among others it may serve, with the palette still
// up; the guard accepts that, and show() below swaps the command list for the picker.
void ModalLayer::open_simulator_picker(gui::Window& window) {
    if (window_->quitting() || !palette_may_replace(slot_.current()))
        return;
    delegate_->clear_for_overlay(Delegate::Clear::PopupsAndRename);
    gui::App& app = window_->app();
    auto view = simulator_view::SimulatorPicker::create(window, app);
    auto slot = std::make_shared<SimulatorSlot>(SimulatorSlot{view, {}});
    const WindowLink& link = window_->link();
    slot->subscriptions.push_back(app.subscribe<simulator_view::SimulatorPicker::Chosen>(
        view, [this, link](const auto&, const simulator_view::SimulatorPicker::Chosen& chosen,
                           gui::App& a) {
            a.defer([this, link, device = chosen.device](gui::App& app) {
                (void)link.update_if(app, [&] {
                    // Only the picker still showing acts.
                    const auto* palette = slot_.get_if<modal::Palette>();
                    if (!palette || !palette->simulator)
                        return false;
                    // A dismissed picker closes the palette; the focus goes back where it was.
                    window_->refresh_after_settings();
                    // One event serves both outcomes: with a device the simulator opens, and
                    // without one the picker was dismissed and closing the palette was all there
                    // was to do.
                    if (device)
                        delegate_->open_simulator(simulator_view::to_state(*device));
                    return true;
                });
            });
        }));
    // The picker is the fifth member. The three null pointers before it are the switcher, the
    // command list and the file search.
    show(modal::Palette{modal::PaletteMode::Simulator, nullptr, nullptr, nullptr, slot});
    window_->keys_next() = {};
    view.read(app).focus(window, app);
}

// An empty result means that no modal shows and the key is free for the rest of the window. This
// differs from a Pass outcome, where a modal is up but leaves this key to its view.
std::optional<ModalKey> ModalLayer::key(const gui::KeyDownEvent& event) const {
    if (slot_.empty())
        return std::nullopt;
    const auto* close = slot_.get_if<modal::Close>();
    // Asked of the workbench on each key, so the answer follows the documents as they are now. For
    // other modals it is false, and modal_key does not use it there.
    const bool unsaved = close && window_->workbench().confirmation(close->target).offers_discard;
    return modal_key(slot_.current(), event, unsaved, composing());
}

// Draws the modal in the slot, or gives nothing when it is empty. The terms prompt gets its own
// quit callback, since quitting is not one of the modal actions.
std::optional<gui::AnyElement> ModalLayer::render(gui::Window& window) {
    if (slot_.empty())
        return std::nullopt;
    gui::App* app = &window_->app();
    const WindowLink& link = window_->link();
    // Buttons act through the window link like the other callbacks; the app is captured by pointer
    // because the callback outlives this call.
    ModalSend send = [this, link, app](ModalAction action, uint8_t argument) {
        (void)link.update(*app, [&] { act(action, argument); });
    };
    if (slot_.is<modal::Terms>()) {
        return render_terms(window, *app, send, [this, link, app] {
            (void)link.update(
                *app, [&] { window_->quit_application(); }, WindowLink::Redraw::No);
        });
    }
    const workbench::Workbench& bench = window_->workbench();
    if (const auto* close = slot_.get_if<modal::Close>()) {
        if (close->dialog)
            return render_save_dialog(close->dialog->dialog, window);
        auto confirmation = bench.confirmation(close->target);
        // For drawing, a confirmation with detail text counts as unsaved even when it offers no
        // discard.
        const bool unsaved = confirmation.offers_discard || !confirmation.detail.empty();
        CloseMark mark;
        const workbench::Workspace* closing = close->target.kind == workbench::CloseKind::Workspace
                                                  ? bench.workspace(close->target.id)
                                                  : nullptr;
        // A closing workspace is marked with its own chip. If its id is no longer found, the save
        // mark is used as for other targets.
        if (closing)
            mark.workspace = workbench::Chip::of(*closing);
        else
            mark.save = unsaved;
        return render_close_confirmation(confirmation, unsaved, mark, window, *app, send);
    }
    if (const auto* intro = slot_.get_if<modal::Onboarding>())
        return render_onboarding(intro->page, window, *app, send);
    // Deferred so that the modal is not taken away while the handler of its own element is still
    // running.
    auto dismiss = [this, link](gui::Window&, gui::App& a) {
        link.defer(a, [this] { window_->refresh_after_settings(); });
    };
    if (const auto* history = slot_.get_if<modal::History>(); history && history->picker)
        return render_hosted(gui::view(history->picker->view), "chat-history", window, dismiss);
    if (const auto* palette = slot_.get_if<modal::Palette>())
        return render_palette_mode(*palette, window, dismiss);
    // Reached by a chat history without a picker: the slot is not empty, so an empty element is
    // drawn.
    return gui::AnyElement(gui::div());
}

// Each mode draws its own view if the slot has one. A mode without its view leaves the switch and
// gets the general palette with no rows. `dismiss` is moved just in branches that return, so it is
// still intact for that last call.
gui::AnyElement ModalLayer::render_palette_mode(
    const modal::Palette& palette, gui::Window& window,
    std::function<void(gui::Window&, gui::App&)> dismiss) {
    std::vector<PaletteRow> rows;
    const char* title = text::kCommandPalette;
    switch (palette.mode) {
        case modal::PaletteMode::Commands:
            // This call is given palette.error to draw. The workspace dialog gets its message
            // another way, from show_palette_error through set_error.
            if (palette.commands)
                return render_palette_view(title, gui::view(palette.commands->view), window,
                                           std::move(dismiss), palette.error);
            break;
        case modal::PaletteMode::WorkspaceDialog:
            if (palette.dialog)
                return render_palette_dialog(gui::view(palette.dialog->view), window,
                                             std::move(dismiss));
            break;
        case modal::PaletteMode::Workspaces:
            if (palette.switcher)
                return render_palette_view(text::kSwitchWorkspace,
                                           gui::view(palette.switcher->view), window,
                                           std::move(dismiss));
            break;
        case modal::PaletteMode::Simulator:
            if (palette.simulator)
                return render_palette_view(text::kOpenSimulator, gui::view(palette.simulator->view),
                                           window, std::move(dismiss));
            break;
        case modal::PaletteMode::Files:
            // Set before the view is checked, so the general palette carries the file search's
            // title as well.
            title = text::kSearchFiles;
            if (palette.files)
                return render_palette_view(title, gui::view(palette.files->view), window,
                                           std::move(dismiss));
            break;
    }
    return render_palette(title, std::move(rows), window, window_->app(), std::move(dismiss));
}

}  // namespace zephrin::app
