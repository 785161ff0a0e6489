// A chat as the content of a pane, registered for the Chat kind at launch.

#include "chat/view/chat_pane.h"

#include <filesystem>

#include "agent_status/agent_status.h"
#include "chat/composer/composer.h"
#include "chat/model/conversation.h"
#include "chat/models/model_chooser.h"
#include "chat/view/chat_view.h"
#include "components/menu/popup_menu.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_item.h"
#include "pane_group/pane_menus.h"
#include "pane_group/texts.h"
#include "persist/harness.h"

namespace zephrin::chat {

namespace {

// Whether the chat still waits for `command` to fix its start: it is at rest and not connected,
// and its start-up failure offers that very command (the program compared as a path).
bool waits_for_command(const ChatController& c, const agent::TerminalCommand& command) {
    // The status is tested before its remedy is read, as both may be absent. A busy or connected
    // chat has already moved on and needs no restart.
    if (c.busy() || !c.phase().is(ChatPhase::Kind::Disconnected) || !c.session_status() ||
        !c.session_status()->remedy)
        return false;
    // A remedy of another kind gives null here and counts as not waiting.
    const auto* offered = std::get_if<agent::TerminalCommand>(&*c.session_status()->remedy);
    // Comparing as paths goes part by part, so "/opt//bin/tool" matches "/opt/bin/tool", which
    // plain strings would not. Arguments and environment must match exactly.
    return offered &&
           std::filesystem::path(offered->program) == std::filesystem::path(command.program) &&
           offered->args == command.args && offered->env == command.env;
}

// The terminal running a chat's fix ended: a chat still waiting for it starts its agent again.
void command_terminal_exited(const gui::WeakEntity<ChatView>& weak,
                             const agent::TerminalCommand& command, gui::App& app) {
    // The terminal can outlast the chat; with the view gone there is nothing to start.
    auto view = weak.upgrade();
    if (!view)
        return;
    app.update(*view, [&](ChatView& v, gui::Context<ChatView>& cx) {
        // The window is looked up now and not when the command began, because the chat may have
        // moved to another window in the meantime.
        gui::Window* window = gui::find_window(cx.app(), v.bound_window());
        // Checked at the exit because the user may have restarted the chat or met a different
        // failure while the command ran; the exit of an old fix must not disturb that.
        if (!window || !waits_for_command(v.controller(), command))
            return;
        const ChatController& c = v.controller();
        // A chat that never connected and holds an error is started over. One that was connected
        // before, or has no error, is reconnected, and its choices are then brought up to date.
        if (!c.phase().was_connected && c.error()) {
            ConnectionHost::restart(v, *window, cx);
            return;
        }
        ConnectionHost::reconnect(v, *window, cx);
        choosers::update_choices(v, *window, cx);
        cx.notify();
    });
}

// Chat leaves the switch and meets the return below, which also gives every path a value. Without
// a default case the compiler can warn when a new choice is added here and not handled.
pane_group::NewPaneKind pane_kind_of(StartChoice choice) {
    switch (choice) {
        case StartChoice::File:
            return pane_group::NewPaneKind::File;
        case StartChoice::Terminal:
            return pane_group::NewPaneKind::Terminal;
        case StartChoice::Browser:
            return pane_group::NewPaneKind::Browser;
        case StartChoice::Chat:
            break;
    }
    return pane_group::NewPaneKind::Chat;
}

// Presents one ChatView to the pane group under two interfaces. Questions are answered from the
// view's controller at the time of the call, requests go through an update of the view, and the
// view's events leave as pane signals. The pane itself remembers only what it needs to notice the
// start and end of work and to close once.
class ChatPane final : public pane_group::PaneContent, public pane_group::ChatContent {
public:
    ChatPane(gui::App& app, gui::Entity<ChatView> view) : app_(app), view_(std::move(view)) {}

    // The chat's requests to open another chat go to the window holding the pane.
    void listen() {
        // This callback and the ones below capture the pane's address, so listen must run on an
        // object that will not move. The subscriptions are kept as members so that they go when
        // the pane does.
        open_chat_ = app_.subscribe<chat_view_event::OpenChat>(
            view_, [this](const auto&, const chat_view_event::OpenChat& e, gui::App& app) {
                pane_group::send_pane_signal(app, *this,
                                             pane_group::pane_signal::OpenChat{e.state});
            });
        // A start-up fix runs in a terminal beside the chat.
        run_command_ = app_.subscribe<chat_view_event::RunCommand>(
            view_, [this](const auto&, const chat_view_event::RunCommand& e, gui::App& app) {
                // Holds the view weakly and copies the command, and does not capture the pane: the
                // terminal may end after the pane has gone, and the event lasts only for this
                // call.
                auto on_exit = [weak = view_.downgrade(), command = e.command](gui::App& a) {
                    command_terminal_exited(weak, command, a);
                };
                pane_group::send_pane_signal(
                    app, *this,
                    pane_group::pane_signal::RunCommand{e.command.program, e.command.args,
                                                        e.command.env, std::move(on_exit)});
            });
        // The window hears each start and stop of the chat's agent, with what its alert tells.
        working_ = view_.read(app_).controller().busy();
        observe_ = app_.observe(
            view_, [this](const gui::Entity<ChatView>&, gui::App& app) { chat_changed(app); });
        // The chat's saved record changed (its session, model, title, draft or edit): the window
        // saves the session with it.
        changed_ = app_.subscribe<chat_view_event::Changed>(
            view_, [this](const auto&, const chat_view_event::Changed&, gui::App& app) {
                pane_group::send_pane_signal(app, *this, pane_group::pane_signal::Changed{});
            });
        sent_ = app_.subscribe<chat_view_event::Sent>(
            view_, [this](const auto&, const chat_view_event::Sent& e, gui::App& app) {
                pane_group::send_pane_signal(app, *this, pane_group::pane_signal::Sent{e.text});
            });
        // The chat's title names the tab unless the user or another pane did; a chat replaced by
        // another withdraws it, so the tab shows the new chat's own title.
        title_ = app_.subscribe<chat_view_event::TitleChanged>(
            view_, [this](const auto&, const chat_view_event::TitleChanged& e, gui::App& app) {
                pane_group::send_pane_signal(app, *this,
                                             pane_group::pane_signal::AgentTitle{e.title});
            });
        replaced_ = app_.subscribe<chat_view_event::Replaced>(
            view_, [this](const auto&, const chat_view_event::Replaced&, gui::App& app) {
                pane_group::send_pane_signal(app, *this,
                                             pane_group::pane_signal::AgentTitle{std::nullopt});
            });
        // A file link of the transcript, a tool's file or a command's output file opens in the app.
        open_path_ = app_.subscribe<chat_view_event::OpenPath>(
            view_, [this](const auto&, const chat_view_event::OpenPath& e, gui::App& app) {
                // A path the agent gave relative to its folder names a file there.
                std::filesystem::path path(e.path);
                // An empty path counts as relative, and joining it would name the chat's folder
                // itself, so it is dropped first.
                if (path.empty())
                    return;
                // With the folder "/work/app", "src/a.cpp" becomes "/work/app/src/a.cpp"; an
                // absolute path goes on as it came.
                if (path.is_relative())
                    path = view_.read(app).controller().state().directory / path;
                pane_group::send_pane_signal(
                    app, *this, pane_group::pane_signal::OpenFile{path.string(), false});
            });
        // Working in the composer (its text, images or the chat's choices) counts as using the tab.
        input_ = app_.subscribe<chat_view_event::InputChanged>(
            view_, [this](const auto&, const chat_view_event::InputChanged&, gui::App& app) {
                pane_group::send_pane_signal(app, *this, pane_group::pane_signal::Activity{});
            });
        replace_ = app_.subscribe<chat_view_event::ReplaceWith>(
            view_, [this](const auto&, const chat_view_event::ReplaceWith& e, gui::App& app) {
                pane_group::send_pane_signal(
                    app, *this, pane_group::pane_signal::Replace{pane_kind_of(e.choice)});
            });
        simulator_ = app_.subscribe<chat_view_event::OpenSimulator>(
            view_, [this](const auto&, const chat_view_event::OpenSimulator& e, gui::App& app) {
                app_state::SimulatorDevice device;
                device.udid = e.device.udid;
                device.name = e.device.name;
                device.runtime = e.device.runtime;
                // The device type is optional in the event, and stays unset in the signal when it
                // is absent.
                if (e.device.device_type)
                    device.device_type = app_state::Path(*e.device.device_type);
                pane_group::send_pane_signal(app, *this,
                                             pane_group::pane_signal::OpenSimulator{device});
            });
    }

    // Takes a new snapshot at each call; the pane keeps no copy that could fall behind the view.
    app_state::PaneItemState saved_state() override {
        return view_.update(app_,
                            [&](ChatView& v, gui::Context<ChatView>&) { return v.snapshot(app_); });
    }

    // A missing and an empty title both give the new chat text. saved_chat_title follows the same
    // rule, so the name stays the same when a view takes the place of saved state.
    std::string title() const override {
        const auto& title = view_.read(app_).controller().state().title;
        return title && !title->empty() ? *title : std::string(pane_group::texts::kNewChat);
    }

    pane_group::PaneIcon icon() const override {
        return pane_group::pane_icon::Harness{view_.read(app_).controller().state().harness};
    }

    void focus(gui::Window& window) override {
        view_.update(app_,
                     [&](ChatView& v, gui::Context<ChatView>&) { v.focus_input(window, app_); });
    }

    gui::AnyElement render(gui::Window&) override { return gui::view(view_); }

    void moved_to_window(gui::Window& window) override {
        view_.update(app_,
                     [&](ChatView& v, gui::Context<ChatView>& cx) { v.rebind_window(window, cx); });
    }

    // The flag is set before the view is closed, so a second call, even one made during the
    // closing, does nothing.
    void close() override {
        if (closed_)
            return;
        closed_ = true;
        view_.update(app_, [](ChatView& v, gui::Context<ChatView>& cx) { v.close(cx); });
    }

    pane_group::ChatContent* as_chat() override { return this; }

    void open_simulator_picker(gui::Window& window) override {
        view_.update(app_, [&](ChatView& v, gui::Context<ChatView>& cx) {
            v.open_simulator_picker(window, cx);
        });
    }

    // ChatContent
    std::optional<std::pair<app_state::Harness, std::string>> session() const override {
        // The session id is paired with its harness, and a chat without a session gives no pair at
        // all.
        const agent::ChatState& state = view_.read(app_).controller().state();
        if (!state.session)
            return std::nullopt;
        return std::make_pair(state.harness, *state.session);
    }

    // Asks the controller afresh and does not use working_, which holds the state last signalled
    // to the window.
    bool working() const override { return view_.read(app_).controller().busy(); }

    // Nothing said yet, session or not: a tab dropped here takes the whole pane.
    bool fresh() const override { return view_.read(app_).controller().conversation().empty(); }

    bool needs_attention() const override {
        return view_.read(app_).controller().needs_attention();
    }

    std::string composer_text() const override { return view_.read(app_).composer_text(app_); }

    // Hands over the chat with its unsent text and empties the composer. Nothing is touched when
    // the composer has no text.
    std::optional<app_state::ChatState> park_composer() override {
        return view_.update(
            app_,
            [&](ChatView& v, gui::Context<ChatView>& cx) -> std::optional<app_state::ChatState> {
                if (v.composer_text(app_).empty())
                    return std::nullopt;
                // The snapshot must come before the clearing, or the returned state would have
                // lost the text it is meant to carry.
                agent::ChatState state = v.snapshot(app_);
                // Clearing needs the window; if none is found, the state is still returned and the
                // text stays in the composer.
                if (gui::Window* w = gui::find_window(app_, v.bound_window()))
                    v.set_composer_text("", *w, cx);
                return state;
            });
    }

    void continue_tour(uint8_t step) override {
        view_.update(app_, [&](ChatView& v, gui::Context<ChatView>& cx) {
            // The step is plain state of the view's choosers, so the view has to be notified for
            // it to show.
            v.choosers().tour_step = step;
            cx.notify();
        });
    }

    void copy_conversation() override {
        view_.update(app_,
                     [](ChatView& v, gui::Context<ChatView>& cx) { v.copy_conversation(cx); });
    }
    void open_saved_chat(app_state::ChatState state, gui::Window& window) override {
        view_.update(app_, [&](ChatView& v, gui::Context<ChatView>& cx) {
            v.open_saved_chat(std::move(state), window, cx);
        });
    }

private:
    // Runs at every notification of the view but signals only when work starts or ends. In a
    // stopped turn the start clears stopped_, a later notification in the Stopping state sets it
    // and returns without a signal, and the end then reports last_turn_stopped as true.
    void chat_changed(gui::App& app) {
        const ChatView& v = view_.read(app);
        const ChatController& c = v.controller();
        const bool now = counts_as_working(c.busy(), c.wake_check());
        // Forgets the stop of the turn before; otherwise one stopped turn would mark the ones
        // after it as stopped too.
        if (now && !working_)
            stopped_ = false;
        // Has to stand before the early return: while a turn is being stopped the chat usually
        // still counts as working, and by the time it ends the run state may no longer say
        // Stopping.
        if (c.conversation().run_state() == RunState::Stopping)
            stopped_ = true;
        if (now == working_)
            return;
        // Stored before the signal goes out, so a notification raised while it is handled does not
        // report the same change again.
        working_ = now;
        agent_status::ChatFacts facts;
        facts.harness = c.state().harness;
        facts.not_responding = c.wake_check() == WakeCheck::Failed;
        facts.running = !c.phase().is(ChatPhase::Kind::Disconnected);
        // A turn that ended in an error is reported like one that was stopped.
        facts.last_turn_stopped = stopped_ || c.error().has_value();
        facts.waiting_for_answer = v.controller().needs_attention();
        // Only the newest entry with text is ever shown (the reply that ended the turn).
        const auto& entries = c.conversation().entries();
        // Goes from the newest entry back and passes over those that are neither a user's message
        // nor text. With a user message, a reply and then two other entries, the reply is taken.
        // An empty conversation leaves the list empty.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (const auto* user = std::get_if<transcript_entry::User>(&*it)) {
                facts.entries.emplace_back(user->text);
                break;
            }
            if (const auto* text = std::get_if<transcript_entry::Text>(&*it)) {
                // Copied into a string of its own, as the facts leave with the signal while the
                // entry stays in the conversation.
                facts.entries.emplace_back(std::string(text->source.text()));
                break;
            }
        }
        // Read out first, because facts is moved into the same signal.
        const bool needs_input = facts.waiting_for_answer;
        pane_group::send_pane_signal(app, *this,
                                     pane_group::pane_signal::AgentWorking{
                                         now, c.state().harness, needs_input, std::move(facts)});
    }

    // Held by reference, so the app must outlive the pane.
    gui::App& app_;
    // The pane shares ownership of the view and so keeps it alive; the exit callback of a fix
    // holds it weakly instead.
    gui::Entity<ChatView> view_;
    // The subscriptions are declared after the view, so they are destroyed before the pane lets go
    // of it.
    gui::Subscription open_chat_;
    gui::Subscription run_command_;
    gui::Subscription replace_;
    gui::Subscription simulator_;
    gui::Subscription title_;
    gui::Subscription replaced_;
    gui::Subscription open_path_;
    gui::Subscription input_;
    gui::Subscription sent_;
    gui::Subscription changed_;
    gui::Subscription observe_;
    // The state last told to the window; chat_changed compares against it to find a start or an
    // end.
    bool working_ = false;
    // The running turn was being stopped.
    bool stopped_ = false;
    bool closed_ = false;
};

}  // namespace

// Listening begins only once the pane is in its shared pointer, since the callbacks keep its
// address. A pane made without this step would draw the chat but pass none of its events to the
// window.
std::shared_ptr<pane_group::PaneContent> make_chat_pane(gui::Entity<ChatView> view, gui::App& app) {
    auto pane = std::make_shared<ChatPane>(app, std::move(view));
    pane->listen();
    return pane;
}

namespace {
// What a chat pane waiting for its view names its kind by.
constexpr const char* kChatKind = "Chat";

// Reads the name from saved state alone, so a tab can be labelled before its view exists. The
// state must hold a chat; std::get throws for any other kind.
std::string saved_chat_title(const app_state::PaneItemState& state) {
    const auto& c = std::get<app_state::ChatState>(state);
    return c.title && !c.title->empty() ? *c.title : std::string(pane_group::texts::kNewChat);
}

pane_group::PaneIcon saved_chat_icon(const app_state::PaneItemState& state) {
    return pane_group::pane_icon::Harness{std::get<app_state::ChatState>(state).harness};
}

// A new chat runs the default harness; its view takes the last selection made in any chat.
app_state::PaneItemState fresh_chat(const app_state::Path& directory, float) {
    app_state::ChatState chat = app_state::ChatState::create(directory);
    // Stands only while no selection has been made; the create step in register_chat_pane
    // overrides it with the last one.
    chat.harness = persist::default_harness();
    return chat;
}
}  // namespace

// Describes the Chat kind to the pane group: its fixed facts, its menus, and the functions that
// work from saved state without a view.
pane_group::PaneKindRecord chat_pane_record() {
    auto header = [](const pane_group::PaneItem& item) {
        pane_group::PaneHeader h;
        // An item without chat content keeps an empty header.
        if (const pane_group::ChatContent* chat = item.chat())
            h.chat_text = chat->header_text();
        return h;
    };
    // The window copies the conversation of a chat with a session; a pop-out window holds the
    // chat's view and asks it directly.
    auto header_menu = [](components::menu::PopupMenu& menu, const pane_group::PaneMenuSite& site) {
        components::menu::Item copy = pane_group::pane_menu_action(
            pane_group::texts::kCopyConversation, "icons/copy-2-fill.svg", site,
            pane_group::PaneAction::CopyConversation);
        // The entry stays visible but disabled for a chat without a session.
        copy.disabled = !site.item.chat_session().has_value();
        menu.push(std::move(copy));
        menu.separator();
    };
    auto popout_menu = [](components::menu::PopupMenu& menu, const pane_group::PaneMenuSite& site) {
        auto live = site.item.live();
        components::menu::Item copy = pane_group::pane_menu_step(
            pane_group::texts::kCopyConversation, "icons/copy-2-fill.svg", [live] {
                // Tested when the entry is clicked: the content may be missing, or may be no chat,
                // and then nothing is copied.
                if (live)
                    if (pane_group::ChatContent* chat = live->as_chat())
                        chat->copy_conversation();
            });
        // Goes by the live content and not by the session, because this menu asks the view itself
        // for the copy.
        copy.disabled = !live;
        menu.push(std::move(copy));
    };
    return {
        .name = kChatKind,
        .facts = {.convert_icon = "icons/chat-3-line.svg",
                  .title_bar = pane_group::TitleBarReach::Chat,
                  .own_context_menu = true,
                  .pops_out = true},
        .header = header,
        .header_menu = header_menu,
        .popout_menu = popout_menu,
        .tab_menu =
            [](const pane_group::PaneItem& item) {
                // The last value is true for a chat without a session, the same test that disables
                // the entry in the header menu.
                return std::vector<pane_group::PaneTabEntry>{
                    {pane_group::texts::kCopyConversation, pane_group::PaneAction::CopyConversation,
                     !item.chat_session().has_value()}};
            },
        .saved = {.title = saved_chat_title, .icon = saved_chat_icon, .fresh = fresh_chat}};
}

void register_chat_pane(gui::App& app) {
    register_chat_pane_actions(app);
    // Builds the view from the state exactly as given, which is what a saved chat needs to come
    // back with its own harness and model.
    auto make = [](const app_state::PaneItemState& state, gui::Window& window,
                   gui::App& app) -> std::shared_ptr<pane_group::PaneContent> {
        return make_chat_pane(ChatView::create(std::get<app_state::ChatState>(state), window, app),
                              app);
    };
    // A new chat starts with the last selection made in any chat.
    auto create = [make](const app_state::PaneItemState& state, gui::Window& window,
                         gui::App& app) -> std::shared_ptr<pane_group::PaneContent> {
        // Works on a copy, as the state passed in is const and the selection changes three of its
        // fields.
        app_state::ChatState chat = std::get<app_state::ChatState>(state);
        // Harness, model and reasoning are taken together, so a model is not paired with a harness
        // it was not chosen for. Without a selection the state keeps what it came with.
        if (const auto& selection = catalog_of(app).prefs.selection()) {
            chat.harness = selection->harness;
            chat.model = selection->model;
            chat.reasoning = selection->reasoning;
        }
        return make(chat, window, app);
    };
    // The order of the two functions matters: both have the same signature, so swapping them would
    // still compile, but saved chats would then open with the last selection in place of their
    // own.
    pane_group::register_pane_kind(app, app_state::PaneKind::Chat, chat_pane_record(),
                                   {create, make});
}

}  // namespace zephrin::chat
