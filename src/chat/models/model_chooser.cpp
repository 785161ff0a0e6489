/*
 * Opens the two pickers of a chat, carries out what is picked in them, and tells the composer how
 * to draw its chips. Chip clicks and key actions lead to open_model_selector, whose picker reports
 * back through listener_for to handle_picker_event. That function changes the ChatController and
 * the catalog's stored preferences, then emits view events so the rest of the chat follows.
 * Display code works from a ChatSnapshot taken afresh from the view, so update_choices has to run
 * again after a change for an open model chooser to show it. The open picker, the popup host and
 * the tour step are shared through the view's Choosers.
 */
#include "chat/models/model_chooser.h"

#include <algorithm>
#include <chrono>

#include "accounts/accounts.h"
#include "chat/composer/composer.h"
#include "chat/model/conversation.h"
#include "chat/models/catalog.h"
#include "chat/models/reasoning.h"
#include "chat/models/selection.h"
#include "chat/view/chat_view.h"
#include "common/actions.h"
#include "components/confirm/confirm.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "gui/element/view.h"
#include "gui/input/action_registry.h"
#include "gui/input/keymap.h"
#include "gui/window/window.h"

namespace zephrin::chat::choosers {

namespace {

namespace cmd = agent::chat_command;
namespace pe = picker::picker_event;

constexpr float kModelChooserWidth = 340;
constexpr float kLevelsChooserWidth = 180;
// The chooser's lower-left corner sits this far above the chip's upper-left corner.
constexpr float kAboveChip = 6;

// The switch has no default, so a compiler that checks enum switches can point out a new phase
// kind that is not mapped here.
SessionKind session_kind(const ChatPhase& phase) {
    switch (phase.kind) {
        case ChatPhase::Kind::Connecting:
            return SessionKind::Starting;
        case ChatPhase::Kind::Ready:
            return SessionKind::Ready;
        case ChatPhase::Kind::ModelChanging:
            return SessionKind::SwitchingModel;
        case ChatPhase::Kind::Disconnected:
            return SessionKind::Stopped;
    }
    // Reached only when kind holds none of the listed values; without it the function could run
    // off its end with no return value, which is undefined behaviour.
    return SessionKind::Starting;
}

// A session that is changing its model counts as up here, while one that is connecting or
// disconnected does not.
bool session_up(const ChatController& c) {
    return c.phase().is(ChatPhase::Kind::Ready) || c.phase().is(ChatPhase::Kind::ModelChanging);
}

// Wall-clock time rather than a steady clock, so a stamp stored in one run can be compared with
// one from another. One second is 1,000,000 units.
int64_t now_micros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// After any change of the chat's selection: saved-state change, then selection change.
void selection_changed(gui::Context<ChatView>& cx) {
    cx.emit(chat_view_event::Changed{});
    cx.emit(chat_view_event::InputChanged{});
    cx.notify();
}

// The next prompt carries the changed settings; queued prompts take them at once.
void apply_selection(ChatController& c) {
    // An idle chat needs no mark: there is no running prompt whose settings could differ from the
    // ones just chosen.
    if (c.busy())
        c.mark_settings_changed();
    c.retarget_queue();
}

// Reads harness, model and reasoning back from the controller, so it has to be called after the
// controller was changed; called earlier it would store the old selection.
void record_selection(Catalog& catalog, const ChatController& c) {
    catalog.prefs.record_selection(c.state().harness, c.state().model, c.state().reasoning);
}

// The returned callback holds the view weakly. The view's choosers keep the picker, so a strong
// handle in its listener could keep the view alive in a circle. The levels flag is fixed at
// opening and tells the shared handler which of the two choosers sent the event.
picker::PickerListener listener_for(gui::WeakEntity<ChatView> weak, bool levels) {
    return [weak, levels](picker::PickerEvent event, gui::Window& window, gui::App& app) {
        (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
            handle_picker_event(v, levels, std::move(event), window, cx);
        });
    };
}

}  // namespace

// The subscriptions are kept in the returned object, beside the host. Their callbacks reach it
// again through v.choosers(), so the view must have stored the result before one of them runs.
std::shared_ptr<Choosers> attach(ChatView& view, gui::Context<ChatView>& cx) {
    auto made = std::make_shared<Choosers>();
    made->host = cx.app().new_entity<popup::PopupHost>(
        [](gui::Context<popup::PopupHost>&) { return popup::PopupHost(); });
    made->subscriptions.push_back(cx.subscribe<composer::Composer::OpenChooser>(
        view.composer(), [](ChatView& v, const auto&, const composer::Composer::OpenChooser& e,
                            gui::Context<ChatView>& vcx) {
            // The window is looked up at the time of the click, and the click is dropped if none
            // is found.
            gui::Window* w = gui::find_window(vcx.app(), v.bound_window());
            if (!w)
                return;
            // Segment 1 is the reasoning chip and opens the levels; any other segment opens the
            // model chooser. The same numbering is used for chip_bounds and for open_chooser in
            // fill_chip_props.
            open_model_selector(v, e.segment == 1, *w, vcx);
        }));
    // Another chat of the same harness may learn the account's plan: the open chooser's badge
    // follows.
    made->subscriptions.push_back(
        cx.observe_global<accounts::Accounts>([](ChatView& v, gui::Context<ChatView>& vcx) {
            Choosers& s = v.choosers();
            if (!s.model_chooser)
                return;
            // The snapshot is needed here for its harness, which selects the account plan, as well
            // as for the badge itself.
            const ChatSnapshot chat = snapshot_of(v);
            s.model_chooser->set_badge(
                model_badge(chat, accounts::account_plan(vcx.app(), chat.harness)), vcx.app());
        }));
    return made;
}

// Gathers controller, conversation and chooser state in one value, so the row, tab and badge
// functions need no access to the view. It does not follow later changes: take a new one after
// altering the controller.
ChatSnapshot snapshot_of(const ChatView& view) {
    const ChatController& c = view.controller();
    const Conversation& conversation = c.conversation();
    ChatSnapshot s;
    s.harness = c.state().harness;
    s.model = c.state().model;
    s.models = c.models();
    s.error = c.error();
    s.session = session_kind(c.phase());
    // Tells a session that was lost from one that never came up: Disconnected alone is not enough,
    // was_connected must be set too.
    s.reconnecting = c.phase().is(ChatPhase::Kind::Disconnected) && c.phase().was_connected;
    s.agent_busy = c.busy();
    // Covers a prompt from the moment it is being sent for as long as its id is among the
    // submitted ones.
    s.dispatch_pending = conversation.sending() || !conversation.submitted_ids().empty();
    // A busy agent counts as a started thread even if the controller does not report one yet.
    s.thread_started = c.thread_started() || c.busy();
    s.remote = c.state().machine.has_value();
    s.favourites_view = view.choosers().favourites_view;
    s.service_tier = c.service_tier();
    return s;
}

void open_model_selector(ChatView& view, bool levels, gui::Window& window,
                         gui::Context<ChatView>& cx) {
    ChatController& c = view.controller();
    // A chat whose state names a machine gets neither chooser; the call returns with nothing
    // changed.
    if (c.state().machine)
        return;
    Choosers& popovers = view.choosers();
    gui::App& app = cx.app();
    ChatSnapshot chat = snapshot_of(view);
    std::optional<picker::ChatPicker> opened;
    if (levels) {
        std::vector<Choice> rows = reasoning_rows(chat, c.state().reasoning);
        // Checked before anything is closed, so a chat with no levels to offer leaves the popover
        // that is already open in place.
        if (rows.empty())
            return;
        opened = picker::ChatPicker::open(std::move(rows), std::nullopt, kLevelsChooserWidth,
                                          window, app, listener_for(cx.weak_entity(), true));
    } else {
        // Asks for a newer model list only when a session is up to receive the command. The
        // chooser opens at once with the models known now and does not wait for the answer.
        if (session_up(c))
            c.send_command(cmd::RefreshModels{});
        PreferencesView prefs = preferences_view(catalog_of(app));
        opened = picker::ChatPicker::open(
            model_choice_sections(chat, prefs), picker::Tabs{harness_tabs(chat), chooser_tab(chat)},
            kModelChooserWidth, window, app, listener_for(cx.weak_entity(), false));
    }
    // One picker at a time: the resume picker closes, and a previous chooser goes with its
    // subscriptions.
    view.composer().update(
        app, [&](composer::Composer& composer, gui::Context<composer::Composer>& ccx) {
            composer.close_thread_picker(window, ccx);
        });
    // The new picker is already built and held in the local variable, so both slots can be emptied
    // here. At most one of them is filled afterwards, in step with the open field.
    popovers.model_chooser.reset();
    popovers.levels_chooser.reset();
    // Taken before the move below, because the host needs the picker after the ChatPicker has gone
    // into its slot. The optional is filled at this point: both branches above either assign it or
    // return.
    gui::Entity<picker::ChoicePicker> shown = opened->picker;
    if (levels) {
        popovers.levels_chooser = std::move(opened);
        popovers.open = Popover::ReasoningChooser;
    } else {
        popovers.model_chooser = std::move(opened);
        popovers.open = Popover::ModelChooser;
        // Moves the tour on only from the model step. A tour at the send step, or one that is
        // over, stays where it is when the chooser is opened again.
        if (popovers.tour_step == onboarding::kTourModelStep)
            popovers.tour_step = onboarding::kTourSendStep;
        // Has to follow the assignment, since update_choices returns early while the slot is
        // empty. It supplies what open was not given: the groups, the empty state and the badge.
        update_choices(view, window, cx);
    }
    const gui::Bounds<> chip = view.composer().read(app).chip_bounds(levels ? 1 : 0);
    // The popup's bottom-left corner is pinned, so it grows upwards from the chip. With a chip
    // whose top is at y = 700, the anchor lies at 700 - 6 = 694.
    popup::PopupAnchor anchor{popup::AnchorKind::Anchored,
                              gui::AnchorCorner::BottomLeft,
                              {chip.origin.x, chip.origin.y - kAboveChip}};
    popovers.host.update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.open(shown, anchor, window, hcx);
    });
    (levels ? popovers.levels_chooser : popovers.model_chooser)->focus(window, app);
    cx.notify();
}

// Ends either chooser: clears the state the chips are drawn from, drops the pickers, closes the
// popup and gives the keyboard back to the input.
void dismiss_choice_picker(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    Choosers& popovers = view.choosers();
    popovers.open = Popover::None;
    popovers.model_chooser.reset();
    popovers.levels_chooser.reset();
    popovers.host.update(cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        // The host may have nothing open by now, for instance when this is called with no chooser
        // showing, so close is called only for an open popup.
        if (h.is_open())
            h.close(window, hcx);
    });
    view.focus_input(window, cx.app());
    cx.notify();
}

// Switches the chat to another harness and connects it. A switch that is not allowed returns
// silently, with no event and no error, so callers cannot tell from here whether it took place.
void select_harness(ChatView& view, agent::Harness harness, gui::Window& window,
                    gui::Context<ChatView>& cx) {
    ChatController& c = view.controller();
    if (!harness_switch_allowed(snapshot_of(view), harness))
        return;
    Catalog& catalog = catalog_of(cx.app());
    // The new harness needs a model of its own; it is worked out from the models the catalog has
    // for this harness and the chat's directory, together with the harness's catalog entry.
    c.switch_harness(harness,
                     model_after_harness_switch(catalog.models_for(harness, c.state().directory),
                                                catalog.lookup(harness)));
    // Connecting comes after the switch so that it acts on the new harness. The event source it
    // returns is handed to ConnectionHost::listen below, which takes it over by move.
    auto events = c.connect(catalog);
    record_selection(catalog, c);
    ConnectionHost::listen(view, std::move(events), window, cx);
    update_choices(view, window, cx);
    selection_changed(cx);
}

// With is_level set, value is a reasoning level, otherwise a model. Both paths change the
// controller first, then the queue, then the stored selection.
void select_model(ChatView& view, bool is_level, const std::string& value,
                  gui::Context<ChatView>& cx) {
    ChatController& c = view.controller();
    Catalog& catalog = catalog_of(cx.app());
    if (is_level) {
        // A level is accepted only if the current model lists it. With levels "low" and "high",
        // the value "medium" changes and stores nothing, though the change events below are still
        // sent.
        const Model* model = current_model(c.models(), c.state().model);
        if (model && std::find(model->reasoning.begin(), model->reasoning.end(), value) !=
                         model->reasoning.end()) {
            c.choose_reasoning(value);
            apply_selection(c);
            record_selection(catalog, c);
        }
        selection_changed(cx);
        return;
    }
    // The recent entry is filed under the chat's current harness, so a switch of harness has to be
    // finished before this call.
    catalog.prefs.note_recent_model(c.state().harness, value, now_micros());
    c.choose_model(value);
    apply_selection(c);
    record_selection(catalog, c);
    selection_changed(cx);
}

void choose_setting(ChatView& view, picker::SettingKind kind, const std::string& value,
                    gui::Window& window, gui::Context<ChatView>& cx) {
    ChatController& c = view.controller();
    if (kind == picker::SettingKind::PermissionMode) {
        std::optional<PermissionMode> mode = parse_permission_mode(value);
        // Text that names no permission mode is ignored without an error or an event.
        if (!mode)
            return;
        if (c.busy())
            c.mark_settings_changed();
        const auto allowed = preferences::allowed_modes(c.state().harness);
        // A mode can be readable and still not be offered by this harness. That case sets an error
        // and never reaches the preferences; the store itself happens in the condition of the next
        // branch.
        if (std::find(allowed.begin(), allowed.end(), *mode) == allowed.end()) {
            c.set_error(std::string("Unsupported permission mode"));
        } else if (auto stored =
                       catalog_of(cx.app()).prefs.set_permission_mode(c.state().harness, *mode);
                   !stored) {
            c.set_error(stored.error().to_string());
        }
        // Sent after a failure too, so that the view is told to redraw with the error that was
        // just set.
        selection_changed(cx);
        return;
    }
    const Model* model = current_model(c.models(), c.state().model);
    std::optional<SpeedConfirmation> ask = speed_confirmation(c.state().harness, model, value);
    // No confirmation text means the tier needs no question and takes effect at once.
    if (!ask) {
        c.set_service_tier(value);
        selection_changed(cx);
        return;
    }
    // The chooser and the dialog share one popup host, so the chooser must be closed first.
    // Dismissing after the dialog was opened would close the dialog instead.
    dismiss_choice_picker(view, window, cx);
    auto weak = cx.weak_entity();
    // The button's callback runs long after this function has returned, so it keeps its own copy
    // of the tier and a weak handle to the view. The outer lambda may use references because it
    // only builds the dialog.
    auto dialog = cx.app().new_entity<confirm::Confirm>([&](gui::Context<confirm::Confirm>& dcx) {
        return confirm::Confirm(dcx, ask->title, ask->message,
                                ui::Mark{role::speed, std::string("icons/flash-fill.svg")},
                                "Turn On", [weak, tier = value](gui::Window&, gui::App& app) {
                                    (void)weak.update(
                                        app, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                                            // On this path the tier is set nowhere else, so it
                                            // stays as it was until the button is pressed.
                                            v.controller().set_service_tier(tier);
                                            selection_changed(vcx);
                                        });
                                });
    });
    view.choosers().host.update(
        cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
            h.open(dialog, {popup::AnchorKind::Modal, gui::AnchorCorner::TopLeft, {}}, window, hcx);
        });
}

void step_reasoning(ChatView& view, bool raise, gui::Context<ChatView>& cx) {
    ChatSnapshot chat = snapshot_of(view);
    // A model that is named but not found in the list has no known levels to step through. A chat
    // with no model named goes on, and step_reasoning_level decides.
    if (chat.model && !current_model(chat.models, chat.model))
        return;
    std::optional<std::string> next =
        step_reasoning_level(chat, view.controller().state().reasoning, raise);
    // No value means there is no step to take. A step goes through select_model, so it is checked,
    // applied to the queue and recorded just like a level picked from the list.
    if (next)
        select_model(view, true, *next, cx);
}

void update_choices(ChatView& view, gui::Window&, gui::Context<ChatView>& cx) {
    Choosers& popovers = view.choosers();
    // Only the model chooser is refreshed, so callers may use this freely while the levels
    // chooser, or nothing, is open.
    if (!popovers.model_chooser)
        return;
    gui::App& app = cx.app();
    ChatSnapshot chat = snapshot_of(view);
    PreferencesView prefs = preferences_view(catalog_of(app));
    std::optional<EmptyState> empty = chooser_empty_state(chat);
    // The groups depend on the empty state, so they are built before it is moved into set_choices;
    // swapping the two steps would hand over a moved-from value.
    std::vector<ChoiceGroup> groups = chooser_groups(chat, prefs, empty);
    popovers.model_chooser->set_choices(model_choice_sections(chat, prefs), chooser_tab(chat),
                                        std::move(empty), app);
    popovers.model_chooser->set_groups(std::move(groups), app);
    popovers.model_chooser->set_badge(model_badge(chat, accounts::account_plan(app, chat.harness)),
                                      app);
}

// The event is taken by value, so the pointers into it below stay valid even after
// dismiss_choice_picker has dropped the picker that sent it.
void handle_picker_event(ChatView& view, bool levels, picker::PickerEvent event,
                         gui::Window& window, gui::Context<ChatView>& cx) {
    ChatController& c = view.controller();
    if (std::holds_alternative<pe::Dismissed>(event)) {
        dismiss_choice_picker(view, window, cx);
        return;
    }
    if (auto* chosen = std::get_if<pe::ValueChosen>(&event)) {
        if (levels) {
            // Its rows are fixed while it is open: it closes on the choice rather than show the old
            // mark.
            select_model(view, true, chosen->value, cx);
            dismiss_choice_picker(view, window, cx);
            return;
        }
        auto key = selection::read_favourite_key(chosen->value);
        // A row's value carries both harness and model. One that cannot be read, or no longer
        // applies to the chat as it is now, is ignored and the chooser stays open.
        if (!key || !model_row_applies(snapshot_of(view), key->first))
            return;
        // Harness before model: select_model works on the harness the chat has at that moment, and
        // the switch picks a model of its own that the chosen one then replaces.
        select_harness(view, key->first, window, cx);
        select_model(view, false, key->second, cx);
        // Tabs, stars and settings refill the chooser; a model taken is the end of it.
        dismiss_choice_picker(view, window, cx);
        return;
    }
    if (auto* star = std::get_if<pe::FavoriteToggled>(&event)) {
        auto key = selection::read_favourite_key(star->value);
        if (!key)
            return;
        if (auto toggled = catalog_of(cx.app()).prefs.toggle_favorite(key->first, key->second);
            !toggled)
            c.set_error(toggled.error().to_string());
        // Refilled after a failed toggle as well, so the stars shown match what the preferences
        // hold.
        update_choices(view, window, cx);
        cx.notify();
        return;
    }
    if (auto* tab = std::get_if<pe::TabChosen>(&event)) {
        Choosers& popovers = view.choosers();
        // Set before select_harness, whose own refresh reads this flag through the snapshot.
        popovers.favourites_view = tab->tab == 0;
        // Tab 0 is the favourites view and the harnesses follow it, so tab 2 stands for
        // kAllHarnesses[1]. The lower bound keeps tab - 1 from going below zero, the upper one
        // keeps the index inside the array.
        if (tab->tab >= 1 && tab->tab <= agent::kAllHarnesses.size())
            select_harness(view, agent::kAllHarnesses[tab->tab - 1], window, cx);
        // Still needed after select_harness, which is skipped for the favourites tab and returns
        // early when the switch is not allowed.
        update_choices(view, window, cx);
        cx.notify();
        return;
    }
    if (std::holds_alternative<pe::RestartRequested>(event)) {
        ConnectionHost::restart(view, window, cx);
        update_choices(view, window, cx);
        return;
    }
    if (auto* setting = std::get_if<pe::SettingChosen>(&event)) {
        choose_setting(view, setting->kind, setting->value, window, cx);
        // Does nothing if choose_setting closed the chooser to ask for confirmation.
        update_choices(view, window, cx);
    }
}

void fill_chip_props(const ChatView& view, composer::ComposerProps& props) {
    const ChatController& c = view.controller();
    ChatSnapshot chat = snapshot_of(view);
    props.model_label = model_list_placeholder(chat);
    // An unset tier and one explicitly named "default" look the same; any other tier accents the
    // chip.
    props.model_accent = c.service_tier().value_or("default") != "default";
    const Model* model = current_model(chat.models, chat.model);
    // Cleared first because props may hold values from an earlier fill. A model whose levels are
    // known to be none then leaves the label unset, and with it no reasoning chip.
    props.reasoning_label.reset();
    props.reasoning_pending = false;
    if (model && !chip_shows_harness(chat)) {
        // A model whose levels are not known yet keeps the segment's place with a comet.
        if (!model->capabilities_known) {
            props.reasoning_pending = true;
            props.reasoning_label = "";
        } else if (!model->reasoning.empty()) {
            props.reasoning_label = reasoning_effort_label(c.state().reasoning);
            ReasoningIcon icon = reasoning_effort_icon(model->reasoning, c.state().reasoning);
            props.reasoning_icon = icon.path;
            props.reasoning_tint = icon.color;
        }
    }
    switch (view.choosers().open) {
        case Popover::None:
            props.open_chooser.reset();
            break;
        case Popover::ModelChooser:
            props.open_chooser = 0;
            break;
        case Popover::ReasoningChooser:
            props.open_chooser = 1;
            break;
    }
    props.picker_open = view.choosers().open != Popover::None;
    props.tour_step = view.choosers().tour_step;
    // Fresh means nothing has been said or is on its way: no started thread, no prompt being sent,
    // an empty conversation and an empty outbox. One queued prompt is enough to end it.
    props.fresh = !chat.thread_started && !chat.dispatch_pending && c.conversation().empty() &&
                  c.outbox().pending.empty();
}

gui::AnyElement render_popups(const ChatView& view) {
    return gui::view(view.choosers().host);
}

// The handlers go on the pane's root and hold a strong handle to the view, which lasts as long as
// the element they are attached to.
gui::Div with_chooser_actions(gui::Div root, const gui::Entity<ChatView>& entity) {
    return std::move(root)
        .on_action<::chat::OpenModelSelector>(
            [entity](const ::chat::OpenModelSelector&, gui::Window& w, gui::App& a) {
                a.update(entity, [&](ChatView& v, gui::Context<ChatView>& cx) {
                    open_model_selector(v, false, w, cx);
                });
            })
        .on_action<::chat::RaiseReasoning>([entity](const ::chat::RaiseReasoning&, gui::Window&,
                                                    gui::App& a) {
            a.update(entity,
                     [&](ChatView& v, gui::Context<ChatView>& cx) { step_reasoning(v, true, cx); });
        })
        .on_action<::chat::LowerReasoning>(
            [entity](const ::chat::LowerReasoning&, gui::Window&, gui::App& a) {
                a.update(entity, [&](ChatView& v, gui::Context<ChatView>& cx) {
                    step_reasoning(v, false, cx);
                });
            })
        // The window ends its own part of the tour too.
        .on_action<SkipTour>(
            [entity](const SkipTour&, gui::ActionPropagation& p, gui::Window&, gui::App& a) {
                a.update(entity, [&](ChatView& v, gui::Context<ChatView>& cx) {
                    // Ends the tour from whichever step it was at; the action is then passed on so
                    // that handlers beyond this pane see it as well.
                    v.choosers().tour_step = onboarding::kTourOver;
                    cx.notify();
                });
                p.propagate();
            });
}

void register_chooser_actions(gui::App& app) {
    // The static's initializer runs once per process, so the action types are registered a single
    // time however often this is called. The key bindings below are added on every call, to the
    // keymap of the app passed in.
    static const bool registered = [] {
        gui::register_action<::chat::OpenModelSelector>();
        gui::register_action<::chat::RaiseReasoning>();
        gui::register_action<::chat::LowerReasoning>();
        return true;
    }();
    (void)registered;
    app.default_global<gui::Keymap>().add_bindings({
        gui::KeyBinding("ctrl-shift-m", ::chat::OpenModelSelector{}, "Chat"),
        gui::KeyBinding("alt-up", ::chat::RaiseReasoning{}, "Chat"),
        gui::KeyBinding("alt-down", ::chat::LowerReasoning{}, "Chat"),
    });
}

}  // namespace zephrin::chat::choosers
