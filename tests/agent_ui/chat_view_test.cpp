// A chat pane against the scripted protocol agent: connecting, sending what the user types,
// the streamed reply, stopping a turn, editing an earlier message and what survives a restart.

#include "chat/view/chat_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agent/journal/chat_input_store.h"
#include "agent/journal/saved_input.h"
#include "agent/pool/adapter_pool.h"
#include "agent/runtime/channel.h"
#include "agent/saved/conversation_store.h"
#include "agent_glue/agent_global.h"
#include "agent_glue/ui_thread_poster.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "chat/completion/completions.h"
#include "chat/composer/composer.h"
#include "chat/connection/harness_simulation.h"
#include "chat/model/conversation.h"
#include "chat/models/model_chooser.h"
#include "chat/resume/thread_picker.h"
#include "chat/test_support/controller_peer.h"
#include "chat/tool_log/tool_log_view.h"
#include "chat/transcript/transcript.h"
#include "chat/view/chat_pane.h"
#include "chat_view_fixture.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/popup/popup_host.h"
#include "components/test_support/widget_test.h"
#include "components/text/selection.h"
#include "components/text/text_view.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/input/action_registry.h"
#include "gui/window/window.h"
#include "image_preview/annotation.h"
#include "machines/machine_registry.h"
#include "pane_group/pane_content.h"
#include "test_support/test_agent.h"

namespace zephrin::chat {
namespace {

using namespace std::chrono_literals;
using testing::ChatViewTest;
using testing::entry_text;

// A message typed and sent while the chat still connects goes out once, when the model list has
// arrived; the reply streams into the transcript and the composer is empty again.
TEST_F(ChatViewTest, MessageSentWhileConnectingGoesOutOnceReady) {
    open(new_state());
    ASSERT_FALSE(ready());
    type("hello");
    key("enter");
    EXPECT_TRUE(chat().submission().pending().has_value());
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 2 && idle(); }));
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: hello", "agent: echo: hello"}));
    EXPECT_EQ(chat().composer_text(cx.app()), "");
    EXPECT_FALSE(chat().new_chat());
    EXPECT_EQ(prompts_received().size(), 1u);
    // The first prompt of an untitled chat names it.
    EXPECT_EQ(titles, std::vector<std::string>{"hello"});
}

// Changing the text before the chat is ready drops the deferred send: nothing goes out.
TEST_F(ChatViewTest, EditingTheComposerCancelsADeferredSend) {
    open(new_state());
    type("hello");
    key("enter");
    type("!");
    EXPECT_FALSE(chat().submission().pending().has_value());
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    EXPECT_TRUE(transcript().empty());
    EXPECT_EQ(chat().composer_text(cx.app()), "hello!");
}

// Blank text is refused and stays in the composer.
TEST_F(ChatViewTest, BlankTextIsNotSent) {
    ASSERT_TRUE(open_connected());
    type("   ");
    key("enter");
    EXPECT_TRUE(transcript().empty());
    EXPECT_EQ(chat().composer_text(cx.app()), "   ");
}

// A connected chat that knows no model cannot send: Enter keeps the text and says why where the
// user typed, and the send button looks unavailable until a model is known.
TEST_F(ChatViewTest, AChatWithoutAModelSaysWhyItDoesNotSend) {
    ASSERT_TRUE(open_connected());
    EXPECT_TRUE(cx.read(chat().composer()).props().send_available);
    auto events = agent::Channel<agent::ChatEvent>::make();
    events->try_send_value(agent::chat_event::Models{nlohmann::json::array()});
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ConnectionHost::listen(v, events, window->window(), vcx);
    });
    ASSERT_TRUE(wait_until([&] { return chat().controller().models().empty(); }));
    window->draw();
    EXPECT_FALSE(cx.read(chat().composer()).props().send_available);
    type("hello");
    key("enter");
    window->run_until_parked();
    EXPECT_EQ(chat().composer_text(cx.app()), "hello");
    EXPECT_TRUE(transcript().empty());
    EXPECT_EQ(chat().controller().error(),
              std::optional<std::string>("Cannot send: no model is available"));
    window->draw();
    EXPECT_NE(window->element_tree().find("Cannot send: no model is available"), std::string::npos)
        << window->element_tree();
}

// A message the chat cannot record in its state folder (a full disk) is not sent: Enter keeps the
// text and says why where the user typed, in a new chat as in one that has a transcript, and the
// next send that goes through takes the reason away.
TEST_F(ChatViewTest, AMessageThatCannotBeRecordedSaysWhyWhereTheUserTyped) {
    ASSERT_TRUE(open_connected());
    const std::string why = "database or disk is full";
    // The store refuses what it is asked to write as a full disk would.
    auto refuse_queue_writes = [&](bool refuse) {
        auto change = [&](const char* kind) -> std::string {
            const std::string name = std::string("full_") + kind;
            if (!refuse)
                return "DROP TRIGGER " + name;
            return "CREATE TRIGGER " + name + " BEFORE " + kind +
                   " ON chat_queues BEGIN SELECT RAISE(ABORT, '" + why + "'); END";
        };
        ASSERT_TRUE(agent::with_chat_input_store(agent->context->stores(),
                                                 [&](sqlite::Database& db) -> Result<void> {
                                                     ZTRY(db.exec(change("INSERT")));
                                                     return db.exec(change("UPDATE"));
                                                 })
                        .ok());
    };
    auto note = [&] { return cx.read(chat().composer()).props().send_note; };
    auto refused = [&](const std::string& text, size_t entries) {
        SCOPED_TRACE(text);
        type(text);
        key("enter");
        window->draw();
        EXPECT_EQ(chat().composer_text(cx.app()), text) << "what was typed stays";
        EXPECT_EQ(transcript().size(), entries);
        // In the chat's own words for the failure, as its error shows it.
        const std::optional<std::string> error = chat().controller().error();
        ASSERT_TRUE(error && error->find(why) != std::string::npos) << error.value_or("none");
        EXPECT_EQ(note(), error);
        EXPECT_NE(element_subtree("div#chat-send-note").find("text \"" + *error + "\""),
                  std::string::npos)
            << window->element_tree();
    };

    refuse_queue_writes(true);
    refused("hello", 0);
    EXPECT_TRUE(prompts_received().empty());

    refuse_queue_writes(false);
    key("enter");
    ASSERT_TRUE(wait_until([&] { return reply_shown("echo: hello") && idle(); }));
    window->draw();
    EXPECT_EQ(chat().composer_text(cx.app()), "");
    EXPECT_EQ(note(), std::nullopt) << "the message went out";

    refuse_queue_writes(true);
    refused("again", 2);
    EXPECT_EQ(prompts_received().size(), 1u);
}

// A first start installs the adapter with npm, which can take minutes: while the chat connects
// it says so where the user types, and once the adapter answers it says so no more.
TEST_F(ChatViewTest, AChatConnectingWhileItsAdapterInstallsSaysSo) {
    launcher->set_install_needed(true);
    ASSERT_TRUE(open_connected());
    EXPECT_FALSE(chat().controller().installing_adapter()) << "the adapter answered: installed";
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ControllerPeer{v.controller()}.phase() = ChatPhase::connecting();
        ControllerPeer{v.controller()}.installing_adapter() = true;
        vcx.notify();
    });
    window->draw();
    EXPECT_NE(window->element_tree().find("Installing Claude Code\u2026"), std::string::npos)
        << window->element_tree();
    auto events = agent::Channel<agent::ChatEvent>::make();
    events->try_send_value(agent::chat_event::SessionId{"installed"});
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ConnectionHost::listen(v, events, window->window(), vcx);
    });
    ASSERT_TRUE(wait_until([&] { return !chat().controller().installing_adapter(); }));
    window->draw();
    EXPECT_EQ(window->element_tree().find("Installing Claude Code"), std::string::npos)
        << "still connecting, but the install is over";
}

// A message sent while the chat starts waits for it, and the composer says so.
TEST_F(ChatViewTest, AMessageSentWhileTheChatStartsIsShownWaiting) {
    ASSERT_TRUE(open_connected());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ControllerPeer{v.controller()}.phase() = ChatPhase::connecting();
        vcx.notify();
    });
    type("hello");
    key("enter");
    window->draw();
    EXPECT_EQ(chat().composer_text(cx.app()), "hello");
    EXPECT_EQ(cx.read(chat().composer()).props().send_note,
              std::optional<std::string>("Your message will be sent once Claude Code is ready."));
    EXPECT_NE(window->element_tree().find("Your message will be sent once Claude Code is ready."),
              std::string::npos)
        << window->element_tree();
}

// A model discovery that fails while the session offers no model leaves a chat that cannot send:
// it stops connecting, says why by the send control, and its retry asks for the models again.
TEST_F(ChatViewTest, AFailedModelDiscoveryIsShownWhereTheUserTypesAndRetried) {
    std::atomic<int> asked{0};
    agent->context->set_model_discovery(
        [&](agent::Harness, const std::filesystem::path&) -> Result<nlohmann::json> {
            ++asked;
            return Error("Codex did not answer");
        });
    open(new_state());
    ASSERT_TRUE(wait_until([&] { return ready() && chat().controller().error().has_value(); }));
    const std::string why = "Refreshing Claude Code models: Codex did not answer";
    EXPECT_EQ(chat().controller().error(), std::optional<std::string>(why));
    window->draw();
    EXPECT_FALSE(cx.read(chat().composer()).props().send_available);
    EXPECT_EQ(cx.read(chat().composer()).props().send_note, std::optional<std::string>(why));
    EXPECT_NE(window->element_tree().find(why), std::string::npos) << window->element_tree();
    const int before = asked.load();
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ConnectionHost::restart(v, window->window(), vcx);
    });
    ASSERT_TRUE(wait_until([&] { return asked.load() > before; }));
}

// An adapter that reads and never answers (its own back end silent) does not leave the chat
// connecting for good: at the bound the model chooser shows the failure with its retry and the send
// control is unavailable, saying why; a retry that fails the same way keeps the failure shown.
TEST_F(ChatViewTest, AChatWhoseAdapterNeverAnswersSaysWhyAndRetries) {
    launcher->set_scenario("init_hang");
    open(new_state());
    const std::string why = "Claude Code did not answer";
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const bool bounded = agent->clock->await_waiter(
            agent->clock->now() + agent::kHandshakeBound, std::chrono::seconds(60));
        ASSERT_TRUE(bounded) << "the chat waits for its adapter without a deadline";
        agent->clock->advance(agent::kHandshakeBound);
        ASSERT_TRUE(wait_until(
            [&] { return chat().controller().phase().is(ChatPhase::Kind::Disconnected); }));
        EXPECT_EQ(chat().controller().error(), std::optional<std::string>(why));
        EXPECT_EQ(choosers::chooser_empty_state(choosers::snapshot_of(chat())),
                  (picker::EmptyState{why, true, false}));
        window->draw();
        EXPECT_FALSE(cx.read(chat().composer()).props().send_available);
        EXPECT_EQ(cx.read(chat().composer()).props().send_note, std::optional<std::string>(why));
        update([&](ChatView& v, gui::Context<ChatView>& vcx) {
            choosers::open_model_selector(v, false, window->window(), vcx);
        });
        window->draw();
        EXPECT_NE(window->element_tree().find("Refresh"), std::string::npos)
            << window->element_tree();
        EXPECT_EQ(launcher->launches(), attempt);
        // The chooser's retry starts the chat again; the failure stays shown meanwhile.
        update([&](ChatView& v, gui::Context<ChatView>& vcx) {
            ConnectionHost::restart(v, window->window(), vcx);
        });
        EXPECT_TRUE(chat().controller().phase().is(ChatPhase::Kind::Connecting));
        EXPECT_EQ(chat().controller().error(), std::optional<std::string>(why));
        ASSERT_TRUE(wait_until([&] { return launcher->launches() == attempt + 1; }));
    }
}

// Starting again a chat whose start failed keeps its failure shown while the retry runs, so a
// retry that fails the same way never hides it.
TEST_F(ChatViewTest, ARetriedFailedStartKeepsItsFailureShown) {
    launcher->set_install_needed(true);
    ASSERT_TRUE(open_connected());
    const std::string failed =
        "Couldn\u2019t download Claude Code. Check your internet connection.";
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ControllerPeer{v.controller()}.phase() = ChatPhase::disconnected(false);
        ControllerPeer{v.controller()}.error() = failed;
        ConnectionHost::reconnect(v, window->window(), vcx);
    });
    EXPECT_TRUE(chat().controller().phase().is(ChatPhase::Kind::Connecting));
    EXPECT_EQ(chat().controller().error(), std::optional<std::string>(failed));
    window->draw();
    EXPECT_EQ(window->element_tree().find("Installing Claude Code"), std::string::npos);
    EXPECT_NE(window->element_tree().find(failed), std::string::npos) << window->element_tree();
}

// Escape in a busy chat stops the turn.
TEST_F(ChatViewTest, EscapeStopsATurn) {
    launcher->set_scenario("slow");
    ASSERT_TRUE(open_connected());
    type("think");
    key("enter");
    ASSERT_TRUE(wait_until(
        [&] { return chat().controller().conversation().run_state() == RunState::Running; }));
    key("escape");
    EXPECT_EQ(chat().controller().conversation().run_state(), RunState::Stopping);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(transcript().front(), "user: think");
}

// An earlier message is edited in place and handed to the agent layer to be sent again from its
// point in the harness's history; while it is being sent the edit stays open and read-only, and
// Cancel does nothing.
TEST_F(ChatViewTest, EditingAnEarlierMessageSendsItByFork) {
    exchange("first");
    // The agent reply's edit point is the user message it answers.
    EXPECT_EQ(chat().controller().edit_point(1), chat().controller().edit_point(0));
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::begin(v, 0, window->window(), vcx);
    });
    ASSERT_TRUE(chat().message_editor().edit().has_value());
    EXPECT_EQ(chat().message_editor().edit()->text, "first");
    type(" and more");
    EXPECT_TRUE(chat().message_editor().draft_changed(cx.app()));
    // A changed edit of one message keeps another from starting.
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::begin(v, 1, window->window(), vcx);
    });
    EXPECT_EQ(chat().message_editor().edit()->index, 0u);
    // The edit is part of the saved state while it differs from the message.
    agent::ChatState saved =
        update([&](ChatView& v, gui::Context<ChatView>&) { return v.snapshot(cx.app()); });
    ASSERT_TRUE(saved.recovery->edit.has_value());
    EXPECT_EQ(saved.recovery->edit->text, "first and more");
    // Checked within the update that sends it: the agent layer may answer as soon as it is posted.
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::commit(v, window->window(), vcx);
        ASSERT_TRUE(v.message_editor().edit().has_value());
        EXPECT_TRUE(v.message_editor().edit()->sending);
        EXPECT_TRUE(v.controller().conversation().sending());
        MessageEditor::cancel(v, window->window(), vcx);
        EXPECT_TRUE(v.message_editor().edit().has_value());
    });
}

// An edited earlier message of a new chat reaches the agent: the conversation is cut before it and
// the edited text goes out, its reply after it. Codex forks its session at the reply before the
// message; Claude's own history forks it (asked of the history helper, here a stand-in). Before
// the first message there is nothing to keep: a new session starts.
TEST_F(ChatViewTest, AnEditedMessageOfANewChatReachesTheAgent) {
    std::vector<nlohmann::json> forks_asked;
    agent->context->set_claude_history_reader([&](const agent::ChatState&,
                                                  agent::Json request) -> Result<agent::Json> {
        nlohmann::json asked(request);
        if (asked.value("operation", "") == "non-human-users")
            return agent::Json::parse(R"({"uuids":[]})");
        forks_asked.push_back(asked);
        // Claude answers null when the message has nothing before it.
        return asked["target"]["index"] == 0 ? agent::Json(nullptr) : agent::Json("claude-branch");
    });
    // A forked or reloaded session replays the history of the first exchange ("one").
    launcher->set_scenario("replay");
    struct Case {
        agent::Harness harness;
        size_t edited;
        size_t forks;
        size_t new_sessions;
    } cases[] = {
        {agent::Harness::Codex, 0, 0, 2},
        {agent::Harness::Codex, 2, 1, 1},
        {agent::Harness::Claude, 0, 0, 2},
        {agent::Harness::Claude, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.harness) << " editing entry " << c.edited);
        forks_asked.clear();
        std::filesystem::remove(dir / "journal.jsonl");
        agent::ChatState state = new_state();
        state.harness = c.harness;
        open(state);
        ASSERT_TRUE(wait_until([&] { return ready(); }));
        for (const char* text : {"one", "two"}) {
            type(text);
            key("enter");
            ASSERT_TRUE(wait_until([&] {
                return transcript().back() == "agent: echo: " + std::string(text) && idle();
            }));
        }
        ASSERT_TRUE(wait_until([&] { return !chat().controller().edit_block_reason(c.edited); }));
        const std::optional<std::string> session = chat().controller().state().session;
        std::vector<std::string> expected = transcript();
        expected.resize(c.edited);
        const std::string text = (c.edited == 0 ? "one" : "two") + std::string(" again");
        expected.push_back("user: " + text);
        expected.push_back("agent: echo: " + text);

        update([&](ChatView& v, gui::Context<ChatView>& vcx) {
            MessageEditor::begin(v, c.edited, window->window(), vcx);
        });
        type(" again");
        // The agent layer may answer before the key's update is over: the hand-over is seen as it
        // happens.
        bool handed_over = false;
        gui::Subscription watch =
            cx.app().observe(*view, [&](const gui::Entity<ChatView>& e, gui::App& app) {
                handed_over |= e.read(app).message_editor().edit() &&
                               e.read(app).message_editor().edit()->sending;
            });
        key("shift-enter");
        EXPECT_TRUE(handed_over);
        ASSERT_TRUE(wait_until([&] {
            return (!chat().message_editor().edit() && idle() && transcript() == expected) ||
                   chat().controller().error();
        }));
        EXPECT_FALSE(chat().controller().error().has_value()) << *chat().controller().error();
        const std::vector<nlohmann::json> prompts = prompts_received();
        ASSERT_EQ(prompts.size(), 3u);
        EXPECT_EQ(prompts[2]["params"]["prompt"][0]["text"], text);
        EXPECT_NE(chat().controller().state().session, session)
            << "the chat follows the new session";
        EXPECT_EQ(prompts[2]["params"]["sessionId"],
                  chat().controller().state().session.value_or(""));
        EXPECT_EQ(journaled("session/fork").size(), c.forks);
        EXPECT_EQ(journaled("session/new").size(), c.new_sessions);
        EXPECT_EQ(forks_asked.size(), c.harness == agent::Harness::Claude ? 1u : 0u);

        update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
        subs.clear();
        window.reset();
        view.reset();
        cx.run_until_parked();
    }
}

// A closed chat's unsent text comes back when the chat is opened again from its saved state.
TEST_F(ChatViewTest, DraftSurvivesClosing) {
    agent::ChatState state = new_state();
    open(state);
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    type("unsent words");
    agent::ChatState saved =
        update([&](ChatView& v, gui::Context<ChatView>&) { return v.snapshot(cx.app()); });
    EXPECT_EQ(saved.recovery->draft.text, "unsent words");
    EXPECT_GT(saved.recovery->revision, state.recovery->revision);
    // Nothing changed: the same revision.
    agent::ChatState again =
        update([&](ChatView& v, gui::Context<ChatView>&) { return v.snapshot(cx.app()); });
    EXPECT_EQ(again.recovery->revision, saved.recovery->revision);
    update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
    // The store is written in the background.
    ASSERT_TRUE(wait_until([&] {
        agent::ChatState probe = state;
        auto loaded = agent::load_saved_input(agent->context->stores(), probe);
        return loaded.ok() && probe.recovery && probe.recovery->draft.text == "unsent words";
    }));
    subs.clear();
    window.reset();
    view.reset();
    cx.run_until_parked();
    open(state);
    EXPECT_EQ(chat().composer_text(cx.app()), "unsent words");
}

// An adapter that answers "authentication required": the chat shows the sign-in message with its
// start-up error, not a generic failure, offers to retry, and its "Sign in" button runs the
// adapter's own login command in a terminal.
TEST_F(ChatViewTest, SignInRequiredIsShownAsSuch) {
    launcher->set_scenario("init_auth");
    open(new_state());
    std::vector<agent::TerminalCommand> commands;
    subs.push_back(cx.app().subscribe<chat_view_event::RunCommand>(
        *view, [&](const auto&, const chat_view_event::RunCommand& e, gui::App&) {
            commands.push_back(e.command);
        }));
    ASSERT_TRUE(wait_until([&] {
        const ChatPhase& phase = chat().controller().phase();
        return phase.is(ChatPhase::Kind::Disconnected) && chat().controller().session_status();
    }));
    EXPECT_FALSE(chat().controller().phase().was_connected);
    EXPECT_EQ(chat().controller().session_status()->message, "Sign in to Claude Code to continue");
    EXPECT_TRUE(window->element_bounds("div#chat-startup-error").has_value());
    EXPECT_TRUE(window->element_bounds("div#retry-chat-startup").has_value());
    auto remedy = window->element_bounds("div#chat-startup-remedy");
    ASSERT_TRUE(remedy.has_value());
    EXPECT_NE(window->element_tree().find("text \"Sign in\""), std::string::npos);
    window->simulate_click(remedy->center());
    window->run_until_parked();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].label, "Sign in");
    ASSERT_GE(commands[0].args.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(commands[0].args.end() - 3, commands[0].args.end()),
              (std::vector<std::string>{"--cli", "auth", "login"}));
    // Typing is kept: nothing can be sent before the harness is signed in.
    type("hello");
    EXPECT_FALSE(chat().can_submit(cx.app()));
}

// A lost connection mid-turn is retried after 500 ms, and the message that was being delivered
// is marked unconfirmed.
TEST_F(ChatViewTest, LostConnectionReconnects) {
    launcher->set_scenario("crash_mid_turn");
    ASSERT_TRUE(open_connected());
    type("hello");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return chat().connection().attempts() == 1; }));
    EXPECT_TRUE(chat().controller().phase().is(ChatPhase::Kind::Disconnected));
    launcher->set_scenario("");
    // The reconnect waits 500 ms on the clock, then connects again.
    ASSERT_TRUE(wait_until([&] { return ready(); }));
}

// An agent killed mid-turn: the chat says why under the conversation and reconnects after
// 500 ms; connections lost again before a prompt starts are retried after 1 s and 1.5 s, and not
// a fourth time.
TEST_F(ChatViewTest, AnAgentKilledMidTurnReconnectsOnSchedule) {
    launcher->set_scenario("crash_mid_turn");
    ASSERT_TRUE(open_connected());
    type("hello");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return chat().connection().attempts() == 1; }, 1ms));
    ASSERT_TRUE(disconnected());
    EXPECT_EQ(chat().controller().error(),
              std::optional<std::string>("Claude Code stopped: panic: the model stream broke"));
    window->draw();
    EXPECT_NE(window->element_tree().find("div#chat-error"), std::string::npos)
        << window->element_tree();
    launcher->set_scenario("");

    for (uint32_t attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto delay = std::chrono::milliseconds(500 * attempt);
        cx.advance_clock(delay - 2ms);
        window->run_until_parked();
        EXPECT_TRUE(disconnected()) << "too early";
        cx.advance_clock(2ms);
        window->run_until_parked();
        ASSERT_FALSE(disconnected());
        // The new connection comes up, then is lost again before any prompt starts.
        auto events = agent::Channel<agent::ChatEvent>::make();
        events->try_send_value(agent::chat_event::Models{nlohmann::json::array()});
        events->try_send_value(agent::chat_event::Closed{});
        update([&](ChatView& v, gui::Context<ChatView>& vcx) {
            ConnectionHost::listen(v, events, window->window(), vcx);
        });
        ASSERT_TRUE(wait_until([&] { return disconnected(); }, 1ms));
        EXPECT_EQ(chat().connection().attempts(), std::min(attempt + 1, 3u));
    }
    cx.advance_clock(5s);
    window->run_until_parked();
    EXPECT_TRUE(disconnected()) << "three attempts at most";
}

// An agent that sends 50 MiB in one chunk: the chat lays out only the message's beginning and
// says where it was cut, while the conversation keeps and saves the whole text; the composer still
// takes keystrokes.
TEST_F(ChatViewTest, AHugeAgentMessageIsCutOnScreenAndKeptWhole) {
    launcher->set_scenario("huge_message");
    ASSERT_TRUE(open_connected());
    type("go");
    key("enter");
    constexpr size_t kHuge = 50u * 1024 * 1024;
    auto huge_entry = [&]() -> std::optional<size_t> {
        const auto& entries = chat().controller().conversation().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (const auto* t = std::get_if<transcript_entry::Text>(&entries[i]);
                t && t->source.size() == kHuge)
                return i;
        return std::nullopt;
    };
    // 50 MiB through a pipe, parsed, kept and saved: minutes on a loaded machine. An agent that
    // went away ends the wait at once.
    ASSERT_TRUE(wait_until(
        [&] { return (huge_entry() && reply_shown("echo: go") && idle()) || disconnected(); }, 50ms,
        std::chrono::minutes(4)))
        << "the message never arrived whole";
    ASSERT_FALSE(disconnected()) << "the agent went away before its message arrived whole";
    settle_shown_text();
    const uint64_t key = chat().controller().conversation().entry_key(*huge_entry());
    ASSERT_TRUE(wait_until([&] {
        return window->element_bounds("div#chat-text-cut#" + std::to_string(key)).has_value();
    })) << "no line says where the message was cut";
    EXPECT_NE(window->element_tree().find("Only the first 64 KB of this 50.0 MB message are shown"),
              std::string::npos);
    // What is laid out of the message is bounded by the cut, not by what the agent sent.
    const std::string laid_out = element_subtree("div#chat-text#" + std::to_string(key));
    EXPECT_LT(laid_out.size(), 4 * kShownMessageBytes);
    type("still typing");
    EXPECT_EQ(chat().composer_text(cx.app()), "still typing");
    // The whole message is kept by the conversation.
    const auto& whole =
        std::get<transcript_entry::Text>(chat().controller().conversation().entry(*huge_entry()));
    EXPECT_EQ(whole.source.size(), kHuge);
}

// A right-to-left override in a reply would reorder the rest of its paragraph on screen, later
// chunks included, so what the user reads would differ from what the reply holds: it is drawn as
// an escape, and the reply itself keeps it.
TEST_F(ChatViewTest, ABidirectionalControlInAReplyIsShownAsAnEscape) {
    launcher->set_scenario("bidi");
    ASSERT_TRUE(open_connected());
    type("go");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return reply_shown("echo: go") && idle(); }));
    settle_shown_text();
    const auto& entries = chat().controller().conversation().entries();
    std::optional<size_t> reply;
    for (size_t i = 0; i < entries.size(); ++i)
        if (const auto* t = std::get_if<transcript_entry::Text>(&entries[i]);
            t && t->source.text().find("invoice") != std::string::npos)
            reply = i;
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<transcript_entry::Text>(entries[*reply]).source.text(),
              "Open invoice\u202Efdp.exe now. echo: go");
    const std::string name =
        "div#chat-text#" + std::to_string(chat().controller().conversation().entry_key(*reply));
    EXPECT_TRUE(wait_until_shown(name, "Open invoice\\u{202E}fdp.exe now. echo: go"));
    EXPECT_EQ(element_subtree(name).find("\u202E"), std::string::npos);
}

// A chunk whose text holds half of a surrogate pair is kept, with U+FFFD in the half's place.
TEST_F(ChatViewTest, AChunkWithALoneSurrogateIsKeptWithAReplacementCharacter) {
    launcher->set_scenario("lone_surrogate");
    ASSERT_TRUE(open_connected());
    type("go");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return reply_shown("echo: go") && idle(); }));
    EXPECT_TRUE(reply_shown("kept \uFFFD text. echo: go"));
}

// An agent that dies mid-turn: the turn ends (no spinner, no stop control), the message it was
// given is failed as unconfirmed with the queue paused, and once the agent has been started
// again the next message goes out when the user resumes the queue.
TEST_F(ChatViewTest, AnAgentThatDiesMidTurnEndsTheTurnAndTheNextMessageGoesOut) {
    launcher->set_scenario("die_at_prompt");
    ASSERT_TRUE(open_connected());
    type("hello");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return chat().connection().attempts() == 1; }));
    launcher->set_scenario("");
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    ASSERT_TRUE(wait_until([&] { return idle(); })) << "the lost turn still shows as running";
    EXPECT_EQ(chat().controller().conversation().run_state(), RunState::Idle);
    const auto& outbox = chat().controller().outbox();
    ASSERT_EQ(outbox.pending.size(), 1u);
    ASSERT_EQ(outbox.pending[0].status.kind, agent::PromptStatus::Kind::Failed);
    EXPECT_NE(outbox.pending[0].status.error.find("unconfirmed"), std::string::npos)
        << outbox.pending[0].status.error;
    EXPECT_TRUE(outbox.paused);
    // Nothing goes out behind the failed message until the user resumes the queue.
    type("again");
    key("enter");
    ASSERT_TRUE(wait_until([&] {
        return std::any_of(outbox.pending.begin(), outbox.pending.end(),
                           [](const agent::PendingPrompt& p) { return p.prompt.text == "again"; });
    }));
    window->draw();
    if (auto resume = window->element_bounds("div#chat-resume-queue"))
        window->simulate_click(resume->center());
    ASSERT_TRUE(wait_until([&] { return reply_shown("echo: again") && idle(); }))
        << ::testing::PrintToString(transcript());
}

// Opening another saved chat in the pane saves the current one first, off the main thread; when
// that save fails the pane keeps its chat and says so, and when it succeeds the pane shows the
// other chat.
TEST_F(ChatViewTest, OpeningAnotherChatKeepsThisOneWhenItCannotBeSaved) {
    ASSERT_TRUE(open_connected());
    const std::string recovery = chat().controller().state().recovery->id;
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        v.replace_after_save(Error("disk I/O error"), new_state(), vcx);
    });
    EXPECT_EQ(chat().controller().error(),
              std::optional<std::string>("Couldn\u2019t save the chat"));
    EXPECT_EQ(chat().controller().state().recovery->id, recovery);
    window->run_until_parked();
    EXPECT_TRUE(window->element_bounds("div#chat-startup-error").has_value());

    agent::ChatState other = new_state();
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        v.open_saved_chat(other, window->window(), vcx);
    });
    ASSERT_TRUE(
        wait_until([&] { return chat().controller().state().recovery->id == other.recovery->id; }));
    EXPECT_FALSE(chat().controller().error().has_value());
}

// A chat reopened from its saved state shows its conversation at once, from the conversation
// store, and goes on in the same session.
TEST_F(ChatViewTest, AReopenedChatShowsItsConversation) {
    ASSERT_TRUE(open_connected());
    type("remember me");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 2 && idle(); }));
    agent::ChatState saved =
        update([&](ChatView& v, gui::Context<ChatView>&) { return v.snapshot(cx.app()); });
    ASSERT_TRUE(saved.session.has_value());
    ASSERT_TRUE(wait_until([&] {
        auto stored = agent::load_transcript(agent->context->stores(), saved);
        return stored.ok() && *stored && (*stored)->items.size() == 2;
    }));
    update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
    subs.clear();
    window.reset();
    view.reset();
    cx.run_until_parked();
    open(saved);
    EXPECT_EQ(transcript(),
              (std::vector<std::string>{"user: remember me", "agent: echo: remember me"}));
    EXPECT_FALSE(chat().new_chat());
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    EXPECT_EQ(transcript().size(), 2u);
}

// A chat that has not started can move to another folder: Ctrl+/ opens the chooser at the chat's
// folder, Enter on another folder reconnects the chat there; a chat whose thread started cannot.
TEST_F(ChatViewTest, ANewChatChangesFolder) {
    std::filesystem::path other = dir / "other";
    std::filesystem::create_directories(other);
    open(new_state());
    ASSERT_TRUE(wait_until([&] { return ready() && chat().controller().state().session; }));
    const std::string first_session = *chat().controller().state().session;
    // The composer's folder chip names the chat's folder, and a click on it opens the chooser.
    EXPECT_EQ(cx.read(chat().composer()).props().directory, chat().controller().state().directory);
    window->window().refresh();
    window->run_until_parked();
    auto chip = window->element_bounds("div#chat-folder");
    ASSERT_TRUE(chip) << window->element_tree();
    window->simulate_click(
        {chip->origin.x + chip->size.width / 2, chip->origin.y + chip->size.height / 2});
    window->run_until_parked();
    ASSERT_TRUE(chat().folder_chooser().is_open());
    key("ctrl-/");
    EXPECT_FALSE(chat().folder_chooser().is_open());
    key("ctrl-/");
    ASSERT_TRUE(chat().folder_chooser().is_open());
    key("ctrl-/");
    EXPECT_FALSE(chat().folder_chooser().is_open());
    key("ctrl-/");
    ASSERT_TRUE(chat().folder_chooser().is_open());
    type(other.string());
    key("enter");
    ASSERT_TRUE(wait_until([&] {
        return chat().controller().state().directory == std::filesystem::canonical(other) &&
               ready();
    }));
    EXPECT_FALSE(chat().folder_chooser().is_open());
    // The chat starts a session of its own in the new folder.
    ASSERT_TRUE(wait_until([&] { return chat().controller().state().session.has_value(); }));
    EXPECT_NE(*chat().controller().state().session, first_session);
    // A file is not a folder.
    std::ofstream(other / "notes.txt") << "x";
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        FolderChooser::open(v, window->window(), vcx);
    });
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        FolderChooser::choose(v, (other / "notes.txt").string(), vcx);
    });
    ASSERT_TRUE(wait_until([&] { return chat().controller().error().has_value(); }));
    EXPECT_EQ(chat().controller().error(),
              std::optional<std::string>("Choose a directory, not a file"));
    type("x");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 2 && idle(); }));
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        FolderChooser::open(v, window->window(), vcx);
    });
    EXPECT_FALSE(chat().folder_chooser().is_open());
}

// A chat pane popped out into its own window lets go of what it had open over the old one (the
// folder chooser, the model chooser) and follows the new window; moving it to the window it
// already lives in changes nothing.
TEST_F(ChatViewTest, MovingToAnotherWindowClosesWhatWasOpenOverTheOldOne) {
    ASSERT_TRUE(open_connected());
    const uint64_t first = chat().bound_window();
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        FolderChooser::open(v, window->window(), vcx);
    });
    ASSERT_TRUE(chat().folder_chooser().is_open());
    // The same window: the chooser stays.
    update(
        [&](ChatView& v, gui::Context<ChatView>& vcx) { v.rebind_window(window->window(), vcx); });
    EXPECT_TRUE(chat().folder_chooser().is_open());
    EXPECT_EQ(chat().bound_window(), first);
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        FolderChooser::close(v, window->window(), vcx);
    });
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        choosers::open_model_selector(v, false, window->window(), vcx);
    });
    window->run_until_parked();
    ASSERT_NE(chat().choosers().open, choosers::Popover::None);
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        FolderChooser::open(v, window->window(), vcx);
    });

    auto popped = gui::TestWindow::open(
        cx, [](gui::Window&, gui::App&) -> gui::AnyElement { return gui::div().size_full(); },
        {600, 500});
    update(
        [&](ChatView& v, gui::Context<ChatView>& vcx) { v.rebind_window(popped.window(), vcx); });
    window->run_until_parked();
    EXPECT_EQ(chat().bound_window(), popped.window().id());
    EXPECT_FALSE(chat().folder_chooser().is_open());
    EXPECT_EQ(chat().choosers().open, choosers::Popover::None);
    EXPECT_FALSE(chat().choosers().model_chooser.has_value());
    EXPECT_FALSE(cx.read(chat().choosers().host).is_open());
    // Back in its tile: bound to the main window again.
    update(
        [&](ChatView& v, gui::Context<ChatView>& vcx) { v.rebind_window(window->window(), vcx); });
    EXPECT_EQ(chat().bound_window(), first);
}

// Passes every command on to the chat's connection and counts the model-list refreshes.
struct CountingPort final : agent::CommandPort {
    std::shared_ptr<agent::CommandPort> inner;
    int refreshes = 0;
    // The models the harness was asked to switch to, in order.
    std::vector<std::string> model_switches;
    explicit CountingPort(std::shared_ptr<agent::CommandPort> port) : inner(std::move(port)) {}
    bool can_accept() const override { return inner->can_accept(); }
    PostResult post(agent::OutboxCommand command) override {
        if (const auto* other = std::get_if<agent::OutboxCommand::Other>(&command.kind)) {
            const auto* sent = std::any_cast<agent::ChatCommand>(&other->command);
            if (sent && std::holds_alternative<agent::chat_command::RefreshModels>(*sent))
                ++refreshes;
            if (const auto* set = sent ? std::get_if<agent::chat_command::SetModel>(sent) : nullptr)
                model_switches.push_back(set->model);
        }
        return inner->post(std::move(command));
    }
    std::shared_ptr<agent::ConversationWriter> writer() const override { return inner->writer(); }
};

// Coming back to the window while the chat holds the focus asks the agent for its models again:
// they may have changed meanwhile. With the focus elsewhere, or the window going inactive, nothing
// is asked.
TEST_F(ChatViewTest, ReturningToTheWindowRefreshesTheModelsOfAFocusedChat) {
    ASSERT_TRUE(open_connected());
    auto port = update([&](ChatView& v, gui::Context<ChatView>&) {
        auto counting = std::make_shared<CountingPort>(v.controller().outbox().connection);
        ControllerPeer{v.controller()}.outbox().connection = counting;
        return counting;
    });
    window->native().set_active(false);
    EXPECT_EQ(port->refreshes, 0);
    window->native().set_active(true);
    EXPECT_EQ(port->refreshes, 1);

    window->window().blur();
    window->native().set_active(false);
    window->native().set_active(true);
    EXPECT_EQ(port->refreshes, 1);
}

// A simulated failure of the chat's harness makes the chat start its agent again at once; one of
// another harness leaves it alone.
TEST_F(ChatViewTest, ASimulationForTheChatsHarnessReconnectsIt) {
    ASSERT_TRUE(open_connected());
    const uint64_t generation = chat().connection().generation();
    cx.app().set_global(HarnessSimulation{agent::Harness::Codex, 1});
    window->run_until_parked();
    EXPECT_EQ(chat().connection().generation(), generation);
    EXPECT_TRUE(ready());
    cx.app().set_global(HarnessSimulation{agent::Harness::Claude, 2});
    window->run_until_parked();
    EXPECT_EQ(chat().connection().generation(), generation + 1);
    ASSERT_TRUE(wait_until([&] { return ready(); }));
}

// A chat on a saved machine that no longer exists says so, keeps the machine's id and is
// relabelled as soon as a machine with that id is saved; its start view offers no start choices.
TEST_F(ChatViewTest, AChatOnAnUnknownMachineIsRelabelledWhenTheMachineIsSaved) {
    agent::ChatState state = new_state();
    state.machine = "build-box";
    open(state);
    EXPECT_EQ(chat().machine().label, "Unavailable machine");
    EXPECT_EQ(chat().machine().id, std::optional<std::string>("build-box"));
    window->window().refresh();
    window->run_until_parked();
    EXPECT_TRUE(window->element_bounds("div#chat-start-choices")) << window->element_tree();
    EXPECT_FALSE(window->element_bounds("div#start-terminal"));
    EXPECT_FALSE(window->element_bounds("div#chat-folder"))
        << "the row is empty and the toolbar waits for a start";

    cx.app().set_global(machines::MachineRegistry(
        std::vector<machines::Machine>{{"build-box", "Build box", "dev@build"}}));
    window->run_until_parked();
    EXPECT_EQ(chat().machine().label, "Build box");
    EXPECT_EQ(chat().controller().state().machine, std::optional<std::string>("build-box"));
}

// Links in agent text: web and mail addresses go to the desktop's opener, files open in the
// workspace, anything else is only copied.
TEST_F(ChatViewTest, LinksOpenOnlyWhatIsSafe) {
    ASSERT_TRUE(open_connected());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        v.open_link("file:///tmp/notes.md", vcx);
        v.open_link("javascript:alert(1)", vcx);
        v.open_link("vscode://run?cmd=rm", vcx);
    });
    window->run_until_parked();
    EXPECT_EQ(opened, std::vector<std::string>{"/tmp/notes.md"});
    auto copied = cx.app().global<gui::PlatformGlobal>().platform->read_from_clipboard();
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->text(), std::optional<std::string>("vscode://run?cmd=rm"));
}

// Find keys its matches by the entries' stable keys: after an entry before the match is removed,
// the current match still names the same text, now one row up.
TEST_F(ChatViewTest, FindFollowsEntriesByKeyWhenOneIsRemoved) {
    ASSERT_TRUE(open_connected());
    auto prompt = [](uint64_t id, std::string text) {
        agent::Prompt p;
        p.id = id;
        p.text = std::move(text);
        return p;
    };
    show_sending({prompt(999, "noise"), prompt(1000, "the target words")});
    ASSERT_EQ(transcript(), (std::vector<std::string>{"user: noise", "user: the target words"}));
    key("ctrl-f");
    ASSERT_TRUE(chat().find().is_open());
    type("target");
    ASSERT_TRUE(wait_until([&] {
        return !chat().find().search(cx.app())->searching &&
               chat().find().current_match(cx.app()).has_value();
    }));
    const uint64_t key_before = chat().find().current_match(cx.app())->item;
    // The first message's delivery is forgotten by the outbox: its row goes.
    show_sending({prompt(1000, "the target words")});
    ASSERT_TRUE(wait_until([&] { return !chat().find().search(cx.app())->searching; }));
    ASSERT_EQ(transcript(), std::vector<std::string>{"user: the target words"});
    auto match = chat().find().current_match(cx.app());
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->item, key_before);
    auto index = chat().controller().conversation().index_of_key(match->item);
    ASSERT_EQ(index, std::optional<size_t>(0));
    EXPECT_EQ(std::string("the target words").substr(match->start, match->end - match->start),
              "target");
    key("escape");
    EXPECT_FALSE(chat().find().is_open());
}

// "/resume" with an id opens that session in a tab of its own and empties the composer; an id with
// white space is refused and the text stays.
TEST_F(ChatViewTest, ResumeWithAnId) {
    ASSERT_TRUE(open_connected());
    std::vector<agent::ChatState> asked;
    subs.push_back(cx.app().subscribe<chat_view_event::OpenChat>(
        *view, [&](const auto&, const chat_view_event::OpenChat& e, gui::App&) {
            asked.push_back(e.state);
        }));
    type("/resume abc def");
    key("enter");
    EXPECT_EQ(chat().controller().error(), std::optional<std::string>("Use /resume <session-id>"));
    EXPECT_EQ(chat().composer_text(cx.app()), "/resume abc def");
    EXPECT_TRUE(asked.empty());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        v.set_composer_text("/resume abc", window->window(), vcx);
    });
    key("enter");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].session, std::optional<std::string>("abc"));
    EXPECT_EQ(asked[0].harness, agent::Harness::Claude);
    EXPECT_EQ(asked[0].directory, work);
    EXPECT_EQ(chat().composer_text(cx.app()), "");
    EXPECT_TRUE(prompts_received().empty()) << "nothing went to the agent";
}

// "/resume" alone lists the harness's saved chats for the folder, asked through the chat's own
// connection; picking one asks for it to be opened and closes the picker.
TEST_F(ChatViewTest, ResumePickerListsSavedChats) {
    ASSERT_TRUE(open_connected());
    std::vector<agent::ChatState> asked;
    subs.push_back(cx.app().subscribe<chat_view_event::OpenChat>(
        *view, [&](const auto&, const chat_view_event::OpenChat& e, gui::App&) {
            asked.push_back(e.state);
        }));
    type("/resume");
    key("enter");
    auto picker = [&] { return chat().composer().read(cx.app()).thread_picker(); };
    ASSERT_TRUE(picker().has_value());
    EXPECT_EQ(chat().composer_text(cx.app()), "");
    auto labels = [&] {
        std::vector<std::string> out;
        for (const auto& t : picker()->read(cx.app()).list().read(cx.app()).delegate.filtered)
            out.push_back(t.label);
        return out;
    };
    ASSERT_TRUE(wait_until(
        [&] { return !picker()->read(cx.app()).list().read(cx.app()).delegate.loading; }));
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Untitled", "Older work", "Same time", "Undated"}));
    EXPECT_TRUE(window->element_bounds("div#thread-picker").has_value());
    key("enter");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].session, std::optional<std::string>("newer"));
    EXPECT_FALSE(picker().has_value());
}

// A message queued behind a running turn waits in the pending strip and goes out once the turn
// has ended; it then stands after the first reply, with a reply of its own, whether or not the
// agent names its messages.
struct QueuedMessageCase {
    const char* scenario;
};

struct QueuedMessageTest : ChatViewTest, ::testing::WithParamInterface<QueuedMessageCase> {};

INSTANTIATE_TEST_SUITE_P(Agents, QueuedMessageTest,
                         ::testing::Values(QueuedMessageCase{""},
                                           QueuedMessageCase{"no_message_ids"}),
                         [](const auto& info) {
                             return std::string(*info.param.scenario ? "WithoutMessageIds"
                                                                     : "WithMessageIds");
                         });

TEST_P(QueuedMessageTest, QueuedMessageWaitsInTheStrip) {
    launcher->set_scenario(GetParam().scenario);
    ASSERT_TRUE(open_connected());
    type("first [slow]");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return prompts_received().size() == 1; }));
    type("second");
    key("tab");
    ASSERT_EQ(chat().composer_text(cx.app()), "");
    const auto& queued = chat().composer().read(cx.app()).props().pending;
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].text, "second");
    EXPECT_TRUE(
        window->element_bounds("div#chat-pending#" + std::to_string(queued[0].id)).has_value());
    key("escape");
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    if (chat().controller().outbox().paused) {
        auto resume = window->element_bounds("div#chat-resume-queue");
        ASSERT_TRUE(resume);
        window->simulate_click(resume->center());
    }
    // The strip goes once the agent layer reports the queue empty.
    expect_second_reply_after("first [slow]",
                              [&] { return !window->element_bounds("div#chat-pending-fold"); });
}

}  // namespace
}  // namespace zephrin::chat

namespace zephrin::chat {
namespace {

// A message queued behind a running turn is kept by the chat stores: after the chat closes and the
// agent layer starts again over the same state folder, the reopened chat has it again.
TEST_F(ChatViewTest, AQueuedMessageSurvivesARestart) {
    launcher->set_scenario("slow");
    agent::ChatState state = new_state();
    open(state);
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    type("first");
    key("enter");
    ASSERT_TRUE(wait_until(
        [&] { return chat().controller().conversation().run_state() == RunState::Running; }));
    type("later");
    key("tab");
    auto queued = [&] {
        const auto& pending = chat().controller().outbox().pending;
        return std::any_of(pending.begin(), pending.end(),
                           [](const agent::PendingPrompt& p) { return p.prompt.text == "later"; });
    };
    ASSERT_TRUE(wait_until(queued));
    EXPECT_EQ(chat().composer_text(cx.app()), "");
    update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
    ASSERT_TRUE(wait_until([&] {
        agent::ChatState probe = state;
        auto loaded = agent::load_saved_input(agent->context->stores(), probe);
        return loaded.ok() && *loaded &&
               std::any_of((*loaded)->prompts.begin(), (*loaded)->prompts.end(),
                           [](const agent::PendingPrompt& p) { return p.prompt.text == "later"; });
    }));
    subs.clear();
    window.reset();
    view.reset();
    cx.run_until_parked();
    restart_agent_layer();
    open(state);
    EXPECT_TRUE(queued()) << "the reopened chat holds the queued message";
}

// A chat whose store refuses its draft as its pane closes says so through the application, since
// nothing of the chat is left on screen.
TEST_F(ChatViewTest, AClosedChatThatCannotBeSavedSaysSo) {
    std::vector<std::string> failures;
    cx.app().set_global(ChatSaveFailures{
        [&failures](gui::App&, const std::string& error) { failures.push_back(error); }});
    ASSERT_TRUE(open_connected());
    ASSERT_TRUE(
        agent::with_chat_input_store(
            agent->context->stores(),
            [](sqlite::Database& db) -> Result<void> {
                for (const char* change : {"INSERT", "UPDATE"})
                    ZTRY(db.exec(
                        std::string("CREATE TRIGGER refuse_") + change + " BEFORE " + change +
                        " ON chat_drafts BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
                return {};
            })
            .ok());
    type("words worth keeping");
    update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
    ASSERT_TRUE(wait_until([&] { return !failures.empty(); }));
    EXPECT_NE(failures[0].find("the disk is full"), std::string::npos) << failures[0];
    subs.clear();
    window.reset();
    view.reset();
}

}  // namespace
}  // namespace zephrin::chat

namespace zephrin::chat {
namespace {

const transcript_entry::Tools* tools_entry(const Conversation& c) {
    for (const TranscriptEntry& entry : c.entries())
        if (const auto* tools = std::get_if<transcript_entry::Tools>(&entry))
            return tools;
    return nullptr;
}

// The reply streams into the pane's transcript as rich text, and the agent's tool calls show as a
// tool-log block whose header opens its call rows.
TEST_F(ChatViewTest, TheReplyAndItsToolCallsShowInThePane) {
    launcher->set_scenario("tool_call");
    ASSERT_TRUE(open_connected());
    type("hello");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 3 && idle(); }));
    EXPECT_EQ(transcript(),
              (std::vector<std::string>{"user: hello", "agent: echo: hello", "tools"}));
    const Conversation& c = chat().controller().conversation();
    EXPECT_TRUE(window->element_bounds("div#chat-user-text#" + std::to_string(c.entry_key(0))));
    EXPECT_TRUE(window->element_bounds("div#chat-text#" + std::to_string(c.entry_key(1))));
    const transcript_entry::Tools* tools = tools_entry(c);
    ASSERT_NE(tools, nullptr);
    const std::string key_text = std::to_string(tools->rows.front().sequence);
    auto header = window->element_bounds("div#tool-log-header#" + key_text);
    ASSERT_TRUE(header) << window->element_tree();
    EXPECT_FALSE(window->element_bounds("div#tool-call#" + key_text));
    window->simulate_click(header->center());
    window->run_until_parked();
    EXPECT_TRUE(window->element_bounds("div#tool-call#" + key_text)) << window->element_tree();
}

// Hovering a message of the pane shows its actions; Copy puts the message on the clipboard and
// Edit opens the editor of that message in its row.
TEST_F(ChatViewTest, MessageActionsWorkInThePane) {
    exchange("first words");
    auto hover_actions = [&](size_t index) {
        auto zone = window->element_bounds("div#message-actions-hover#" + std::to_string(index));
        ASSERT_TRUE(zone) << window->element_tree();
        window->simulate_mouse_move(zone->center());
        window->run_until_parked();
        cx.advance_clock(200ms);
        window->run_until_parked();
    };
    hover_actions(0);
    auto copy = window->element_bounds("div#copy-message");
    ASSERT_TRUE(copy) << window->element_tree();
    window->simulate_click(copy->center());
    window->run_until_parked();
    auto copied = cx.app().global<gui::PlatformGlobal>().platform->read_from_clipboard();
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->text(), std::optional<std::string>("first words"));

    auto edit = window->element_bounds("div#rewind-message");
    ASSERT_TRUE(edit);
    window->simulate_click(edit->center());
    window->run_until_parked();
    ASSERT_TRUE(chat().message_editor().edit().has_value());
    EXPECT_EQ(chat().message_editor().edit()->index, 0u);
    EXPECT_TRUE(window->element_bounds("div#historical-message-editor#0"))
        << window->element_tree();
    auto cancel = window->element_bounds("div#cancel-message-edit");
    ASSERT_TRUE(cancel);
    window->simulate_click(cancel->center());
    window->run_until_parked();
    EXPECT_FALSE(chat().message_editor().edit().has_value());
    EXPECT_FALSE(window->element_bounds("div#historical-message-editor#0"));
}

// A right press on a link of agent text opens the link menu in the pane's popup layer.
TEST_F(ChatViewTest, TheLinkMenuOpensInThePane) {
    ASSERT_TRUE(open_connected());
    type("[a long link text](https://example.com)");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 2 && idle(); }));
    const std::string reply =
        "div#chat-text#" + std::to_string(chat().controller().conversation().entry_key(1));
    ASSERT_TRUE(wait_until_shown(reply, "echo: a long link text"));
    auto text = window->element_bounds(reply);
    ASSERT_TRUE(text);
    // The reply reads "echo: a long link text": the link starts after "echo: ".
    window->simulate_mouse_down({text->left() + 70, text->top() + text->size.height / 2},
                                gui::MouseButton::Right);
    window->run_until_parked();
    std::string tree = window->element_tree();
    EXPECT_NE(tree.find("Open in Browser"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Copy Link"), std::string::npos);
}

// 300 events waiting at once are applied as a batch of 256 at once and the other 44 at the end of
// the batch interval.
TEST_F(ChatViewTest, ABurstOfEventsIsAppliedInBatches) {
    ASSERT_TRUE(open_connected());
    auto events = agent::Channel<agent::ChatEvent>::make();
    for (int i = 0; i < 300; ++i)
        events->try_send_value(agent::chat_event::AgentText{"burst-" + std::to_string(i), "chunk"});
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ConnectionHost::listen(v, events, window->window(), vcx);
    });
    // The relay hands the events over on the agent runtime's thread, in real time; the batch
    // clock only moves when the test moves it, so the first batch ends at 256 events, never at
    // its deadline.
    ASSERT_TRUE(zephrin::testing::wait_until(
        [&] { return chat().controller().conversation().size() >= 256; },
        [&] { window->run_until_parked(); }));
    EXPECT_EQ(chat().controller().conversation().size(), 256u);
    // The relay takes every event waiting in one go and hands them over in one job, so the first
    // batch being applied means all 300 are on the main thread now.
    EXPECT_EQ(events->size(), 0u);
    window->run_until_parked();
    EXPECT_EQ(chat().controller().conversation().size(), 256u)
        << "the rest waits for the batch interval";
    cx.advance_clock(200ms);
    window->run_until_parked();
    EXPECT_EQ(chat().controller().conversation().size(), 300u);
}

// A permission request of the agent marks the chat as waiting for the user until the turn that
// asked is stopped.
TEST_F(ChatViewTest, APermissionRequestAsksForTheUsersAttention) {
    launcher->set_scenario("permission");
    ASSERT_TRUE(open_connected());
    EXPECT_FALSE(chat().controller().needs_attention());
    type("edit it");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return chat().controller().needs_attention(); }));
    key("escape");
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_FALSE(chat().controller().needs_attention());
}

// A prompt the outbox still has to deliver keeps the chat from being idle.
TEST_F(ChatViewTest, AnUndeliveredPromptKeepsTheChatFromBeingIdle) {
    ASSERT_TRUE(open_connected());
    EXPECT_TRUE(chat().controller().idle());
    agent::Prompt prompt;
    prompt.id = 77;
    prompt.text = "waiting";
    update([&](ChatView& v, gui::Context<ChatView>&) {
        ControllerPeer{v.controller()}.outbox().pending = {
            agent::PendingPrompt{prompt, agent::PromptStatus::sending()}};
    });
    EXPECT_FALSE(chat().controller().busy());
    EXPECT_FALSE(chat().controller().idle());
    update([&](ChatView& v, gui::Context<ChatView>&) {
        ControllerPeer{v.controller()}.outbox().pending.clear();
    });
    EXPECT_TRUE(chat().controller().idle());
}

// A closing chat keeps no open edit, and a prompt it was still sending is not known to have
// arrived.
TEST_F(ChatViewTest, AClosingChatShutsItsEditAndMarksSendingPromptsUnconfirmed) {
    exchange("first");
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::begin(v, 0, window->window(), vcx);
    });
    ASSERT_TRUE(chat().message_editor().edit().has_value());
    agent::Prompt prompt;
    prompt.id = 78;
    prompt.text = "on its way";
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ControllerPeer{v.controller()}.outbox().pending = {
            agent::PendingPrompt{prompt, agent::PromptStatus::sending()}};
        v.close(vcx);
    });
    EXPECT_FALSE(chat().message_editor().edit().has_value());
    ASSERT_EQ(chat().controller().outbox().pending.size(), 1u);
    EXPECT_EQ(chat().controller().outbox().pending[0].status.kind,
              agent::PromptStatus::Kind::Failed);
    window->run_until_parked();
}

// Select-all with an empty composer selects the transcript, and "Add to chat" quotes the
// selection at the composer's cursor.
TEST_F(ChatViewTest, SelectAllAndAddToChatQuoteTheTranscript) {
    exchange("first words");
    // A text that changed is parsed for display a moment later: the reply's last chunk may have
    // come with the turn's end, and what is selected is what the pane shows.
    const std::string quoted = "first words\n\necho: first words";
    ASSERT_TRUE(wait_until([&] {
        key("ctrl-a");
        return cx.update(cx.read(chat().transcript_view()).selection(),
                         [](components::text::TextSelection& s, auto&) {
                             return s.selected_text();
                         }) == quoted;
    }));
    std::optional<std::string> selected;
    cx.update(chat().transcript_view(), [&](Transcript& t, gui::Context<Transcript>& tcx) {
        selected = t.take_selected_text(tcx);
    });
    EXPECT_EQ(selected, std::optional<std::string>(quoted));

    // With text in the composer, select-all stays in the composer.
    update(
        [&](ChatView& v, gui::Context<ChatView>&) { v.focus_input(window->window(), cx.app()); });
    type("see");
    key("ctrl-a");
    EXPECT_TRUE(cx.read(cx.read(chat().transcript_view()).selection()).is_empty());
    key("right");
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        v.add_to_chat("  echo: first ", window->window(), vcx);
    });
    EXPECT_EQ(chat().composer_text(cx.app()), "see \"echo: first\" ");
}

// Pasting an image while editing an earlier message adds it to the edit, which then counts as
// changed; pasting text still goes to the editor.
TEST_F(ChatViewTest, ImagesPasteIntoTheEditOfAnEarlierMessage) {
    exchange("first");
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::begin(v, 0, window->window(), vcx);
    });
    ASSERT_TRUE(chat().message_editor().edit().has_value());
    auto* platform = cx.app().global<gui::PlatformGlobal>().platform;
    platform->write_to_clipboard(gui::ClipboardItem::text(" more"));
    key("ctrl-v");
    EXPECT_EQ(chat().message_editor().edit()->editor.read(cx.app()).text_string(), "first more");
    EXPECT_TRUE(chat().message_editor().edit()->attachments.empty());

    gui::ClipboardItem image;
    image.entries.push_back(
        gui::ClipboardImage{gui::ImageFormat::Png, std::string("\x89PNG\r\n\x1a\npixels", 14)});
    platform->write_to_clipboard(image);
    key("ctrl-v");
    ASSERT_EQ(chat().message_editor().edit()->attachments.size(), 1u);
    EXPECT_EQ(chat().message_editor().edit()->attachments[0].stored.mime_type, "image/png");
    EXPECT_EQ(chat().message_editor().edit()->editor.read(cx.app()).text_string(), "first more");
    EXPECT_EQ(chat().message_editor().draft(cx.app()).images.size(), 1u);
    EXPECT_TRUE(window->element_bounds("div#historical-message-editor#0"));
}

// The start choices under an empty chat's composer ask the pane to put a terminal, a browser or a
// file in the chat's place.
TEST_F(ChatViewTest, StartChoicesAskToReplaceTheChat) {
    open(new_state());
    std::vector<StartChoice> chosen;
    subs.push_back(cx.app().subscribe<chat_view_event::ReplaceWith>(
        *view, [&](const auto&, const chat_view_event::ReplaceWith& e, gui::App&) {
            chosen.push_back(e.choice);
        }));
    for (const char* id : {"div#start-terminal", "div#start-browser", "div#start-file"}) {
        auto button = window->element_bounds(id);
        ASSERT_TRUE(button) << id << "\n" << window->element_tree();
        window->simulate_click(button->center());
        window->run_until_parked();
    }
    EXPECT_EQ(chosen, (std::vector<StartChoice>{StartChoice::Terminal, StartChoice::Browser,
                                                StartChoice::File}));
    update(
        [&](ChatView& v, gui::Context<ChatView>& vcx) { v.choose_start(StartChoice::Chat, vcx); });
    window->run_until_parked();
    EXPECT_EQ(chosen.size(), 3u) << "Chat asks for nothing";
}

}  // namespace
}  // namespace zephrin::chat

namespace zephrin::chat {
namespace {

// A new chat shows its folder chip once, first in the start view's row under the composer; once
// the chat has started, the chip follows the model chip in the composer's toolbar, disabled.
TEST_F(ChatViewTest, TheFolderChipMovesFromTheStartRowToTheToolbar) {
    ASSERT_TRUE(open_connected());
    window->window().refresh();
    window->run_until_parked();
    auto chips = [&] {
        const std::string tree = window->element_tree();
        const std::string name = "#chat-folder";
        size_t count = 0;
        for (size_t at = tree.find(name); at != std::string::npos; at = tree.find(name, at + 1))
            count += tree.compare(at + name.size(), 1, "-") != 0;
        return count;
    };
    auto row = window->element_bounds("div#chat-start-choices");
    auto chip = window->element_bounds("div#chat-folder");
    auto terminal = window->element_bounds("div#start-terminal");
    ASSERT_TRUE(row && chip && terminal) << window->element_tree();
    EXPECT_TRUE(row->contains(chip->center()));
    EXPECT_LT(chip->origin.x + chip->size.width, terminal->origin.x);
    EXPECT_EQ(chips(), 1u) << window->element_tree();
    type("hello");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 2 && idle(); }));
    window->window().refresh();
    window->run_until_parked();
    EXPECT_FALSE(window->element_bounds("div#chat-start-choices"));
    chip = window->element_bounds("div#chat-folder");
    auto model = window->element_bounds("div#chat-picker#0");
    ASSERT_TRUE(chip && model) << window->element_tree();
    EXPECT_GE(chip->origin.x, model->origin.x + model->size.width);
    EXPECT_EQ(chips(), 1u);
    EXPECT_FALSE(cx.read(chat().composer()).props().folder_enabled);
}

// A chat opened and never used (a new tab's) is restored with its session after a restart: its
// thread has started, so it keeps its folder and its harness. It still shows its start view,
// with one folder chip in the start view's row, which opens nothing; and no word of an earlier
// session the agent lost.
TEST_F(ChatViewTest, AChatRestoredWithASessionHasStartedItsThread) {
    ASSERT_TRUE(open_connected());
    ASSERT_TRUE(wait_until([&] { return chat().controller().state().session.has_value(); }));
    EXPECT_FALSE(chat().controller().thread_started()) << "a session alone starts no thread";
    EXPECT_TRUE(cx.read(chat().composer()).props().folder_enabled);
    const agent::ChatState state = chat().controller().state();
    update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
    window.reset();
    view.reset();
    cx.run_until_parked();
    // The adapter kept no session that nothing was said in.
    launcher->set_scenario("load_unknown");
    restart_agent_layer();
    open(state);
    ASSERT_TRUE(wait_until([&] { return ready() && chat().controller().state().session; }));
    EXPECT_TRUE(chat().controller().thread_started());
    EXPECT_EQ(chat().controller().error(), std::nullopt);
    window->window().refresh();
    window->run_until_parked();
    const std::string tree = window->element_tree();
    EXPECT_EQ(tree.find("earlier session"), std::string::npos) << tree;
    size_t chips = 0;
    const std::string name = "#chat-folder";
    for (size_t at = tree.find(name); at != std::string::npos; at = tree.find(name, at + 1))
        chips += tree.compare(at + name.size(), 1, "-") != 0;
    EXPECT_EQ(chips, 1u) << tree;
    auto row = window->element_bounds("div#chat-start-choices");
    auto chip = window->element_bounds("div#chat-folder");
    ASSERT_TRUE(row && chip) << tree;
    EXPECT_TRUE(row->contains(chip->center()));
    EXPECT_FALSE(cx.read(chat().composer()).props().folder_enabled);
    window->simulate_click(chip->center());
    window->run_until_parked();
    EXPECT_FALSE(chat().folder_chooser().is_open());
    for (const picker::PickerTab& tab : choosers::harness_tabs(choosers::snapshot_of(chat())))
        EXPECT_EQ(tab.enabled, tab.label.empty() || tab.label == "Claude") << tab.label;
}

// A chat restored with what the agent said has started its thread, whatever came first in it:
// its harness stays.
TEST_F(ChatViewTest, AChatRestoredWithTheAgentsWordsHasStartedItsThread) {
    agent::ChatState state = new_state();
    state.session = "s-saved";
    std::vector<agent::JournalItem> items = {
        agent::journal_item::Text{"saved-reply", "Looking at the test."}};
    agent::Identity identity;
    agent::TranscriptSource source;
    source.items = &items;
    source.live = &identity;
    ASSERT_TRUE(agent::save_transcript(agent->context->stores(), state, source).ok());
    open(state);
    ASSERT_TRUE(wait_until([&] { return !chat().controller().conversation().empty(); }));
    EXPECT_TRUE(chat().controller().thread_started());
    for (const picker::PickerTab& tab : choosers::harness_tabs(choosers::snapshot_of(chat())))
        EXPECT_EQ(tab.enabled, tab.label.empty() || tab.label == "Claude") << tab.label;
}

// A new chat with a message waiting in its queue still shows the start view, and its folder
// chip once, in the start view's row.
TEST_F(ChatViewTest, AStartViewWithAQueuedMessageShowsOneFolderChip) {
    ASSERT_TRUE(open_connected());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        agent::PendingPrompt queued;
        queued.prompt.id = 41;
        queued.prompt.text = "later";
        ControllerPeer{v.controller()}.outbox().pending.push_back(queued);
        vcx.notify();
    });
    window->window().refresh();
    window->run_until_parked();
    const std::string tree = window->element_tree();
    size_t chips = 0;
    const std::string name = "#chat-folder";
    for (size_t at = tree.find(name); at != std::string::npos; at = tree.find(name, at + 1))
        chips += tree.compare(at + name.size(), 1, "-") != 0;
    EXPECT_TRUE(window->element_bounds("div#chat-start-choices")) << tree;
    EXPECT_EQ(chips, 1u) << tree;
}

// The first message the chat accepts starts its thread, even one the agent then refuses before
// taking any of it: the harness stays.
TEST_F(ChatViewTest, TheFirstAcceptedMessageStartsTheThreadEvenWhenTheAgentRefusesIt) {
    ASSERT_TRUE(open_connected());
    EXPECT_FALSE(chat().controller().thread_started());
    for (const picker::PickerTab& tab : choosers::harness_tabs(choosers::snapshot_of(chat())))
        EXPECT_TRUE(tab.enabled) << tab.label;
    type("first [unsent]");
    key("enter");
    EXPECT_TRUE(chat().controller().thread_started());
    const auto& pending = chat().controller().outbox().pending;
    ASSERT_TRUE(wait_until([&] {
        return idle() && pending.size() == 1 &&
               pending[0].status.kind == agent::PromptStatus::Kind::Failed;
    }));
    EXPECT_TRUE(chat().controller().thread_started());
    for (const picker::PickerTab& tab : choosers::harness_tabs(choosers::snapshot_of(chat())))
        EXPECT_EQ(tab.enabled, tab.label.empty() || tab.label == "Claude") << tab.label;
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        choosers::select_harness(v, agent::Harness::Codex, window->window(), vcx);
    });
    EXPECT_EQ(chat().controller().state().harness, agent::Harness::Claude);
    EXPECT_FALSE(cx.read(chat().composer()).props().folder_enabled);
}

// A new chat on the agent's `scenario` sends a message; true once `element` shows.
bool send_until_shown(ChatViewTest& t, const char* scenario, const std::string& element) {
    t.launcher->set_scenario(scenario);
    t.open(t.new_state());
    if (!t.wait_until([&] { return t.ready(); }))
        return false;
    t.type("go on");
    t.key("enter");
    return t.wait_until([&] { return t.window->element_bounds(element).has_value(); });
}

// The agent's permission request shows its panel over the composer; Allow answers it with the
// allow option, which the agent receives as selected, and the panel goes.
TEST_F(ChatViewTest, APermissionRequestIsAnsweredFromItsPanel) {
    ASSERT_TRUE(send_until_shown(*this, "permission", "div#chat-allow"));
    window->simulate_click(window->element_bounds("div#chat-allow")->center());
    auto answers = [&] { return journaled("permission-answer"); };
    ASSERT_TRUE(wait_until([&] { return !answers().empty() && idle(); }));
    EXPECT_EQ(answers()[0]["outcome"]["outcome"], "selected");
    EXPECT_EQ(answers()[0]["outcome"]["optionId"], "allow");
    EXPECT_FALSE(window->element_bounds("div#chat-allow").has_value());
}

// The file an agent asks to change by a name in the chat's folder, where a link takes it out of
// the folder: the card says where the change would go.
TEST_F(ChatViewTest, APermissionCardSaysWhereALinkInTheFolderLeadsOut) {
    const std::filesystem::path away = dir / "elsewhere";
    std::filesystem::create_directories(away);
    std::filesystem::create_symlink(away / "main.cpp", work / "main.cpp");
    ASSERT_TRUE(send_until_shown(*this, "permission", "div#chat-allow"));
    const std::string leads = "Leads outside the project folder: " +
                              (std::filesystem::canonical(away) / "main.cpp").string();
    ASSERT_TRUE(wait_until([&] {
        return window->element_tree().find("text \"" + leads + "\"") != std::string::npos;
    })) << window->element_tree();
}

// What an agent asks permission for is read as it runs: the bidirectional controls of its
// command and change, and the line break of a changed file's path, show as escapes on the card
// and nowhere reorder the text; Allow still answers with the agent's own option.
TEST_F(ChatViewTest, APermissionRequestShowsTheControlsOfItsCommandAsEscapes) {
    ASSERT_TRUE(send_until_shown(*this, "bidi_permission", "div#chat-allow"));
    settle_shown_text();
    const std::string drawn = window->element_tree();
    for (const char* shown :
         {"echo safe\\u{202E} ;rm -rf ~ #", "src/\\u{202E}txt.js\\nx", "b \\u{2066}c\\u{2069}"})
        EXPECT_NE(drawn.find(shown), std::string::npos) << shown << " in\n" << drawn;
    for (const char* control : {"\u202E", "\u2066", "\u2069"})
        EXPECT_EQ(drawn.find(control), std::string::npos) << drawn;
    window->simulate_click(window->element_bounds("div#chat-allow")->center());
    auto answers = [&] { return journaled("permission-answer"); };
    ASSERT_TRUE(wait_until([&] { return !answers().empty() && idle(); }));
    EXPECT_EQ(answers()[0]["outcome"]["optionId"], "allow");
}

// The agent's question shows its field; the typed answer goes out trimmed.
TEST_F(ChatViewTest, AQuestionIsAnsweredWithTheTrimmedText) {
    ASSERT_TRUE(send_until_shown(*this, "question", "div#answer-other#0"));
    window->simulate_click(window->element_bounds("div#answer-other#0")->center());
    type("  main  ");
    window->simulate_click(window->element_bounds("div#chat-allow")->center());
    auto answers = [&] { return journaled("question-answer"); };
    ASSERT_TRUE(wait_until([&] { return !answers().empty() && idle(); }));
    EXPECT_EQ(answers()[0]["action"], "accept");
    EXPECT_EQ(answers()[0]["content"]["branch"], "main");
}

// An edit's tool call shows its row in the turn's tool log with its line counts; opening the row
// shows the diff.
TEST_F(ChatViewTest, AToolCallWithADiffShowsItsRowAndOutput) {
    launcher->set_scenario("background");
    ASSERT_TRUE(open_connected());
    type("change it");
    key("enter");
    ASSERT_TRUE(
        wait_until([&] { return tools_entry(chat().controller().conversation()) && idle(); }));
    const transcript_entry::Tools* tools = tools_entry(chat().controller().conversation());
    const std::string first = std::to_string(tools->rows.front().sequence);
    window->simulate_click(window->element_bounds("div#tool-log-header#" + first)->center());
    window->run_until_parked();
    auto row = window->element_bounds("div#tool-call#" + first);
    ASSERT_TRUE(row) << window->element_tree();
    window->simulate_click(row->center());
    window->run_until_parked();
    const std::string tree = window->element_tree();
    for (const char* text : {"Edited", "/p/main.cpp", "+2", "\u22121", "- b", "+ B", "+ d"})
        EXPECT_NE(tree.find("text \"" + std::string(text) + "\""), std::string::npos)
            << text << "\n"
            << tree;
}

// "/" lists the commands above the composer; "@" and part of a name complete a file of the
// chat's folder.
TEST_F(ChatViewTest, SlashListsCommandsAndAtCompletesAFile) {
    std::ofstream(work / "notes.md") << "x";
    ASSERT_TRUE(open_connected());
    type("/");
    EXPECT_TRUE(window->element_bounds("div#chat-command-list").has_value());
    key("backspace");
    type("see @note");
    ASSERT_TRUE(
        wait_until([&] { return window->element_bounds("div#chat-completion#0").has_value(); }));
    key("enter");
    EXPECT_EQ(chat().composer_text(cx.app()), "see @notes.md ");
    EXPECT_TRUE(prompts_received().empty()) << "Enter took the completion, not the message";
}

// The developer tools' simulation actions are known by name; the two that carry a simulated
// trouble cannot come from a key binding.
TEST(ChatActionsTest, SimulationActionsAreRegistered) {
    gui::TestAppContext cx;
    register_chat_pane_actions(cx.app());
    const gui::ActionRegistry& registry = gui::ActionRegistry::global();
    EXPECT_TRUE(registry.build("chat::SimulateMissingFolder", nlohmann::json{{"ignored", 1}}).ok());
    for (const char* name : {"chat::SimulateFailure", "chat::ToggleMissingHarness"}) {
        auto built = registry.build(name, nlohmann::json::object());
        ASSERT_FALSE(built.ok()) << name;
        EXPECT_EQ(built.error().to_string(), std::string(name) + " cannot be built from JSON");
    }
    const gui::ActionRegistration* failure = registry.find("chat::SimulateFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(
        failure->documentation,
        std::optional<std::string>("Makes the focused chat start again and fail this way once."));
}

// The model chooser opens over the composer, its search narrows the models, and taking one sets
// the chat's model and closes the chooser, giving the keys back to the composer.
TEST_F(ChatViewTest, TheModelChooserClosesOnceAModelIsTaken) {
    agent->context->set_model_discovery(
        [](agent::Harness, const std::filesystem::path&) -> Result<nlohmann::json> {
            return nlohmann::json::array(
                {{{"id", "opus"}, {"name", "Opus"}, {"capabilities_known", true}},
                 {{"id", "sonnet"}, {"name", "Sonnet"}, {"capabilities_known", true}}});
        });
    open(new_state());
    ASSERT_TRUE(wait_until([&] { return ready() && chat().controller().models().size() == 2; }));
    key("ctrl-shift-m");
    ASSERT_EQ(chat().choosers().open, choosers::Popover::ModelChooser);
    type("sonn");
    key("enter");
    EXPECT_EQ(chat().controller().state().model, "sonnet");
    EXPECT_EQ(chat().choosers().open, choosers::Popover::None);
    EXPECT_FALSE(chat().choosers().model_chooser.has_value());
    type("hi");
    EXPECT_EQ(chat().composer_text(cx.app()), "hi");
}

// A restored session replaces every entry, and what pointed at the old ones goes with them: the
// tool logs' states, the copied check mark and the entries themselves.
TEST_F(ChatViewTest, ARestoredSessionForgetsWhatPointedAtTheOldEntries) {
    launcher->set_scenario("tool_call");
    ASSERT_TRUE(open_connected());
    type("hello");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 3 && idle(); }));
    const uint64_t key = tools_entry(chat().controller().conversation())->rows.front().sequence;
    window->simulate_click(
        window->element_bounds("div#tool-log-header#" + std::to_string(key))->center());
    window->run_until_parked();
    ASSERT_NE(chat().tool_logs().read(cx.app()).state(key), nullptr);
    cx.update(chat().transcript_view(),
              [](Transcript& t, gui::Context<Transcript>& tcx) { t.copy_with_check(0, 0, tcx); });
    ASSERT_TRUE(chat().transcript_view().read(cx.app()).copy_feedback().has_value());

    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ConnectionHost::apply(v, agent::chat_event::Forked{"restored", {}}, window->window(), vcx);
    });
    window->run_until_parked();
    EXPECT_TRUE(transcript().empty());
    EXPECT_EQ(chat().tool_logs().read(cx.app()).state(key), nullptr);
    EXPECT_FALSE(chat().transcript_view().read(cx.app()).copy_feedback().has_value());
}

// A request the agent asks again, under the same id, shows an empty form: what the user had typed
// for the first asking is gone.
TEST_F(ChatViewTest, ARequestAskedAgainStartsWithAnEmptyForm) {
    ASSERT_TRUE(send_until_shown(*this, "question", "div#answer-other#0"));
    window->simulate_click(window->element_bounds("div#answer-other#0")->center());
    type("half an answer");
    const auto& pending = chat().controller().conversation().pending_requests();
    ASSERT_EQ(pending.size(), 1u);
    const agent::AgentRequest request = pending.front();
    auto typed = [&] {
        const auto& answers = chat().request_forms().answers();
        auto it = answers.find(request.id);
        return it == answers.end()
                   ? std::string("(no form)")
                   : it->second.read(cx.app()).free_answer(0).read(cx.app()).text_string();
    };
    ASSERT_EQ(typed(), "half an answer");
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ConnectionHost::apply(v, agent::chat_event::Request{request}, window->window(), vcx);
    });
    window->run_until_parked();
    EXPECT_EQ(typed(), "");
}

// Commands the agent announces from skill files become mentionable skills of the composer.
TEST_F(ChatViewTest, AnnouncedSkillCommandsJoinTheComposersSkills) {
    const std::filesystem::path skill = dir / "elsewhere" / "SKILL.md";
    std::filesystem::create_directories(skill.parent_path());
    std::ofstream(skill) << "---\nname: tidy-up\ndescription: Tidies the tree\n---\nBody\n";
    ASSERT_TRUE(open_connected());
    const auto& completions = chat().composer().read(cx.app()).completions();
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& s : completions.read(cx.app()).skills())
            out.push_back(s.name);
        return out;
    };
    ASSERT_TRUE(wait_until([&] { return !completions.read(cx.app()).loading(); }));
    const auto before = names();
    EXPECT_EQ(std::count(before.begin(), before.end(), "tidy-up"), 0);
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ConnectionHost::apply(
            v,
            agent::chat_event::Commands{{{"tidy-up", "Tidies the tree", skill.string()},
                                         {"plain", "No file behind it", std::nullopt}}},
            window->window(), vcx);
    });
    ASSERT_TRUE(wait_until([&] { return !completions.read(cx.app()).loading(); }));
    const auto found = names();
    EXPECT_EQ(std::count(found.begin(), found.end(), "tidy-up"), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), "plain"), 0);
}

// A reopened chat whose transcript mentions a skill finds the skills to mark it, though its
// composer holds no "$".
TEST_F(ChatViewTest, AReopenedChatFindsTheSkillsItsTranscriptMentions) {
    std::filesystem::create_directories(work / ".git");
    const std::filesystem::path skill = work / ".claude" / "skills" / "review" / "SKILL.md";
    std::filesystem::create_directories(skill.parent_path());
    std::ofstream(skill) << "---\ndescription: Reviews the change\n---\nBody\n";
    ASSERT_TRUE(open_connected());
    type("please $review it");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 2 && idle(); }));
    const agent::ChatState state = chat().controller().state();
    update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
    window.reset();
    view.reset();
    cx.run_until_parked();
    restart_agent_layer();

    open(state);
    ASSERT_TRUE(wait_until([&] { return !transcript().empty(); }));
    EXPECT_EQ(transcript()[0], "user: please $review it");
    EXPECT_EQ(chat().composer_text(cx.app()), "");
    const auto& completions = chat().composer().read(cx.app()).completions();
    EXPECT_TRUE(wait_until([&] {
        const auto& skills = completions.read(cx.app()).skills();
        return std::any_of(skills.begin(), skills.end(),
                           [](const agent::Skill& s) { return s.name == "review"; });
    }));
}

// The run status the connection publishes at every step of a turn is its own record: whatever
// it says, the pane, the composer's draft and the chat's saved state stay as they are.
TEST_F(ChatViewTest, ARunStatusChangesNothingOnScreen) {
    exchange("hello");
    type("a draft");
    std::vector<std::string> changed;
    subs.push_back(cx.app().subscribe<chat_view_event::Changed>(
        *view, [&](const auto&, const chat_view_event::Changed&, gui::App&) {
            changed.push_back("changed");
        }));
    using agent::DeliveryState;
    using agent::PromptOutcome;
    using agent::RunPhase;
    const agent::RunStatus statuses[] = {
        {2, 7, RunPhase::Dispatching, DeliveryState::Pending, std::nullopt},
        {2, 7, RunPhase::Running, DeliveryState::Dispatched, std::nullopt},
        {2, 7, RunPhase::Stopping, DeliveryState::Accepted, std::nullopt},
        {2, 7, RunPhase::Idle, DeliveryState::Accepted, PromptOutcome::Stopped},
        {2, 7, RunPhase::Idle, DeliveryState::Accepted, PromptOutcome::Failed},
        {2, 7, RunPhase::Idle, DeliveryState::Dispatched, PromptOutcome::Uncertain},
        {3, std::nullopt, RunPhase::Idle, DeliveryState::Pending, std::nullopt},
    };
    window->run_until_parked();
    const size_t titles_before = titles.size();
    const std::string tree = window->element_tree();
    const std::vector<uint8_t> pixels = window->render_rgba();
    const std::vector<std::string> entries = transcript();
    for (const agent::RunStatus& status : statuses) {
        SCOPED_TRACE(static_cast<int>(status.phase));
        update([&](ChatView& v, gui::Context<ChatView>& vcx) {
            ConnectionHost::apply(v, agent::chat_event::Run{status}, window->window(), vcx);
        });
        window->run_until_parked();
        EXPECT_EQ(window->element_tree(), tree);
        EXPECT_TRUE(window->render_rgba() == pixels);
        EXPECT_EQ(transcript(), entries);
        EXPECT_EQ(chat().composer_text(cx.app()), "a draft");
        EXPECT_TRUE(idle());
        EXPECT_FALSE(chat().controller().error());
    }
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(titles.size(), titles_before);
}

// A message sent while the chat connects goes out by itself only with the images it was sent
// with: removing its image meanwhile keeps the text in the composer, unsent.
TEST_F(ChatViewTest, ADeferredSendWaitsForTheSameImages) {
    open(new_state());
    ASSERT_FALSE(ready());
    auto attach = [&](std::vector<agent::ImageAttachment> images) {
        cx.update(chat().composer(),
                  [&](composer::Composer& c, gui::Context<composer::Composer>& ccx) {
                      c.set_attachments(std::move(images), ccx);
                  });
    };
    attach({agent::ImageAttachment::from_bytes("image/png", "not really a picture")});
    type("look");
    key("enter");
    ASSERT_TRUE(chat().submission().pending().has_value());
    attach({});
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    EXPECT_TRUE(transcript().empty());
    EXPECT_FALSE(chat().submission().pending().has_value());
    EXPECT_EQ(chat().composer_text(cx.app()), "look");
    EXPECT_TRUE(prompts_received().empty());
}

// A new connection closes the resume picker, which listed the sessions of the old one.
TEST_F(ChatViewTest, ANewConnectionClosesTheResumePicker) {
    ASSERT_TRUE(open_connected());
    type("/resume");
    key("enter");
    ASSERT_TRUE(chat().composer().read(cx.app()).thread_picker().has_value());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ConnectionHost::reconnect(v, window->window(), vcx);
    });
    window->run_until_parked();
    EXPECT_FALSE(chat().composer().read(cx.app()).thread_picker().has_value());
}

// A chat has one picker open at a time: the model chooser closes the resume picker, and "/resume"
// closes the model chooser.
TEST_F(ChatViewTest, AChatKeepsOnePickerOpen) {
    ASSERT_TRUE(open_connected());
    auto resume_open = [&] { return chat().composer().read(cx.app()).thread_picker().has_value(); };
    type("/resume");
    key("enter");
    ASSERT_TRUE(resume_open());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        choosers::open_model_selector(v, false, window->window(), vcx);
    });
    window->run_until_parked();
    EXPECT_EQ(chat().choosers().open, choosers::Popover::ModelChooser);
    EXPECT_FALSE(resume_open());

    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        v.run_slash_command(composer::SlashCommand::Resume, "", window->window(), vcx);
    });
    window->run_until_parked();
    EXPECT_TRUE(resume_open());
    EXPECT_EQ(chat().choosers().open, choosers::Popover::None);
    EXPECT_FALSE(chat().choosers().model_chooser.has_value());
}

// A change of the text size measures every row again and keeps the reader on the same line: the
// top row stays, its offset scaled with the size.
TEST_F(ChatViewTest, AZoomKeepsTheReaderOnTheSameLine) {
    ASSERT_TRUE(open_connected());
    agent::chat_event::Forked restored{"restored", {}};
    for (int i = 0; i < 30; ++i) {
        agent::TranscriptEntry entry;
        entry.kind =
            i % 2 ? agent::TranscriptEntry::Kind::Text : agent::TranscriptEntry::Kind::User;
        entry.id = "m" + std::to_string(i);
        entry.text =
            "A message long enough to wrap over more than one line of the transcript, number " +
            std::to_string(i) + ", with some more words after it so that it surely wraps.";
        restored.entries.push_back(std::move(entry));
    }
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ConnectionHost::apply(v, std::move(restored), window->window(), vcx);
        // Find stops the transcript from following its end.
        TranscriptFind::open(v, window->window(), vcx);
    });
    window->run_until_parked();
    gui::ListState list = cx.read(chat().transcript_view()).list();
    list.scroll_to({5, 20});
    window->window().refresh();
    window->run_until_parked();
    ASSERT_EQ(list.logical_scroll_top(), (gui::ListOffset{5, 20}));
    window->window().set_rem_size(20);
    window->run_until_parked();
    EXPECT_EQ(list.logical_scroll_top(), (gui::ListOffset{5, 25}));
}

// Text past the input limit is refused with the reason, and stays in the composer unsent.
TEST_F(ChatViewTest, AnInputOverTheLimitIsRefusedWithItsReason) {
    ASSERT_TRUE(open_connected());
    std::string text;
    while (text.size() <= 8 * 1024 * 1024)
        text += std::string(99, 'a') + "\n";
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        v.set_composer_text(text, window->window(), vcx);
    });
    key("enter");
    EXPECT_EQ(chat().controller().error(),
              std::optional<std::string>("This input exceeds the 8 MiB attachment and text limit"));
    EXPECT_EQ(chat().composer_text(cx.app()).size(), text.size());
    EXPECT_TRUE(transcript().empty());
    EXPECT_TRUE(prompts_received().empty());
}

// The harness offers two models.
void offer_opus_and_sonnet(agent::testing::TestContext& agent) {
    agent.context->set_model_discovery(
        [](agent::Harness, const std::filesystem::path&) -> Result<nlohmann::json> {
            return nlohmann::json::array(
                {{{"id", "opus"}, {"name", "Opus"}, {"capabilities_known", true}},
                 {{"id", "sonnet"}, {"name", "Sonnet"}, {"capabilities_known", true}}});
        });
}

// A model chosen while the chat still connects is kept, and the harness is asked for it once the
// session is ready.
TEST_F(ChatViewTest, AModelChosenWhileConnectingIsAppliedOnceReady) {
    offer_opus_and_sonnet(*agent);
    // The session names its model among its settings, so a switch is a change of that setting.
    launcher->set_scenario("config");
    open(new_state());
    ASSERT_TRUE(chat().controller().phase().is(ChatPhase::Kind::Connecting));
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        choosers::select_model(v, false, "sonnet", vcx);
    });
    EXPECT_EQ(chat().controller().state().model, std::optional<std::string>("sonnet"));
    EXPECT_EQ(chat().controller().pending_model(), std::optional<std::string>("sonnet"));
    EXPECT_EQ(choosers::model_list_placeholder(choosers::snapshot_of(chat())), "Claude");

    auto asked_for = [&] {
        std::vector<std::string> models;
        for (const nlohmann::json& params : journaled("session/set_config_option"))
            if (params.value("configId", "") == "model")
                models.push_back(params.value("value", ""));
        return models;
    };
    ASSERT_TRUE(wait_until([&] { return !asked_for().empty(); }));
    EXPECT_EQ(asked_for(), std::vector<std::string>{"sonnet"});
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    EXPECT_EQ(chat().controller().state().model, std::optional<std::string>("sonnet"));
    EXPECT_FALSE(chat().controller().pending_model().has_value());
    EXPECT_EQ(choosers::model_list_placeholder(choosers::snapshot_of(chat())), "Sonnet");
}

// While the agent works, choosing a model asks the harness nothing (the next prompt carries it);
// once the turn is over, a choice goes to the harness at once.
TEST_F(ChatViewTest, AModelChosenWhileTheAgentWorksIsNotSentToIt) {
    offer_opus_and_sonnet(*agent);
    launcher->set_scenario("slow,config");
    open(new_state());
    ASSERT_TRUE(wait_until([&] { return ready() && chat().controller().models().size() == 2; }));
    auto port = update([&](ChatView& v, gui::Context<ChatView>&) {
        auto counting = std::make_shared<CountingPort>(v.controller().outbox().connection);
        ControllerPeer{v.controller()}.outbox().connection = counting;
        return counting;
    });
    type("think");
    key("enter");
    ASSERT_TRUE(wait_until(
        [&] { return chat().controller().conversation().run_state() == RunState::Running; }));
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        choosers::select_model(v, false, "sonnet", vcx);
    });
    EXPECT_TRUE(port->model_switches.empty());
    EXPECT_TRUE(ready());
    EXPECT_EQ(chat().controller().state().model, std::optional<std::string>("sonnet"));
    EXPECT_FALSE(chat().controller().pending_model().has_value());
    EXPECT_TRUE(chat().controller().settings_changed());

    key("escape");
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_TRUE(port->model_switches.empty());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        choosers::select_model(v, false, "opus", vcx);
    });
    EXPECT_EQ(port->model_switches, std::vector<std::string>{"opus"});
    EXPECT_TRUE(chat().controller().phase().is(ChatPhase::Kind::ModelChanging));
    EXPECT_EQ(chat().controller().phase().model, "opus");
}

// A chat on a machine opens neither chooser, and model rows chosen for it change nothing, its
// own harness's included.
TEST_F(ChatViewTest, AChatOnAMachineOpensNoChooserAndKeepsItsSelection) {
    agent::ChatState state = new_state();
    state.machine = "build-box";
    state.model = "opus";
    open(state);
    key("ctrl-shift-m");
    EXPECT_EQ(chat().choosers().open, choosers::Popover::None);
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        choosers::open_model_selector(v, true, window->window(), vcx);
        for (const char* row : {R"(["Claude","sonnet"])", R"(["Codex","gpt-5"])"})
            choosers::handle_picker_event(v, false, picker::picker_event::ValueChosen{row},
                                          window->window(), vcx);
        choosers::select_harness(v, agent::Harness::Pi, window->window(), vcx);
    });
    EXPECT_EQ(chat().choosers().open, choosers::Popover::None);
    EXPECT_EQ(chat().controller().state().harness, agent::Harness::Claude);
    EXPECT_EQ(chat().controller().state().model, std::optional<std::string>("opus"));
}

// A speed tier the model offers is kept as chosen; "default" clears it, and one the model does
// not offer changes nothing.
TEST_F(ChatViewTest, AChosenSpeedTierIsKeptAndTheDefaultClearsIt) {
    offer_speed_tiers();
    ASSERT_TRUE(open_connected());
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    auto choose = [&](const char* tier) {
        update(
            [&](ChatView& v, gui::Context<ChatView>&) { v.controller().set_service_tier(tier); });
    };
    choose("fast");
    EXPECT_EQ(chat().controller().state().service_tier, std::optional<std::string>("fast"));
    EXPECT_EQ(chat().controller().service_tier(), std::optional<std::string>("fast"));
    choose("warp");
    EXPECT_EQ(chat().controller().state().service_tier, std::optional<std::string>("fast"));
    choose("default");
    EXPECT_FALSE(chat().controller().state().service_tier.has_value());
    EXPECT_EQ(chat().controller().service_tier(), std::optional<std::string>("default"));
}

// A model chosen keeps the reasoning level when it offers it; else the model's default level, else
// its middle one.
TEST_F(ChatViewTest, AChosenModelTakesAReasoningLevelItOffers) {
    agent->context->set_model_discovery(
        [](agent::Harness, const std::filesystem::path&) -> Result<nlohmann::json> {
            return nlohmann::json::array(
                {{{"id", "opus"},
                  {"name", "Opus"},
                  {"reasoning", {"low", "medium", "high", "max"}},
                  {"default_reasoning", "high"},
                  {"capabilities_known", true}},
                 {{"id", "mini"},
                  {"name", "Mini"},
                  {"reasoning", {"low", "medium", "high"}},
                  {"capabilities_known", true}},
                 {{"id", "tiny"},
                  {"name", "Tiny"},
                  {"reasoning", {"low"}},
                  {"capabilities_known", true}},
                 {{"id", "vague"}, {"name", "Vague"}, {"capabilities_known", false}}});
        });
    ASSERT_TRUE(open_connected());
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    auto choose = [&](const char* model) {
        update([&](ChatView& v, gui::Context<ChatView>&) { v.controller().choose_model(model); });
        return chat().controller().state().reasoning.value_or("none");
    };
    update([&](ChatView& v, gui::Context<ChatView>&) {
        ControllerPeer{v.controller()}.state().reasoning = "max";
    });
    EXPECT_EQ(choose("opus"), "max");
    EXPECT_EQ(choose("mini"), "medium") << "no default: the middle level";
    EXPECT_EQ(choose("opus"), "medium");
    EXPECT_EQ(choose("tiny"), "low");
    update([&](ChatView& v, gui::Context<ChatView>&) {
        ControllerPeer{v.controller()}.state().reasoning = "max";
    });
    EXPECT_EQ(choose("opus"), "max");
    update([&](ChatView& v, gui::Context<ChatView>&) {
        ControllerPeer{v.controller()}.state().reasoning = "none of these";
    });
    EXPECT_EQ(choose("opus"), "high") << "the model's default";
    EXPECT_EQ(choose("vague"), "high") << "levels not known yet: kept";
    EXPECT_EQ(choose("unlisted"), "high") << "a model the list does not hold: kept";
}

// Before the first prompt a harness switch starts the chat again under the new harness: its
// session id and speed tier go, its reasoning level stays, and it says its selection changed.
// Once a prompt went out the harness stays.
TEST_F(ChatViewTest, SwitchingHarnessStartsAgainAndKeepsOnlyTheReasoningLevel) {
    ASSERT_TRUE(open_connected());
    ASSERT_TRUE(chat().controller().state().session.has_value());
    const uint64_t generation = chat().connection().generation();
    std::vector<std::string> events;
    subs.push_back(cx.app().subscribe<chat_view_event::Changed>(
        *view, [&](const auto&, const chat_view_event::Changed&, gui::App&) {
            events.push_back("changed");
        }));
    subs.push_back(cx.app().subscribe<chat_view_event::InputChanged>(
        *view, [&](const auto&, const chat_view_event::InputChanged&, gui::App&) {
            events.push_back("selection");
        }));
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        ControllerPeer{v.controller()}.state().reasoning = "high";
        ControllerPeer{v.controller()}.state().service_tier = "fast";
        choosers::select_harness(v, agent::Harness::Codex, window->window(), vcx);
    });
    {
        const agent::ChatState& state = chat().controller().state();
        EXPECT_EQ(state.harness, agent::Harness::Codex);
        EXPECT_FALSE(state.session.has_value());
        EXPECT_FALSE(state.service_tier.has_value());
        EXPECT_EQ(state.reasoning, std::optional<std::string>("high"));
    }
    EXPECT_EQ(chat().connection().generation(), generation + 1);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ((std::vector<std::string>{events[events.size() - 2], events.back()}),
              (std::vector<std::string>{"changed", "selection"}));

    ASSERT_TRUE(wait_until([&] { return ready(); }));
    type("hi");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 2 && idle(); }));
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        choosers::select_harness(v, agent::Harness::Claude, window->window(), vcx);
    });
    EXPECT_EQ(chat().controller().state().harness, agent::Harness::Codex);
    EXPECT_EQ(chat().connection().generation(), generation + 1);
}

}  // namespace
}  // namespace zephrin::chat

namespace zephrin::chat {
namespace {

// An opaque white PNG, `side` pixels square.
agent::ImageAttachment white_png(int side) {
    std::vector<uint8_t> pixels(static_cast<size_t>(side * side) * 4, 0xFF);
    auto png = image_preview::encode_png(side, side, pixels);
    EXPECT_TRUE(png.ok());
    return agent::ImageAttachment::from_bytes("image/png", png.ok() ? *png : std::string());
}

image_preview::drawing::Marks one_stroke() {
    return {std::make_shared<const image_preview::drawing::Ink>(
        image_preview::drawing::StrokeInk{{{1, 1}, {6, 6}}, 2, 0xF05252})};
}

// The data of the image blocks of every prompt the agent received, in order.
std::vector<std::string> prompt_images(ChatViewTest& t) {
    std::vector<std::string> out;
    for (const auto& line : t.prompts_received())
        for (const auto& block : line["params"]["prompt"])
            if (block["type"] == "image")
                out.push_back(block["data"].get<std::string>());
    return out;
}

std::string base64_of(std::string_view bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<uint8_t>(bytes[i + 2]);
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? k[v & 63] : '=';
    }
    return out;
}

// An image annotated in the edit of an earlier message is drawn before the edit goes out. Typing
// while it is drawn keeps the edit from going out by itself; the next Send then sends the drawn
// picture at once.
TEST_F(ChatViewTest, AnAnnotatedImageOfAnEditIsDrawnBeforeTheEditGoesOut) {
    exchange("first");
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::begin(v, 0, window->window(), vcx);
    });
    ASSERT_TRUE(chat().message_editor().edit().has_value());
    agent::ImageAttachment picture = white_png(8);
    gui::ClipboardItem image;
    image.entries.push_back(
        gui::ClipboardImage{gui::ImageFormat::Png, std::string(picture.data())});
    cx.app().global<gui::PlatformGlobal>().platform->write_to_clipboard(image);
    key("ctrl-v");
    ASSERT_EQ(chat().message_editor().edit()->attachments.size(), 1u);
    auto annotation = chat().message_editor().edit()->attachments[0].annotation;
    ASSERT_TRUE(annotation);
    annotation->replace_marks(one_stroke());

    auto commit = [&] {
        update([&](ChatView& v, gui::Context<ChatView>& vcx) {
            MessageEditor::commit(v, window->window(), vcx);
        });
    };
    commit();
    EXPECT_TRUE(chat().submission().preparing());
    EXPECT_FALSE(chat().message_editor().edit()->sending);
    // A second Send while the image is drawn does nothing; typing changes the edit meanwhile.
    commit();
    gui::Entity<components::InputState> editor = chat().message_editor().edit()->editor;
    cx.update(editor, [](components::InputState& s, gui::Context<components::InputState>& icx) {
        s.set_value("first, edited", icx);
    });
    window->run_until_parked();
    EXPECT_FALSE(chat().submission().preparing());
    EXPECT_TRUE(annotation->is_unchanged()) << "the drawing stays with the image";
    ASSERT_TRUE(chat().message_editor().edit().has_value());
    EXPECT_FALSE(chat().message_editor().edit()->sending);
    EXPECT_EQ(prompts_received().size(), 1u);

    commit();
    EXPECT_FALSE(chat().submission().preparing());
    ASSERT_TRUE(chat().message_editor().edit()->sending);
    // What was handed over is the edit's draft: the drawn picture, marked as drawn.
    const agent::Draft handed = chat().message_editor().draft(cx.app());
    EXPECT_EQ(handed.text, "first, edited");
    ASSERT_EQ(handed.images.size(), 1u);
    ASSERT_TRUE(handed.images[0].edit);
    EXPECT_TRUE(handed.images[0].edit->rendered);
    EXPECT_EQ(handed.images[0].mime_type, "image/png");
    EXPECT_EQ(handed.images[0].bytes, annotation->current_image().bytes);
    EXPECT_NE(handed.images[0].bytes, picture.bytes);
}

// A picture that cannot be drawn on: the chat says why and the edit stays open, unsent.
TEST_F(ChatViewTest, AnImageThatCannotBePreparedKeepsTheEditOpen) {
    exchange("first");
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::begin(v, 0, window->window(), vcx);
    });
    gui::ClipboardItem image;
    image.entries.push_back(
        gui::ClipboardImage{gui::ImageFormat::Png, std::string("\x89PNG\r\n\x1a\npixels", 14)});
    cx.app().global<gui::PlatformGlobal>().platform->write_to_clipboard(image);
    key("ctrl-v");
    ASSERT_EQ(chat().message_editor().edit()->attachments.size(), 1u);
    chat().message_editor().edit()->attachments[0].annotation->replace_marks(one_stroke());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::commit(v, window->window(), vcx);
    });
    window->run_until_parked();
    EXPECT_FALSE(chat().submission().preparing());
    ASSERT_TRUE(chat().controller().error().has_value());
    EXPECT_EQ(chat().controller().error()->rfind("Cannot prepare image: ", 0), 0u)
        << *chat().controller().error();
    ASSERT_TRUE(chat().message_editor().edit().has_value());
    EXPECT_FALSE(chat().message_editor().edit()->sending);
    EXPECT_EQ(prompts_received().size(), 1u);
}

// The drawing of an edit's images is sent by itself only while the edit stays on the entry it was
// made for (an entry removed before it moves the edit up by one); otherwise the next Send sends it.
TEST_F(ChatViewTest, AnEditDrawnForAnotherPlaceWaitsForSend) {
    exchange("first");
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::begin(v, 0, window->window(), vcx);
    });
    gui::ClipboardItem image;
    image.entries.push_back(
        gui::ClipboardImage{gui::ImageFormat::Png, std::string(white_png(8).data())});
    cx.app().global<gui::PlatformGlobal>().platform->write_to_clipboard(image);
    key("ctrl-v");
    ASSERT_EQ(chat().message_editor().edit()->attachments.size(), 1u);
    chat().message_editor().edit()->attachments[0].annotation->replace_marks(one_stroke());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        const MessageEdit& edit = *v.message_editor().edit();
        std::vector<AttachedImage> copies = edit.attachments;
        auto rendered =
            image_preview::render_annotated_attachments({copies[0].annotation->snapshot()});
        ASSERT_TRUE(rendered.ok());
        MessageEditor::images_prepared(v, std::move(rendered), std::move(copies),
                                       edit.editor.read(vcx.app()).text_string(),
                                       {edit.attachments[0].key}, edit.index + 1, vcx);
    });
    ASSERT_TRUE(chat().message_editor().edit().has_value());
    EXPECT_TRUE(chat().message_editor().edit()->attachments[0].annotation->is_unchanged());
    EXPECT_FALSE(chat().message_editor().edit()->sending);

    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        MessageEditor::commit(v, window->window(), vcx);
    });
    EXPECT_FALSE(chat().submission().preparing());
    EXPECT_TRUE(chat().message_editor().edit()->sending);
}

// Text and images loaded into the composer join what it holds; an image whose drawing cannot be
// read back keeps its picture without the marks.
TEST_F(ChatViewTest, LoadingIntoTheComposerKeepsThePictureOfADrawingThatCannotBeRead) {
    ASSERT_TRUE(open_connected());
    type("mine");
    agent::ImageAttachment unreadable = white_png(4);
    auto edit = std::make_shared<agent::ImageEdit>();
    edit->source = std::make_shared<const agent::ImageAttachment>(white_png(4));
    edit->strokes = "[1]";
    unreadable.edit = edit;
    const agent::ImageAttachment readable = white_png(6);
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        v.load_into_composer(agent::Draft{"queued", {unreadable, readable}}, window->window(), vcx);
    });
    EXPECT_EQ(chat().composer_text(cx.app()), "mine\n\nqueued");
    const auto& attached = cx.read(chat().composer()).attachments();
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[0].data(), unreadable.data());
    EXPECT_EQ(attached[1].data(), readable.data());
}

// A composer image whose marks were never drawn (a draft saved while they were being made) is drawn
// before the message goes out, and the message then goes out by itself.
TEST_F(ChatViewTest, AComposerImageWithUndrawnMarksIsDrawnBeforeItIsSent) {
    ASSERT_TRUE(open_connected());
    auto state = image_preview::AnnotationState::create(white_png(8));
    state->replace_marks(one_stroke());
    agent::ImageAttachment undrawn = image_preview::write_drawing(*state);
    ASSERT_FALSE(undrawn.edit->rendered);
    cx.update(chat().composer(), [&](composer::Composer& c, gui::Context<composer::Composer>& ccx) {
        c.set_attachments({undrawn}, ccx);
    });
    type("look");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return prompts_received().size() == 1; }));
    const std::vector<std::string> sent = prompt_images(*this);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0], base64_of(undrawn.data()));
    EXPECT_EQ(chat().composer_text(cx.app()), "");
    ASSERT_EQ(transcript().front(), "user: look");
    const auto& user =
        std::get<transcript_entry::User>(chat().controller().conversation().entries().front());
    ASSERT_EQ(user.images.size(), 1u);
    ASSERT_TRUE(user.images[0].attachment.edit);
    EXPECT_TRUE(user.images[0].attachment.edit->rendered);
}

// The chat pane passes on to its window what the chat sent (for the resume picker) and each start
// and stop of its agent, with what the window's alert tells of it: the reply that ended the turn,
// or that the turn was stopped.
TEST_F(ChatViewTest, AChatPaneTellsItsWindowWhatWasSentAndWhenItsAgentWorks) {
    ASSERT_TRUE(open_connected());
    std::shared_ptr<pane_group::PaneContent> pane = make_chat_pane(*view, cx.app());
    std::vector<std::string> sent;
    std::vector<pane_group::pane_signal::AgentWorking> working;
    pane_group::set_pane_signal_sink(
        cx.app(), [&](const pane_group::PaneContent& content, const pane_group::PaneSignal& signal,
                      gui::App&) {
            if (&content != pane.get())
                return;
            if (const auto* s = std::get_if<pane_group::pane_signal::Sent>(&signal))
                sent.push_back(s->text);
            if (const auto* w = std::get_if<pane_group::pane_signal::AgentWorking>(&signal))
                working.push_back(*w);
        });
    struct Turn {
        const char* text;
        bool stop;
        std::optional<std::string> reply;
    } turns[] = {{"hello", false, "echo: hello"}, {"wait [slow]", true, std::nullopt}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.text);
        working.clear();
        type(t.text);
        key("enter");
        if (t.stop) {
            ASSERT_TRUE(wait_until([&] { return !working.empty(); }));
            key("escape");
        }
        ASSERT_TRUE(wait_until([&] { return working.size() == 2; }));
        EXPECT_TRUE(working[0].working);
        EXPECT_FALSE(working[1].working);
        ASSERT_TRUE(working[1].chat.has_value());
        const agent_status::ChatFacts& facts = *working[1].chat;
        EXPECT_EQ(facts.harness, chat().controller().state().harness);
        EXPECT_EQ(facts.last_turn_stopped, t.stop);
        EXPECT_TRUE(facts.running);
        EXPECT_FALSE(facts.waiting_for_answer);
        if (t.reply) {
            ASSERT_EQ(facts.entries.size(), 1u);
            EXPECT_EQ(facts.entries[0], t.reply);
        }
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"hello", "wait [slow]"}));
    pane_group::set_pane_signal_sink(cx.app(), nullptr);
}

// Each change of the chat's saved record (the model taken once connected, the session and title of
// the first turn, a model chosen later) has the chat pane ask its window to save the session.
TEST_F(ChatViewTest, AChatPaneHasTheSessionSavedWhenItsRecordChanges) {
    offer_opus_and_sonnet(*agent);
    open(new_state());
    std::shared_ptr<pane_group::PaneContent> pane = make_chat_pane(*view, cx.app());
    int changed = 0;
    pane_group::set_pane_signal_sink(
        cx.app(), [&](const pane_group::PaneContent& content, const pane_group::PaneSignal& signal,
                      gui::App&) {
            if (&content == pane.get() &&
                std::holds_alternative<pane_group::pane_signal::Changed>(signal))
                ++changed;
        });
    const agent::ChatState& state = chat().controller().state();
    ASSERT_TRUE(wait_until([&] { return ready() && chat().controller().models().size() == 2; }));
    EXPECT_EQ(state.model, "opus");
    EXPECT_GT(changed, 0) << "the model taken once connected";

    changed = 0;
    type("hello");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().size() == 2 && idle(); }));
    EXPECT_TRUE(state.session.has_value());
    EXPECT_EQ(state.title, "hello");
    EXPECT_GT(changed, 0) << "the session and title of the first turn";

    changed = 0;
    key("ctrl-shift-m");
    type("sonn");
    key("enter");
    EXPECT_EQ(state.model, "sonnet");
    EXPECT_GT(changed, 0) << "a model chosen";
    pane_group::set_pane_signal_sink(cx.app(), nullptr);
}

}  // namespace
}  // namespace zephrin::chat

namespace zephrin::chat {
namespace {

// An agent that names none of its messages, whose first turn failed after replying: the next
// message and its reply stand after that first reply, each on its own.
TEST_F(ChatViewTest, AMessageAfterAFailedTurnGetsAReplyOfItsOwn) {
    launcher->set_scenario("no_message_ids");
    agent::ChatState state = new_state();
    state.harness = agent::Harness::Codex;
    ASSERT_TRUE(open_connected(state));
    type("first [refuse]");
    key("enter");
    const auto& pending = chat().controller().outbox().pending;
    ASSERT_TRUE(wait_until([&] {
        return idle() && pending.size() == 1 &&
               pending[0].status.kind == agent::PromptStatus::Kind::Failed;
    }));
    type("second");
    key("enter");
    // The next message is sent on its own at once (a fast agent may have answered it before the
    // loop looks again), while the failed one waits to be sent again.
    expect_second_reply_after("first [refuse]");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].prompt.text, "first [refuse]");
    EXPECT_EQ(pending[0].status.kind, agent::PromptStatus::Kind::Failed);
}

}  // namespace
}  // namespace zephrin::chat

namespace zephrin::chat {
namespace {

// A model chosen in a new chat whose session reports no model of its own: the switch is answered
// all the same, and Enter then sends.
TEST_F(ChatViewTest, EnterSendsAfterAModelSwitchTheSessionDoesNotReport) {
    ASSERT_TRUE(open_connected());
    update([&](ChatView& v, gui::Context<ChatView>& vcx) {
        choosers::select_model(v, false, "opus", vcx);
    });
    ASSERT_TRUE(chat().controller().phase().is(ChatPhase::Kind::ModelChanging));
    ASSERT_TRUE(wait_until([&] { return ready(); }));
    type("hello");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return prompts_received().size() == 1; }));
    EXPECT_EQ(chat().composer_text(cx.app()), "");
    EXPECT_EQ(chat().controller().state().model, std::optional<std::string>("opus"));
}

// An agent that exits in the middle of its answer: the message it answered stays sent, the
// partial answer stays shown, and the chat says the agent stopped, with its exit status and the
// last lines of its error output, that the turn was interrupted, and keeps saying so while it
// reconnects. One that is killed while the chat is idle says it stopped too.
TEST_F(ChatViewTest, AnAgentThatExitsIsSaidToHaveStoppedWithItsExitStatus) {
    struct Case {
        const char* scenario;
        std::string stop;
    } cases[] = {
        {"crash_mid_turn",
         "Claude Code stopped (exit status 3); the turn was interrupted\nLast lines of its error "
         "output:\npanic: the model stream broke"},
        {"exit_when_idle",
         "Claude Code stopped (exit status 7)\nLast lines of its error output:\nfatal: killed by "
         "the watchdog"},
    };
    // The agent that exits while the chat is idle waits for the test to have seen its turn end.
    agent::testing::AgentGate gate(dir / "gate");
    ASSERT_TRUE(gate.ok());
    launcher->set_gate(gate.path().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        launcher->set_scenario(c.scenario);
        ASSERT_TRUE(open_connected());
        type("hello");
        key("enter");
        if (std::string_view(c.scenario) == "exit_when_idle") {
            ASSERT_TRUE(wait_until([&] { return reply_shown("echo: hello") && idle(); }));
            ASSERT_TRUE(gate.open_gate());
        }
        ASSERT_TRUE(wait_until([&] { return chat().connection().attempts() == 1; }));
        EXPECT_EQ(transcript(), (std::vector<std::string>{"user: hello", "agent: echo: hello"}));
        const auto& user =
            std::get<transcript_entry::User>(chat().controller().conversation().entry(0));
        EXPECT_FALSE(user.delivery.is(MessageDelivery::Kind::Failed)) << "shown as not sent";
        EXPECT_TRUE(chat().controller().outbox().pending.empty());
        EXPECT_EQ(chat().controller().conversation().run_state(), RunState::Idle);
        EXPECT_EQ(chat().controller().agent_stop(), std::optional<std::string>(c.stop));
        launcher->set_scenario("");
        cx.advance_clock(600ms);
        ASSERT_TRUE(wait_until([&] { return ready(); }));
        window->draw();
        const std::string first_line = c.stop.substr(0, c.stop.find('\n'));
        EXPECT_NE(element_subtree("div#chat-error#1").find(first_line), std::string::npos)
            << window->element_tree();
        // The next turn starts afresh.
        type("again");
        key("enter");
        ASSERT_TRUE(wait_until([&] { return reply_shown("echo: again") && idle(); }));
        EXPECT_FALSE(chat().controller().agent_stop());
        update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
        view.reset();
        window.reset();
        cx.run_until_parked();
        restart_agent_layer();
    }
}

// A chat whose folder is deleted after it connected says so where the user acts, as a chat
// started there does: Enter keeps the message and sends nothing, the Terminal choice opens
// nothing, and "Change folder" is offered.
TEST_F(ChatViewTest, AChatWhoseFolderWasDeletedSaysSoWhereTheUserActs) {
    ASSERT_TRUE(open_connected());
    std::vector<StartChoice> replaced;
    subs.push_back(cx.app().subscribe<chat_view_event::ReplaceWith>(
        *view, [&](const auto&, const chat_view_event::ReplaceWith& e, gui::App&) {
            replaced.push_back(e.choice);
        }));
    std::filesystem::remove_all(work);
    window->draw();
    if (auto terminal = window->element_bounds("div#start-terminal"))
        window->simulate_click(terminal->center());
    window->run_until_parked();
    EXPECT_TRUE(replaced.empty());
    EXPECT_TRUE(chat().controller().folder_missing());
    type("hello");
    key("enter");
    window->run_until_parked();
    EXPECT_EQ(chat().composer_text(cx.app()), "hello");
    EXPECT_TRUE(chat().controller().outbox().pending.empty());
    EXPECT_EQ(chat().controller().error(), std::optional<std::string>("Folder not found"));
    window->draw();
    const std::string tree = window->element_tree();
    EXPECT_NE(tree.find("change-chat-folder"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Change folder"), std::string::npos) << tree;
    EXPECT_TRUE(prompts_received().empty());
}

// A chat whose saved session the adapter no longer knows (it was updated meanwhile) says so in
// plain words and goes on in a new session, keeping its transcript and its draft, instead of
// failing the same way at every retry.
TEST_F(ChatViewTest, AChatWhoseSessionTheAdapterNoLongerKnowsGoesOnInANewSession) {
    exchange("hello");
    const agent::ChatState state = chat().controller().state();
    ASSERT_TRUE(state.session);
    type("my draft");
    update([](ChatView& v, gui::Context<ChatView>& vcx) { v.close(vcx); });
    window.reset();
    view.reset();
    cx.run_until_parked();
    launcher->set_scenario("load_unknown");
    restart_agent_layer();
    open(state);
    ASSERT_TRUE(wait_until([&] { return ready() && chat().controller().error().has_value(); }));
    EXPECT_EQ(chat().controller().error(),
              std::optional<std::string>(
                  "Claude Code no longer knows this chat\u2019s earlier session, so the chat goes "
                  "on in a new session. The agent does not see the messages above."));
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: hello", "agent: echo: hello"}));
    EXPECT_EQ(chat().composer_text(cx.app()), "my draft");
    ASSERT_TRUE(chat().controller().state().session);
    EXPECT_NE(*chat().controller().state().session, *state.session);
    EXPECT_TRUE(chat().can_submit(cx.app()));
}

}  // namespace
}  // namespace zephrin::chat
