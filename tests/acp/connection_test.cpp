// Chat connections end to end against the SDK test agent: prompts, streaming, permission
// requests, stops, steering, idle sleep, crashes and broken output.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include "agent/acp/chat_connection.h"
#include "agent/acp/model_refresh.h"
#include "agent/acp/outbox_connection.h"
#include "agent/journal/chat_input_store.h"
#include "agent/journal/saved_input.h"
#include "agent/pool/adapter_pool.h"
#include "agent/saved/conversation_store.h"
#include "agent/skills/skills.h"
#include "base/log.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "test_support/connection_script.h"
#include "test_support/test_agent.h"
#include "test_support/thrown.h"

namespace zephrin::agent {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::agent_text;
using testing::find;
using testing::is;
using testing::make_prompt;
using testing::turn_ended;

class ConnectionTest : public ::testing::Test, protected testing::AgentRig {
protected:
    ConnectionTest() : AgentRig("acp-conn") {}
    // Lets the connection's idle timer run out, once it is parked on it.
    void let_idle() { testing::advance_when_parked(*test.clock, context().chat_idle()); }

    ChatState chat(Harness h = Harness::Claude) {
        ChatState c = ChatState::create(work);
        c.harness = h;
        return c;
    }

    std::vector<ChatEvent> read_until(ChatConnection& conn,
                                      const std::function<bool(const ChatEvent&)>& done) {
        return testing::read_until(runtime(), conn, done);
    }
    // Sends prompt `id` saying `text` and reads the events up to the end of its turn.
    std::vector<ChatEvent> turn(ChatConnection& conn, std::uint64_t id, std::string text) {
        return testing::run_turn(runtime(), conn, id, std::move(text));
    }
    // Closes the connection and reads its events until it has ended.
    void close(ChatConnection& conn) {
        conn.close();
        read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    }
    // Two finished turns, "one" and "two", of a Pi chat; returns their session.
    std::string two_turns(ChatConnection& conn) {
        auto events = turn(conn, 1, "one");
        auto* session = find<chat_event::SessionId>(events);
        turn(conn, 2, "two");
        return session ? session->session_id : std::string();
    }
};

TEST_F(ConnectionTest, PromptStreamsAndIsConfirmed) {
    use("plan,title");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    auto events = turn(conn, 1, "hello");
    EXPECT_EQ(agent_text(events), "echo: hello");
    auto* session = find<chat_event::SessionId>(events);
    ASSERT_NE(session, nullptr);
    auto* entry = find<chat_event::Entry>(events);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->entry.id, "submitted-1");
    EXPECT_EQ(entry->entry.text, "hello");
    ASSERT_NE(find<chat_event::Sent>(events), nullptr);
    ASSERT_NE(find<chat_event::Title>(events), nullptr);
    EXPECT_EQ(find<chat_event::Title>(events)->title, "Fixing the build");
    bool plan = false;
    for (auto& e : events) {
        if (auto* en = std::get_if<chat_event::Entry>(&e); en && en->entry.id == "plan") {
            plan = true;
            EXPECT_EQ(en->entry.text, "- [x] Read the code\n- [ ] Write the fix");
        }
    }
    EXPECT_TRUE(plan);
    // The turn ended completed and the queue is empty.
    const chat_event::Run* last_run = nullptr;
    const chat_event::QueueChanged* last_queue = nullptr;
    for (auto& e : events) {
        if (auto* r = std::get_if<chat_event::Run>(&e))
            last_run = r;
        if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
            last_queue = q;
    }
    ASSERT_TRUE(last_run && last_queue);
    EXPECT_EQ(last_run->status.outcome, PromptOutcome::Completed);
    EXPECT_EQ(last_run->status.phase, RunPhase::Idle);
    EXPECT_TRUE(last_queue->prompts.empty());
    // The run went from dispatching to running once the request was written, and the agent's
    // first words accepted it.
    std::vector<std::pair<RunPhase, DeliveryState>> runs;
    for (auto& e : events) {
        if (auto* r = std::get_if<chat_event::Run>(&e))
            runs.emplace_back(r->status.phase, r->status.delivery);
    }
    EXPECT_EQ(runs, (std::vector<std::pair<RunPhase, DeliveryState>>{
                        {RunPhase::Dispatching, DeliveryState::Pending},
                        {RunPhase::Running, DeliveryState::Dispatched},
                        {RunPhase::Running, DeliveryState::Accepted},
                        {RunPhase::Idle, DeliveryState::Accepted}}));
    auto prompts = sent_at_least("session/prompt", 1);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0]["sessionId"], session->session_id);
    EXPECT_EQ(prompts[0]["prompt"][0]["text"], "hello");
}

// The wait for a close request beside the attach ends when the attach wins, as it does for every
// chat that opens: an ordinary outcome, so opening a chat, a turn and the close throw nothing.
TEST_F(ConnectionTest, OpeningATurnAndClosingThrowNothing) {
    const std::size_t mark = testing::thrown_count();
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    EXPECT_EQ(agent_text(turn(conn, 1, "hello")), "echo: hello");
    close(conn);
    EXPECT_EQ(testing::thrown_since(mark), std::vector<std::string>{});
}

// The agent layer ends (the application quits) by ending the adapters it started, so that the
// tasks reading them end at once: nothing is left for the wait on its tasks to give up on.
TEST_F(ConnectionTest, EndingTheContextEndsItsAdaptersBeforeWaitingForTheirTasks) {
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    EXPECT_EQ(agent_text(turn(conn, 1, "hello")), "echo: hello");
    close(conn);
    ASSERT_NE(test.pool().pooled_adapter_for_testing(Harness::Claude), nullptr);
    std::mutex mutex;
    std::vector<std::string> warnings;
    log::install("warn", [&](log::Level, std::string_view, std::string_view message) {
        std::lock_guard lock(mutex);
        warnings.emplace_back(message);
    });
    test.context.reset();
    log::install("warn", {});
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "agent tasks were still running when their context ended"),
              0);
}

// The reply to a prompt and the updates before it come by different ways: the updates through
// the session's inbox, the reply straight to its request. Held up by a full event channel, the
// connection finds both waiting, and still reports every update before the turn's end.
TEST_F(ConnectionTest, ATurnEndsAfterEveryUpdateThatCameBeforeItsReply) {
    use("many_chunks");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "hello"), false}).ok());
    ASSERT_EQ(sent_at_least("replying", 1).size(), 1u);
    auto events = read_until(conn, turn_ended);
    std::string expected = "echo: hello";
    for (int i = 0; i < 300; ++i)
        expected += " " + std::to_string(i);
    EXPECT_EQ(agent_text(events), expected);
    std::size_t last_text = 0, turn_end = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (is<chat_event::AgentText>(events[i]))
            last_text = i;
        auto* run = std::get_if<chat_event::Run>(&events[i]);
        if (run && run->status.phase == RunPhase::Idle && turn_end == events.size())
            turn_end = i;
    }
    EXPECT_LT(last_text, turn_end);
}

TEST_F(ConnectionTest, FinishedTurnIsSavedAsTheConversation) {
    use("plan,tool_call");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    auto events = turn(conn, 1, "hello");
    auto* session = find<chat_event::SessionId>(events);
    ASSERT_NE(session, nullptr);
    ChatState saved_chat = chat();
    saved_chat.session = session->session_id;
    auto stored = load_transcript(stores(), saved_chat);
    ASSERT_TRUE(stored.ok()) << stored.error().to_string();
    ASSERT_TRUE(stored->has_value());
    const auto& items = (*stored)->items;
    ASSERT_FALSE(items.empty());
    auto* user = std::get_if<journal_item::User>(&items.front());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->id, "submitted-1");
    EXPECT_EQ(user->text, "hello");
    std::string text;
    bool plan = false;
    const journal_item::Tool* tool = nullptr;
    for (const auto& item : items) {
        if (auto* t = std::get_if<journal_item::Text>(&item)) {
            if (t->id == "plan") {
                plan = true;
            } else {
                text += t->text;
            }
        }
        if (auto* t = std::get_if<journal_item::Tool>(&item))
            tool = t;
    }
    EXPECT_EQ(text, "echo: hello");
    EXPECT_TRUE(plan);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->name, "Run tests");
    EXPECT_TRUE(tool->done);
    EXPECT_EQ(tool->kind, ToolKind::Run);
    ASSERT_TRUE((*stored)->run.has_value());
    EXPECT_EQ((*stored)->run->outcome, PromptOutcome::Completed);
}

// A chat closed while the agent is still replying keeps what the agent had written so far: the
// connection saves it one last time as it ends.
TEST_F(ConnectionTest, AChatClosedMidReplyKeepsWhatTheAgentHadWritten) {
    testing::AgentGate gate(dir / "gate");
    ASSERT_TRUE(gate.ok());
    launcher->set_gate(gate.path().string());
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{testing::make_prompt(1, "hello [gate]"), false})
            .ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    auto* session = find<chat_event::SessionId>(events);
    ASSERT_NE(session, nullptr);
    ChatState saved_chat = chat();
    saved_chat.session = session->session_id;
    close(conn);
    ASSERT_TRUE(gate.open_gate());
    auto stored = load_transcript(stores(), saved_chat);
    ASSERT_TRUE(stored.ok()) << stored.error().to_string();
    ASSERT_TRUE(stored->has_value());
    std::string text;
    for (const auto& item : (*stored)->items)
        if (auto* t = std::get_if<journal_item::Text>(&item))
            text += t->text;
    // At least the words read before the close; the rest may have come in behind them.
    EXPECT_TRUE(text.starts_with("echo: ")) << text;
}

TEST_F(ConnectionTest, ReopenedConversationKeepsItsEarlierItemsWhenSaved) {
    ChatState saved_chat = chat();
    {
        ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
        auto events = turn(conn, 1, "one");
        ASSERT_NE(find<chat_event::SessionId>(events), nullptr);
        saved_chat.session = find<chat_event::SessionId>(events)->session_id;
        conn.close();
        read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    }
    ChatConnection conn = start_chat_connection(context(), saved_chat, {}, false);
    auto events = turn(conn, 2, "two");
    EXPECT_EQ(agent_text(events), "echo: two");
    auto stored = load_transcript(stores(), saved_chat);
    ASSERT_TRUE(stored.ok()) << stored.error().to_string();
    ASSERT_TRUE(stored->has_value());
    std::vector<std::string> users;
    for (const auto& item : (*stored)->items) {
        if (auto* u = std::get_if<journal_item::User>(&item))
            users.push_back(u->text);
    }
    EXPECT_EQ(users, (std::vector<std::string>{"one", "two"}));
    ASSERT_TRUE((*stored)->run.has_value());
    EXPECT_EQ((*stored)->run->prompt, 2u);
}

TEST_F(ConnectionTest, ModelCatalogIsRefreshedWhenTheConnectionStarts) {
    const json catalog = json::array({{{"id", "opus"}}, {{"id", "sonnet"}}});
    std::filesystem::path asked;
    context().set_model_discovery(
        [&](Harness h, const std::filesystem::path& folder) -> Result<json> {
            EXPECT_EQ(h, Harness::Claude);
            asked = folder;
            return catalog;
        });
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "hello"), false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Models>(e); });
    auto* models = find<chat_event::Models>(events);
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(models->models, catalog);
    EXPECT_EQ(asked, work);
}

// An adapter that answers its handshake but never opens the chat's session does not leave the
// chat connecting for good: at the connection's bound the start fails, saying who did not answer.
TEST_F(ConnectionTest, ASessionOpenThatIsNeverAnsweredFailsTheStart) {
    struct Case {
        const char* scenario;
        const char* method;
        std::optional<std::string> saved;
    } cases[] = {
        {"new_hang", "session/new", std::nullopt},
        {"load_hang", "session/load", "saved-session"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        use(c.scenario);
        // A context of the case's own: the adapter the other case left pooled is not reused, and
        // its idle checks run on another period, so the open's bound is the only wait at 30 s.
        testing::TestContext own(launcher, PoolTimings{std::chrono::seconds(45)});
        ChatState state = chat();
        state.session = c.saved;
        const std::size_t before = sent(c.method).size();
        ChatConnection conn = start_chat_connection(*own.context, state, {}, false);
        sent_at_least(c.method, before + 1);
        const bool bounded =
            own.clock->await_waiter(own.clock->now() + std::chrono::seconds(30), 60s);
        EXPECT_TRUE(bounded) << "the open is awaited without a deadline";
        if (!bounded) {
            conn.close();
            continue;
        }
        own.clock->advance(std::chrono::seconds(30));
        auto events =
            read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
        auto* error = find<chat_event::Error>(events);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text, "Claude Code did not answer");
    }
}

// A saved session whose history the adapter replays for longer than the bound, an update every
// 100 ms, is waited for: the bound counts the adapter's silence, not the time since the load began.
TEST_F(ConnectionTest, ALoadThatReplaysForLongerThanTheBoundIsWaitedFor) {
    use("slow_replay");
    testing::AgentGate gate(dir / "gate");
    ASSERT_TRUE(gate.ok());
    launcher->set_gate(gate.path().string());
    // A context of the test's own, whose idle checks come after the replay.
    testing::TestContext own(launcher, PoolTimings{std::chrono::seconds(120)});
    ChatState state = chat(Harness::Codex);
    state.session = "saved-session";
    ChatConnection conn = start_chat_connection(*own.context, state, {}, false);
    sent_at_least("session/load", 1);
    const SteadyTime start = own.clock->now();
    for (std::size_t step = 0; step < 400; ++step) {
        own.clock->advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(gate.open_gate());
        ASSERT_EQ(sent_at_least("replayed", step + 1).size(), step + 1);
    }
    ASSERT_EQ(own.clock->now() - start, std::chrono::seconds(40));
    ASSERT_TRUE(gate.open_gate());  // the answer
    auto events = read_until(conn, [](const ChatEvent& e) {
        return is<chat_event::Transcript>(e) || is<chat_event::Closed>(e);
    });
    EXPECT_EQ(find<chat_event::Error>(events), nullptr) << find<chat_event::Error>(events)->text;
    auto* shown = find<chat_event::Transcript>(events);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->entries.size(), 1u);
    EXPECT_EQ(shown->entries[0].text, std::string(400, '.'));
    close(conn);
}

// An adapter that replays part of the history and then falls silent still fails the start, a
// bound after the last thing it sent.
TEST_F(ConnectionTest, ALoadThatFallsSilentMidReplayFailsTheBoundAfterItsLastUpdate) {
    use("slow_replay,then_silent");
    testing::AgentGate gate(dir / "gate");
    ASSERT_TRUE(gate.ok());
    launcher->set_gate(gate.path().string());
    testing::TestContext own(launcher, PoolTimings{std::chrono::seconds(120)});
    ChatState state = chat(Harness::Codex);
    state.session = "saved-session";
    ChatConnection conn = start_chat_connection(*own.context, state, {}, false);
    sent_at_least("session/load", 1);
    const SteadyTime start = own.clock->now();
    // Ten updates a second apart, each read by the client before the clock moves on: the last
    // heard at 10 s.
    for (std::size_t step = 0; step < 10; ++step) {
        own.clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(gate.open_gate());
        ASSERT_EQ(sent_at_least("replayed", step + 1).size(), step + 1);
    }
    // The load's first bound, 30 s after its start, passes: the adapter spoke since.
    ASSERT_TRUE(own.clock->await_waiter(start + std::chrono::seconds(30), 60s));
    own.clock->advance(start + std::chrono::seconds(30) - own.clock->now());
    // It now waits for 30 s after the last update, and then gives up.
    std::optional<SteadyTime> next =
        own.clock->await_waiter_between(own.clock->now(), start + std::chrono::seconds(60), 60s);
    ASSERT_TRUE(next) << "the load gave up 30 s after its start";
    EXPECT_EQ(*next - start, std::chrono::seconds(40));
    own.clock->advance(*next - own.clock->now());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    auto* error = find<chat_event::Error>(events);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, "Codex did not answer");
}

// A load waits only while its own session talks: another chat streaming a reply on the same
// adapter meanwhile does not keep a load the adapter never answers waiting past its bound.
TEST_F(ConnectionTest, AnotherChatStreamingOnTheAdapterKeepsNoStuckLoadWaiting) {
    use("load_hang");
    testing::AgentGate gate(dir / "gate");
    ASSERT_TRUE(gate.ok());
    launcher->set_gate(gate.path().string());
    testing::TestContext own(launcher, PoolTimings{std::chrono::seconds(120)});
    ChatConnection talking = start_chat_connection(*own.context, chat(Harness::Codex), {}, false);
    ASSERT_TRUE(talking.send_command(chat_command::Submit{make_prompt(1, "[stream]"), false}).ok());
    sent_at_least("session/prompt", 1);
    ChatState state = chat(Harness::Codex);
    state.session = "saved-session";
    ChatConnection stuck = start_chat_connection(*own.context, state, {}, false);
    sent_at_least("session/load", 1);
    const SteadyTime start = own.clock->now();
    ASSERT_TRUE(own.clock->await_waiter(start + std::chrono::seconds(30), 60s));
    // The other chat's reply goes on, an update a second, each read before the clock moves on.
    for (std::size_t step = 0; step < 35; ++step) {
        own.clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(gate.open_gate());
        ASSERT_EQ(sent_at_least("streamed", step + 1).size(), step + 1);
    }
    auto events = read_until(stuck, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    auto* error = find<chat_event::Error>(events);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, "Codex did not answer");
    // The adapter serves the other chat on: its reply ends whole.
    for (std::size_t step = 35; step < 40; ++step) {
        ASSERT_TRUE(gate.open_gate());
        ASSERT_EQ(sent_at_least("streamed", step + 1).size(), step + 1);
    }
    auto reply = read_until(talking, testing::turn_ended);
    EXPECT_EQ(agent_text(reply), "echo: [stream]" + std::string(40, '.'));
    close(talking);
}

TEST_F(ConnectionTest, AFailedModelDiscoveryWithNoModelKnownIsShownInTheChat) {
    // Nothing but discovery offers models here: its failure leaves the chat unable to send, and
    // the chat is told both that the list is known (empty) and why.
    context().set_model_discovery([&](Harness, const std::filesystem::path&) -> Result<json> {
        return Error("Codex did not answer");
    });
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
    auto* models = find<chat_event::Models>(events);
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(*models->models, json::array());
    auto* error = find<chat_event::Error>(events);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, "Refreshing Claude Code models: Codex did not answer");
    close(conn);
}

// A discovery stuck where nothing bounds it does not keep the chat waiting for its models for
// good: at the connection's bound it is given up, told to end its work, and the chat says why.
TEST_F(ConnectionTest, AModelDiscoveryThatNeverEndsIsGivenUpAtItsBound) {
    std::atomic<bool> running{false};
    std::atomic<bool> told_to_end{false};
    context().set_model_discovery(
        [&](Harness, const std::filesystem::path&, const ChildCancel& cancel) -> Result<json> {
            running = true;
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, cancel.stop_token(), [] { return false; });
            told_to_end = true;
            return Error(std::string(kChildCancelled));
        });
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    const bool bounded = test.clock->await_waiter(test.clock->now() + kDiscoveryWaitBound, 60s);
    EXPECT_TRUE(bounded) << "the discovery is awaited without a deadline";
    // Given up only once it runs: one dropped before it started never runs at all.
    ASSERT_TRUE(zephrin::testing::wait_until([&] { return running.load(); }));
    if (bounded) {
        test.clock->advance(kDiscoveryWaitBound);
        auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
        auto* models = find<chat_event::Models>(events);
        ASSERT_NE(models, nullptr);
        EXPECT_EQ(*models->models, json::array());
        EXPECT_EQ(std::get<chat_event::Error>(events.back()).text,
                  "Refreshing Claude Code models: Model discovery timed out");
        EXPECT_TRUE(zephrin::testing::wait_until([&] { return told_to_end.load(); }));
    }
    close(conn);
}

// A chat waits for its first model list before it sends; a discovery that fails gives it the
// models its session offers instead, so it does not wait for good.
TEST_F(ConnectionTest, AFailedModelDiscoveryLeavesTheChatTheSessionsOwnModels) {
    use("config");
    context().set_model_discovery([&](Harness, const std::filesystem::path&) -> Result<json> {
        return Error("Codex did not answer");
    });
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Models>(e); });
    auto* models = find<chat_event::Models>(events);
    ASSERT_NE(models, nullptr);
    std::vector<std::string> ids;
    for (const json& m : *models->models)
        ids.push_back(m["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"opus", "sonnet"}));
    EXPECT_EQ(find<chat_event::Error>(events), nullptr);
    close(conn);
}

TEST_F(ConnectionTest, AnUnreadableSavedConversationIsSaidBeforeAnyAdapterStarts) {
    ChatState saved_chat = chat();
    {
        ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
        auto events = turn(conn, 1, "hello");
        auto* session = find<chat_event::SessionId>(events);
        ASSERT_NE(session, nullptr);
        saved_chat.session = session->session_id;
        close(conn);
    }
    ASSERT_TRUE(with_conversation_store(stores(), [](sqlite::Database& db) -> Result<void> {
                    return db.exec("UPDATE chat_transcripts SET state='{oops'");
                }).ok());
    const int launches = launcher->launches();
    ChatConnection conn = start_chat_connection(context(), saved_chat, {}, false);
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    auto* error = find<chat_event::Error>(events);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text.rfind("Cannot recover this chat: Unreadable saved conversation", 0), 0u)
        << error->text;
    EXPECT_EQ(launcher->launches(), launches);
}

TEST_F(ConnectionTest, ASkillMentionGoesOutAsALinkToTheSkillsFile) {
    const std::filesystem::path skill = work / ".claude/skills/review/SKILL.md";
    std::filesystem::create_directories(skill.parent_path());
    {
        std::ofstream out(skill);
        out << "---\ndescription: looks it over\n---\nBody\n";
    }
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "$review this."), false}).ok());
    auto events = read_until(conn, turn_ended);
    EXPECT_EQ(agent_text(events),
              "echo: [$review](<" + file_url(std::filesystem::canonical(skill)) + ">) this.");
    close(conn);
}

// Reads up to the edit availability the connection publishes for its run in `phase`: the one
// awaited, or else the first published after the run event of that phase, which says otherwise
// (every change of phase publishes the availability again), so a wrong one fails at once.
chat_event::EditAvailability availability_in(
    AgentRuntime& runtime, ChatConnection& conn, RunPhase phase,
    const std::function<bool(const chat_event::EditAvailability&)>& awaited) {
    bool in_phase = false;
    std::optional<chat_event::EditAvailability> found;
    testing::read_until(runtime, conn, [&](const ChatEvent& e) {
        if (auto* run = std::get_if<chat_event::Run>(&e))
            in_phase = run->status.phase == phase;
        auto* a = std::get_if<chat_event::EditAvailability>(&e);
        if (a && (awaited(*a) || in_phase))
            found = *a;
        return found.has_value();
    });
    return found.value_or(chat_event::EditAvailability{});
}

TEST_F(ConnectionTest, EditAvailabilityFollowsTheTurn) {
    use("slow");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "think"), false}).ok());
    auto blocked_because = [](std::string reason) {
        return [reason](const chat_event::EditAvailability& a) { return a.reason == reason; };
    };
    EXPECT_EQ(availability_in(runtime(), conn, RunPhase::Running,
                              blocked_because("Wait for the reply before editing"))
                  .reason,
              std::optional<std::string>("Wait for the reply before editing"));
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    EXPECT_EQ(availability_in(runtime(), conn, RunPhase::Stopping,
                              blocked_because("Wait for the turn to stop"))
                  .reason,
              std::optional<std::string>("Wait for the turn to stop"));
    auto allowed =
        availability_in(runtime(), conn, RunPhase::Idle, [](const chat_event::EditAvailability& a) {
            return a.mode == chat_event::EditMode::Allowed;
        });
    EXPECT_EQ(allowed.mode, chat_event::EditMode::Allowed);
    EXPECT_EQ(allowed.ids, std::vector<std::string>{"submitted-1"});
}

TEST_F(ConnectionTest, BackgroundWorkIsShownSavedAndBlocksEditsUntilItStops) {
    use("background");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "go"), false}).ok());
    bool ended = false;
    bool child_done = false;
    auto events = read_until(conn, [&](const ChatEvent& e) {
        ended |= turn_ended(e);
        if (auto* c = std::get_if<chat_event::Child>(&e))
            child_done |= c->child["status"] == "Complete";
        return ended && child_done;
    });

    // The call with its diff, then its completion.
    std::vector<const journal_item::Tool*> edits;
    for (const auto& e : events) {
        if (auto* en = std::get_if<chat_event::Entry>(&e); en && en->entry.id == "edit-1")
            edits.push_back(&*en->entry.tool);
    }
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_TRUE(edits[1]->done);
    const journal_item::Tool* edit = edits[0];
    EXPECT_EQ(edit->target, "/p/main.cpp");
    EXPECT_EQ(edit->lines, (std::array<uint32_t, 2>{2, 1}));
    EXPECT_EQ(edit->output, "  a\n- b\n+ B\n  c\n+ d\n");

    const chat_event::Background* tasks = nullptr;
    const chat_event::Child* child = nullptr;
    const chat_event::EditAvailability* availability = nullptr;
    for (const auto& e : events) {
        if (auto* b = std::get_if<chat_event::Background>(&e))
            tasks = b;
        if (auto* c = std::get_if<chat_event::Child>(&e))
            child = c;
        if (auto* a = std::get_if<chat_event::EditAvailability>(&e))
            availability = a;
    }
    ASSERT_TRUE(tasks && child && availability);
    ASSERT_EQ(tasks->items->size(), 1u);
    EXPECT_EQ(tasks->items[0]["id"], "task-1");
    EXPECT_EQ(tasks->items[0]["description"], "npm run watch");
    EXPECT_EQ(child->child["label"], "Explorer");
    EXPECT_EQ(child->child["output"], "found it");
    EXPECT_EQ(child->child["steps"][0]["target"], "/p/a.txt");
    EXPECT_EQ(availability->reason,
              std::optional<std::string>(
                  "Stop background commands or agents before editing previous messages"));

    // The running task is saved with the conversation: a reopen must not take it for finished.
    ChatState saved_chat = chat();
    saved_chat.session = find<chat_event::SessionId>(events)->session_id;
    auto stored = load_transcript(stores(), saved_chat);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    ASSERT_EQ((*stored)->work.size(), 1u);
    EXPECT_EQ((*stored)->work[0].id, "task-1");

    ASSERT_TRUE(conn.send_command(chat_command::StopTask{"task-1"}).ok());
    events = read_until(conn, [](const ChatEvent& e) {
        auto* a = std::get_if<chat_event::EditAvailability>(&e);
        return a && a->mode == chat_event::EditMode::Allowed;
    });
    auto* finished = find<chat_event::TaskFinished>(events);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->task_id, "task-1");
    EXPECT_EQ(finished->summary, std::optional<std::string>("Stopped by the user"));
    EXPECT_FALSE(finished->failed);
    auto stops = sent("_session/async_task/stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0],
              (json{{"sessionId", saved_chat.session.value()}, {"asyncTaskId", "task-1"}}));
}

TEST_F(ConnectionTest, OversizedInputIsRefusedAndNothingIsQueued) {
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    Prompt big = make_prompt(1, std::string(8 * 1024 * 1024 + 1, 'x'));
    ASSERT_TRUE(conn.send_command(chat_command::Submit{big, false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
    EXPECT_EQ(std::get<chat_event::Error>(events.back()).text,
              "This input exceeds the 8 MiB attachment and text limit");
    EXPECT_TRUE(sent("session/prompt").empty());
}

// Base64 makes an image a third larger: input within the 8 MiB input limit can still be too large
// for Orvik's request once encoded. Nothing goes out, and the input stays in the queue, failed.
TEST_F(ConnectionTest, AnOrvikInputTooLargeOnceEncodedFailsAndStaysQueued) {
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Orvik), {}, false);
    Prompt big = make_prompt(1, "look");
    big.images.push_back(
        ImageAttachment::from_bytes("image/png", std::string(7 * 1024 * 1024, 'p')));
    ASSERT_TRUE(conn.send_command(chat_command::Submit{big, false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
    const std::string refused =
        "This input exceeds orvik's 8 MiB request limit after encoding. Use smaller attachments "
        "or less text.";
    EXPECT_EQ(std::get<chat_event::Error>(events.back()).text, refused);
    const chat_event::QueueChanged* queue = nullptr;
    for (auto& e : events) {
        if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
            queue = q;
    }
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->paused);
    ASSERT_EQ(queue->prompts.size(), 1u);
    EXPECT_EQ(queue->prompts[0].prompt.id, 1u);
    EXPECT_EQ(queue->prompts[0].status, PromptStatus::failed(refused));
    EXPECT_TRUE(sent("session/prompt").empty());
}

TEST_F(ConnectionTest, PermissionRequestIsShownAndAnswered) {
    use("permission");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "edit it"), false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Request>(e); });
    auto request = std::get<chat_event::Request>(events.back()).request;
    // What the request leaves out of its tool call comes from the tool call reported before it.
    EXPECT_EQ(request.kind.tag, RequestKind::Tag::FileChanges);
    EXPECT_EQ(request.tool_kind, ToolKind::Edit);
    EXPECT_EQ(request.details, (std::vector<RequestDetail>{{"main.cpp", "b\n", true, true}}));
    // Allowing picks the allow-once option; the view sends no option id of its own.
    chat_command::AnswerRequest answer{request.id, true, {}};
    ASSERT_TRUE(conn.send_command(answer).ok());
    events = read_until(conn, turn_ended);
    ASSERT_NE(find<chat_event::RequestClosed>(events), nullptr);
    auto answers = sent_at_least("permission-answer", 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["outcome"]["optionId"], "allow");
}

// A form whose answer fails its check is reported and stays open; the corrected answer goes out
// once, and a late answer to the closed form sends nothing.
TEST_F(ConnectionTest, AQuestionFormIsAnsweredOnceItsAnswersPassTheirChecks) {
    use("question");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "which branch?"), false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Request>(e); });
    auto request = std::get<chat_event::Request>(events.back()).request;
    EXPECT_EQ(request.kind, (RequestKind{RequestKind::Tag::Titled, "Which branch?"}));
    ASSERT_EQ(request.questions.size(), 1u);
    EXPECT_EQ(request.questions[0].title, "Branch");

    ASSERT_TRUE(
        conn.send_command(chat_command::AnswerRequest{request.id, true, {{"branch", {" "}}}}).ok());
    events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
    EXPECT_NE(find<chat_event::Diagnosis>(events), nullptr);
    EXPECT_EQ(std::get<chat_event::Error>(events.back()).text, "Enter an answer");
    EXPECT_EQ(find<chat_event::RequestClosed>(events), nullptr);

    ASSERT_TRUE(
        conn.send_command(chat_command::AnswerRequest{request.id, true, {{"branch", {"main"}}}})
            .ok());
    ASSERT_TRUE(
        conn.send_command(chat_command::AnswerRequest{request.id, true, {{"branch", {"next"}}}})
            .ok());
    events = read_until(conn, turn_ended);
    ASSERT_NE(find<chat_event::RequestClosed>(events), nullptr);
    auto answers = sent_at_least("question-answer", 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], json::parse(R"({"action":"accept","content":{"branch":"main"}})"));
}

TEST_F(ConnectionTest, SetModelSwitchesTheSessionsModelAndPublishesIt) {
    use("config");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    Prompt hi = make_prompt(1, "hi");
    hi.model = "opus";
    ASSERT_TRUE(conn.send_command(chat_command::Submit{hi, false}).ok());
    read_until(conn, turn_ended);
    ASSERT_TRUE(conn.send_command(chat_command::SetModel{"sonnet"}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Model>(e); });
    EXPECT_EQ(std::get<chat_event::Model>(events.back()).model["id"], "sonnet");
    EXPECT_EQ(std::get<chat_event::Model>(events.back()).model["name"], "Sonnet");
    auto sets = sent("session/set_config_option");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["configId"], "model");
    EXPECT_EQ(sets[0]["value"], "sonnet");
}

// A session without a model option has no model to report; the switch is still answered, so
// the chat view does not wait for it for ever.
TEST_F(ConnectionTest, SetModelIsAnsweredWhenTheSessionReportsNoModel) {
    use("");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    turn(conn, 1, "hi");
    ASSERT_TRUE(conn.send_command(chat_command::SetModel{"sonnet"}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Model>(e); });
    ASSERT_TRUE(is<chat_event::Model>(events.back()));
    EXPECT_TRUE(std::get<chat_event::Model>(events.back()).model->is_null());
    EXPECT_EQ(find<chat_event::Error>(events), nullptr);
    close(conn);
}

TEST_F(ConnectionTest, ACatalogModelTheAdapterDoesNotOfferMovesTheChatToAFreshAdapter) {
    // The adapters' idle checks run on another period, so moving the clock to the switch's bound
    // does not also end idle adapters.
    testing::TestContext switching(launcher, PoolTimings{std::chrono::seconds(45)});
    AgentContext& ctx = *switching.context;
    const json catalog = json::array({{{"id", "opus"}}, {{"id", "sonnet"}}, {{"id", "haiku"}}});
    ctx.set_model_discovery(
        [&](Harness, const std::filesystem::path&) -> Result<json> { return catalog; });
    struct Case {
        Harness harness;
        const char* fresh_scenario;
        std::string model_after;
        std::optional<std::string> error;
        chat_event::EditMode edits;
        bool steers;
    } cases[] = {
        {Harness::Claude, "config", "haiku", std::nullopt, chat_event::EditMode::Allowed, true},
        // The fresh adapter never opens the session: the chat goes back to the one it had, and
        // to what that one can do (the fresh one could neither fork nor steer).
        {Harness::Codex, "config,load_hang,no_fork,no_steering", "opus",
         "Loading the selected model timed out", chat_event::EditMode::Allowed, true},
        // The chat can do what the fresh adapter can: a Codex chat edits by forking, so on an
        // adapter that cannot fork it has no edits, and on one that cannot steer, input waits.
        {Harness::Codex, "config,no_fork,no_steering", "haiku", std::nullopt,
         chat_event::EditMode::Unavailable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fresh_scenario);
        use("config");
        ChatConnection conn = start_chat_connection(ctx, chat(c.harness), {}, false);
        Prompt hi = make_prompt(1, "hi");
        hi.model = "opus";
        ASSERT_TRUE(conn.send_command(chat_command::Submit{hi, false}).ok());
        // An adapter that already knows its models may end the turn before it lists them.
        bool listed = false, ended = false;
        read_until(conn, [&](const ChatEvent& e) {
            listed |= is<chat_event::Models>(e);
            ended |= turn_ended(e);
            return listed && ended;
        });
        std::shared_ptr<AdapterHandle> before =
            switching.pool().pooled_adapter_for_testing(c.harness);
        int launches = launcher->launches();
        std::size_t loads = sent("session/load").size();

        use(c.fresh_scenario);
        auto bound = std::make_shared<testing::ReportedDeadline>();
        ctx.set_switch_bound_observer([bound](SteadyTime deadline) { bound->report(deadline); });
        ASSERT_TRUE(conn.send_command(chat_command::SetModel{"haiku"}).ok());
        if (c.error) {
            // Once the fresh adapter has the load (the old session's close confirmed before it),
            // the switch's own bound passes, whatever else waits on the clock.
            sent_at_least("session/load", loads + 1);
            std::optional<SteadyTime> deadline = bound->await();
            ASSERT_TRUE(deadline.has_value());
            switching.clock->advance(*deadline - switching.clock->now());
        }
        auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Model>(e); });
        EXPECT_EQ(std::get<chat_event::Model>(events.back()).model["id"], c.model_after);
        EXPECT_EQ(launcher->launches(), launches + 1);
        EXPECT_NE(switching.pool().pooled_adapter_for_testing(c.harness), before);
        if (!c.error) {
            // The fresh adapter is started as the pool starts the harness's shared one, so the
            // next chat of the harness is handed it instead of starting another.
            auto next = switching.runtime().block_on(switching.pool().take_adapter(c.harness, {}));
            ASSERT_TRUE(next.ok()) << next.error().to_string();
            EXPECT_EQ(*next, switching.pool().pooled_adapter_for_testing(c.harness));
            EXPECT_EQ(launcher->launches(), launches + 1);
        }
        // Loaded on the fresh adapter, and again on the old one when that failed.
        EXPECT_EQ(sent("session/load").size(), loads + (c.error ? 2 : 1));
        std::vector<ChatEvent> after_model;
        if (c.error) {
            events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
            after_model = events;
            EXPECT_EQ(std::get<chat_event::Error>(events.back()).text, *c.error);
            // The fresh adapter that never answered is ended: no later chat is handed it.
            std::shared_ptr<AdapterHandle> fresh =
                switching.pool().pooled_adapter_for_testing(c.harness);
            ASSERT_TRUE(fresh);
            EXPECT_TRUE(zephrin::testing::wait_until([&] { return fresh->connection->closed(); }))
                << "the fresh adapter that did not answer is still running";
        }
        // The chat goes on where it ended up.
        Prompt next = make_prompt(2, "again");
        next.model = c.model_after;
        ASSERT_TRUE(conn.send_command(chat_command::Submit{next, false}).ok());
        events = read_until(conn, turn_ended);
        EXPECT_EQ(agent_text(events), "echo: again");
        if (!c.error)
            after_model = events;
        if (c.harness == Harness::Codex) {
            // A Codex chat's edits hang on its adapter forking: once it has moved, the view is
            // told right after the model, before anything else happens in the chat.
            ASSERT_FALSE(after_model.empty());
            auto* told = std::get_if<chat_event::EditAvailability>(&after_model.front());
            ASSERT_TRUE(told) << "the model's event is not followed by the edits' availability";
            EXPECT_EQ(told->mode, c.edits);
        }
        std::vector<chat_event::EditMode> modes;
        for (const ChatEvent& e : events)
            if (auto* a = std::get_if<chat_event::EditAvailability>(&e))
                modes.push_back(a->mode);
        ASSERT_FALSE(modes.empty());
        EXPECT_EQ(modes.back(), c.edits);
        // Input sent during a turn is steered into it only where the adapter steers.
        Prompt slow = make_prompt(3, "long [slow]");
        slow.model = c.model_after;
        ASSERT_TRUE(conn.send_command(chat_command::Submit{slow, false}).ok());
        read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
        Prompt during = make_prompt(4, "during");
        during.model = c.model_after;
        ASSERT_TRUE(conn.send_command(chat_command::Submit{during, false}).ok());
        ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
        events = read_until(conn, turn_ended);
        bool steered = false;
        for (const ChatEvent& e : events)
            if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
                for (const PendingPrompt& p : q->prompts)
                    steered |= p.prompt.id == 4 && p.status.is_sending();
        EXPECT_EQ(steered, c.steers);
        close(conn);
    }
}

// A switch whose fresh adapter never opens the session goes back to the adapter it came from;
// when that one does not answer the reopen in time either, the chat gives up on the switch, but
// the adapter stays up for the harness's other chats.
TEST_F(ConnectionTest, AReopenThatTimesOutLeavesTheSharedAdapterToTheOtherChats) {
    testing::TestContext switching(launcher, PoolTimings{std::chrono::seconds(45)});
    AgentContext& ctx = *switching.context;
    const json catalog = json::array({{{"id", "opus"}}, {{"id", "sonnet"}}, {{"id", "haiku"}}});
    ctx.set_model_discovery(
        [&](Harness, const std::filesystem::path&) -> Result<json> { return catalog; });
    // New sessions open at once; loads (the switch's reopen included) never answer.
    use("config,load_hang");
    auto start_turn = [&](ChatConnection& conn, int id, const char* text) {
        Prompt p = make_prompt(id, text);
        p.model = "opus";
        ASSERT_TRUE(conn.send_command(chat_command::Submit{p, false}).ok());
        bool listed = false, ended = false;
        read_until(conn, [&](const ChatEvent& e) {
            listed |= is<chat_event::Models>(e);
            ended |= turn_ended(e);
            return listed && ended;
        });
    };
    ChatConnection switcher = start_chat_connection(ctx, chat(), {}, false);
    start_turn(switcher, 1, "hi");
    ChatConnection other = start_chat_connection(ctx, chat(), {}, false);
    start_turn(other, 1, "hello");
    ASSERT_EQ(launcher->launches(), 1) << "both chats share the adapter";
    std::size_t loads = sent("session/load").size();

    auto bound = std::make_shared<testing::ReportedDeadline>();
    ctx.set_switch_bound_observer([bound](SteadyTime deadline) { bound->report(deadline); });
    ASSERT_TRUE(switcher.send_command(chat_command::SetModel{"haiku"}).ok());
    sent_at_least("session/load", loads + 1);  // on the fresh adapter
    std::optional<SteadyTime> deadline = bound->await();
    ASSERT_TRUE(deadline.has_value());
    switching.clock->advance(*deadline - switching.clock->now());
    sent_at_least("session/load", loads + 2);            // back on the shared one
    switching.clock->advance(std::chrono::seconds(30));  // the reopen's own bound
    auto events = read_until(switcher, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
    EXPECT_EQ(std::get<chat_event::Error>(events.back()).text,
              "Restoring the previous model timed out");

    // The other chat's adapter was not ended under it.
    ASSERT_TRUE(
        other.send_command(chat_command::Submit{make_prompt(2, "still there"), false}).ok());
    events = read_until(other, turn_ended);
    EXPECT_EQ(agent_text(events), "echo: still there");
    close(other);
    close(switcher);
}

TEST_F(ConnectionTest, AFreshAdapterThatDoesNotOfferTheModelEitherIsKeptForLaterTurns) {
    // The catalog knows "haiku", but no adapter lists it among its model option's values.
    const json catalog = json::array({{{"id", "opus"}}, {{"id", "sonnet"}}, {{"id", "haiku"}}});
    context().set_model_discovery(
        [&](Harness, const std::filesystem::path&) -> Result<json> { return catalog; });
    use("config");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Codex), {}, false);
    Prompt first = make_prompt(1, "first");
    first.model = "opus";
    ASSERT_TRUE(conn.send_command(chat_command::Submit{first, false}).ok());
    bool listed = false, ended = false;
    read_until(conn, [&](const ChatEvent& e) {
        listed |= is<chat_event::Models>(e);
        ended |= turn_ended(e);
        return listed && ended;
    });
    const int launches = launcher->launches();
    for (int turn = 2; turn <= 4; ++turn) {
        SCOPED_TRACE(turn);
        Prompt p = make_prompt(static_cast<uint64_t>(turn), "turn " + std::to_string(turn));
        p.model = "haiku";
        ASSERT_TRUE(conn.send_command(chat_command::Submit{p, false}).ok());
        auto events = read_until(conn, turn_ended);
        EXPECT_EQ(agent_text(events), "echo: turn " + std::to_string(turn));
        // One fresh adapter for the first turn that asks for the model, none after it.
        EXPECT_EQ(launcher->launches(), launches + 1);
    }
    close(conn);
}

TEST_F(ConnectionTest, ChangedOptionsShowTheNewModelListAndTheModelInForce) {
    use("config,option_update");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    Prompt hi = make_prompt(1, "hi");
    hi.model = "opus";
    ASSERT_TRUE(conn.send_command(chat_command::Submit{hi, false}).ok());
    auto events = read_until(conn, turn_ended);
    auto* models = find<chat_event::Models>(events);
    ASSERT_NE(models, nullptr);
    std::vector<std::string> ids;
    for (const json& m : *models->models)
        ids.push_back(m["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"opus", "sonnet", "haiku"}));
    auto* model = find<chat_event::Model>(events);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->model["id"], "haiku");
    EXPECT_EQ(model->model["name"], "Haiku");
    close(conn);
}

TEST_F(ConnectionTest, APromptBringsTheSessionsSettingsInLineBeforeItIsSent) {
    struct Case {
        Harness harness;
        const char* scenario;
        std::string model;
        std::optional<std::string> reasoning;
        std::optional<PermissionMode> permissions;
        std::optional<std::string> tier;
        // configId=value of each set_config_option, in order; a boolean value is marked.
        std::vector<std::string> sets;
        std::optional<std::string> error;
    } cases[] = {
        {Harness::Claude,
         "settings",
         "opus",
         "high",
         PermissionMode::Plan,
         "fast",
         {"thought_level=high", "mode=plan", "fast_mode=true (boolean)"},
         std::nullopt},
        {Harness::Codex,
         "settings",
         "sonnet",
         std::nullopt,
         PermissionMode::Plan,
         std::nullopt,
         {"model=sonnet", "mode=agent"},
         std::nullopt},
        {Harness::Claude,
         "settings",
         "",
         std::nullopt,
         PermissionMode::FullAccess,
         std::nullopt,
         {},
         std::nullopt},
        {Harness::Orvik,
         "settings,orvik_speeds",
         "opus",
         std::nullopt,
         std::nullopt,
         "ultrafast",
         {"ultrafast=true"},
         std::nullopt},
        {Harness::Claude,
         "settings",
         "opus",
         "high",
         std::nullopt,
         "ultrafast",
         {},
         "This model does not support Ultrafast mode. Choose standard speed or another model."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario + std::string(" ") + std::string(harness_display_name(c.harness)));
        use(c.scenario);
        std::size_t before = sent("session/set_config_option").size();
        std::size_t prompts_before = sent("session/prompt").size();
        ChatConnection conn = start_chat_connection(context(), chat(c.harness), {}, false);
        Prompt p = make_prompt(1, "configured");
        p.model = c.model;
        p.reasoning = c.reasoning;
        p.permissions = c.permissions;
        p.service_tier = c.tier;
        ASSERT_TRUE(conn.send_command(chat_command::Submit{p, false}).ok());
        auto events = read_until(
            conn, [](const ChatEvent& e) { return turn_ended(e) || is<chat_event::Error>(e); });
        std::vector<std::string> sets;
        auto all = sent("session/set_config_option");
        for (std::size_t i = before; i < all.size(); ++i) {
            const json& v = all[i]["value"];
            sets.push_back(
                all[i]["configId"].get<std::string>() + "=" +
                (v.is_string() ? v.get<std::string>() : v.dump()) +
                (all[i].contains("type") ? " (" + all[i]["type"].get<std::string>() + ")" : ""));
        }
        EXPECT_EQ(sets, c.sets);
        if (c.error) {
            // The model in force is shown first; the prompt never reaches the harness.
            ASSERT_TRUE(is<chat_event::Error>(events.back()));
            EXPECT_EQ(std::get<chat_event::Error>(events.back()).text, *c.error);
            EXPECT_NE(find<chat_event::Model>(events), nullptr);
            EXPECT_EQ(sent("session/prompt").size(), prompts_before);
        } else {
            EXPECT_EQ(agent_text(events), "echo: configured");
        }
        close(conn);
    }
}

TEST_F(ConnectionTest, SetModelDuringATurnSwitchesNothingAndShowsTheModelInForce) {
    use("config,slow");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    Prompt think = make_prompt(1, "think");
    think.model = "opus";
    ASSERT_TRUE(conn.send_command(chat_command::Submit{think, false}).ok());
    read_until(conn, [](const ChatEvent& e) {
        auto* b = std::get_if<chat_event::Busy>(&e);
        return b && b->busy;
    });
    ASSERT_TRUE(conn.send_command(chat_command::SetModel{"sonnet"}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Model>(e); });
    EXPECT_EQ(std::get<chat_event::Model>(events.back()).model["id"], "opus");
    EXPECT_TRUE(sent("session/set_config_option").empty());
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    read_until(conn, turn_ended);
}

TEST_F(ConnectionTest, ListSessionsAnswersWithTheHarnesssSessionsNewestFirst) {
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    turn(conn, 1, "hi");
    auto reply = Channel<Result<std::vector<ChatState>>>::make(1);
    ASSERT_TRUE(conn.send_command(chat_command::ListSessions{reply}).ok());
    auto got = runtime().block_on(reply->receive(SteadyClock::now() + 60s));
    ASSERT_TRUE(got && got->ok());
    std::vector<std::string> ids, titles;
    for (const ChatState& c : **got) {
        ids.push_back(c.session.value_or(""));
        titles.push_back(c.title.value_or(""));
        EXPECT_FALSE(c.recovery.has_value());
        EXPECT_EQ(c.directory, work);
    }
    // Same times keep the reply's order; no time sorts last; an entry without an id is skipped.
    EXPECT_EQ(ids, (std::vector<std::string>{"newer", "older", "same", "undated"}));
    EXPECT_EQ(titles, (std::vector<std::string>{"Untitled", "Older work", "Same time", "Undated"}));
    auto asked = sent("session/list");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["cwd"], work.string());
}

// Orvik keeps its sessions under the folder's real path, the other harnesses under the path the
// chat was opened at: a folder reached through a link is asked for in each one's form.
TEST_F(ConnectionTest, ListSessionsNamesTheFolderAsEachHarnessKeepsIt) {
    const std::filesystem::path link = dir / "linked-project";
    std::filesystem::create_directory_symlink(work, link);
    for (Harness h : {Harness::Claude, Harness::Orvik}) {
        SCOPED_TRACE(harness_display_name(h));
        ChatState state = chat(h);
        state.directory = link;
        const std::size_t before = sent("session/list").size();
        ChatConnection conn = start_chat_connection(context(), state, {}, false);
        turn(conn, 1, "hi");
        auto reply = Channel<Result<std::vector<ChatState>>>::make(1);
        ASSERT_TRUE(conn.send_command(chat_command::ListSessions{reply}).ok());
        auto got = runtime().block_on(reply->receive(SteadyClock::now() + 60s));
        ASSERT_TRUE(got && got->ok());
        auto asked = sent("session/list");
        ASSERT_EQ(asked.size(), before + 1);
        EXPECT_EQ(asked.back()["cwd"],
                  (h == Harness::Orvik ? std::filesystem::canonical(link) : link).string());
        close(conn);
    }
}

// An Orvik chat has an adapter of its own, started in the chat's folder.
TEST_F(ConnectionTest, AnOrvikChatsAdapterStartsInTheChatsFolder) {
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Orvik), {}, false);
    EXPECT_EQ(agent_text(turn(conn, 1, "hi")), "echo: hi");
    auto folders = sent_at_least("adapter-folder", 1);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]["cwd"], std::filesystem::canonical(work).string());
    close(conn);
}

TEST_F(ConnectionTest, StopDuringAPermissionRequestAnswersItCancelledAndCancelsOnce) {
    use("permission,slow");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "edit it"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::Request>(e); });
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    auto events = read_until(conn, turn_ended);
    EXPECT_NE(find<chat_event::RequestClosed>(events), nullptr);
    auto answers = sent_at_least("permission-answer", 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["outcome"]["outcome"], "cancelled");
    EXPECT_EQ(sent("session/cancel").size(), 1u);
}

TEST_F(ConnectionTest, ARequestLeftWhenTheChatClosesIsAnsweredWithAnInternalError) {
    use("permission");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "edit it"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::Request>(e); });
    close(conn);
    auto answers = sent_at_least("permission-answer", 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["error"], -32603);
}

TEST_F(ConnectionTest, StopEndsASlowTurnAsStopped) {
    use("slow");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "think"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    auto events = read_until(conn, turn_ended);
    const chat_event::Run* last = nullptr;
    for (auto& e : events) {
        if (auto* r = std::get_if<chat_event::Run>(&e))
            last = r;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->status.outcome, PromptOutcome::Stopped);
    EXPECT_EQ(sent_at_least("session/cancel", 1).size(), 1u);
}

TEST_F(ConnectionTest, InputDuringATurnIsSteeredOrQueued) {
    use("slow");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "first"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    // Queued behind the turn: waits.
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(2, "later"), true}).ok());
    // Sent now: steered into the running turn, and confirmed.
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(3, "also this"), false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) {
        auto* s = std::get_if<chat_event::Sent>(&e);
        return s && s->prompt.id == 3;
    });
    auto steering = sent_at_least("_session/steering", 1);
    ASSERT_EQ(steering.size(), 1u);
    EXPECT_EQ(steering[0]["_meta"]["zephrin"]["messageId"], "submitted-3");
    EXPECT_EQ(steering[0]["_meta"]["steering"]["idleBehavior"], "promptRequired");
    // A stop pauses the queue; resuming it lets the queued prompt go next.
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    read_until(conn, turn_ended);
    EXPECT_EQ(sent("session/prompt").size(), 1u);
    ASSERT_TRUE(conn.send_command(chat_command::ResumeQueue{}).ok());
    read_until(conn, [](const ChatEvent& e) {
        auto* s = std::get_if<chat_event::Entry>(&e);
        return s && s->entry.id == "submitted-2";
    });
    EXPECT_EQ(sent_at_least("session/prompt", 2).size(), 2u);
}

// Prompts queued behind a turn go out one turn each, in the order they were queued.
TEST_F(ConnectionTest, QueuedPromptsGoOutInTheOrderTheyWereQueued) {
    testing::AgentGate gate(dir / "gate");
    ASSERT_TRUE(gate.ok());
    launcher->set_gate(gate.path().string());
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "first [gate]"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    const std::vector<std::string> queued = {"second", "third", "fourth"};
    for (std::uint64_t id = 2; id <= 4; ++id)
        ASSERT_TRUE(
            conn.send_command(chat_command::Submit{make_prompt(id, queued[id - 2]), true}).ok());
    read_until(conn, [](const ChatEvent& e) {
        auto* q = std::get_if<chat_event::QueueChanged>(&e);
        return q && q->prompts.size() == 3;
    });
    ASSERT_TRUE(gate.open_gate());
    int ended = 0;
    read_until(conn, [&](const ChatEvent& e) { return turn_ended(e) && ++ended == 4; });
    std::vector<std::string> texts;
    for (const json& prompt : sent_at_least("session/prompt", 4))
        texts.push_back(prompt["prompt"].back()["text"]);
    EXPECT_EQ(texts, (std::vector<std::string>{"first [gate]", "second", "third", "fourth"}));
}

// Pi takes a steered message into the running turn and confirms it by echoing the user message
// under the id the chat gave it. Only that echo confirms it: an id whose number does not fit in
// 64 bits names no prompt, though wrapped round it would name this one.
TEST_F(ConnectionTest, PiConfirmsASteeredMessageByEchoingItsId) {
    use("slow,echo_steer");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Pi), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "first"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(2, "also this"), false}).ok());
    // The agent echoes "submitted-18446744073709551618" (2^64 + 2), names the title "overflow",
    // echoes "submitted-2" and names the title "echoed".
    auto events = read_until(conn, [](const ChatEvent& e) {
        auto* t = std::get_if<chat_event::Title>(&e);
        return t && t->title == "echoed";
    });
    std::vector<std::string> order;
    for (const auto& e : events) {
        if (auto* t = std::get_if<chat_event::Title>(&e))
            order.push_back(t->title);
        if (auto* s = std::get_if<chat_event::Sent>(&e); s && s->prompt.id == 2)
            order.push_back("sent");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"overflow", "sent", "echoed"}));
    auto steering = sent_at_least("_session/steering", 1);
    ASSERT_EQ(steering.size(), 1u);
    EXPECT_EQ(steering[0]["_meta"]["zephrin"]["messageId"], "submitted-2");
    close(conn);
}

// The chat view learns when the agent shows life after a moment it names: once, for the first
// update received strictly after that moment, and at once when that activity was already seen.
TEST_F(ConnectionTest, TheActivityWatchReportsTheFirstActivityAfterItsMark) {
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    // A turn the test stops once the agent has spoken: its updates are taken while it runs, not
    // with its reply.
    auto stopped_turn = [&](std::uint64_t id, std::string text) {
        EXPECT_TRUE(
            conn.send_command(chat_command::Submit{make_prompt(id, text + " [slow]"), false}).ok());
        auto events =
            read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
        EXPECT_TRUE(conn.send_command(chat_command::Stop{}).ok());
        auto rest = read_until(conn, turn_ended);
        events.insert(events.end(), rest.begin(), rest.end());
        return events;
    };
    auto reports = [](const std::vector<ChatEvent>& events) {
        return std::count_if(events.begin(), events.end(),
                             [](const ChatEvent& e) { return is<chat_event::Activity>(e); });
    };
    EXPECT_EQ(reports(stopped_turn(1, "unwatched")), 0);
    const SteadyTime mark = test.clock->now();
    ASSERT_TRUE(conn.send_command(chat_command::AwaitActivity{mark}).ok());
    // Activity at the very moment of the mark is not after it.
    EXPECT_EQ(reports(stopped_turn(2, "at the mark")), 0);
    test.clock->advance(1ms);
    auto events = stopped_turn(3, "after the mark");
    ASSERT_EQ(reports(events), 1);
    EXPECT_EQ(find<chat_event::Activity>(events)->at, mark + 1ms);
    // Reported; the next turn finds no mark left.
    EXPECT_EQ(reports(stopped_turn(4, "unwatched again")), 0);
    // A mark older than the latest activity is answered at once.
    ASSERT_TRUE(conn.send_command(chat_command::AwaitActivity{mark}).ok());
    events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Activity>(e); });
    EXPECT_EQ(std::get<chat_event::Activity>(events.back()).at, mark + 1ms);
}

TEST_F(ConnectionTest, QueueChangesAreSavedBeforeTheyAreAnnounced) {
    use("slow");
    ChatState c = chat();
    ChatConnection conn = start_chat_connection(context(), c, {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "first"), false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    c.session = find<chat_event::SessionId>(events)->session_id;
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(2, "later"), true}).ok());
    events = read_until(conn, [](const ChatEvent& e) {
        auto* q = std::get_if<chat_event::QueueChanged>(&e);
        return q && q->prompts.size() == 1 && q->prompts[0].prompt.id == 2;
    });
    // Announced as it is queued, not once the turn in front of it ends.
    EXPECT_EQ(std::find_if(events.begin(), events.end(), turn_ended), events.end());
    // Announced, so already stored: a crash now would not lose it.
    ChatState reader = c;
    auto saved = load_saved_input(stores(), reader);
    ASSERT_TRUE(saved.ok()) << saved.error().to_string();
    ASSERT_TRUE(saved->has_value());
    ASSERT_EQ((*saved)->prompts.size(), 1u);
    EXPECT_EQ((*saved)->prompts[0].prompt.text, "later");
    // Taking it back removes it from the store as well.
    ASSERT_TRUE(conn.send_command(chat_command::EditQueue{queue_edit::Take{2}}).ok());
    events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Taken>(e); });
    EXPECT_EQ(std::get<chat_event::Taken>(events.back()).prompt.text, "later");
    reader = c;
    saved = load_saved_input(stores(), reader);
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(!saved->has_value() || (*saved)->prompts.empty());
}

TEST_F(ConnectionTest, CrashMidTurnIsDiagnosedAndTheDeliveryIsUnconfirmed) {
    use("crash_mid_turn");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Codex), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "go"), false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    auto* diagnosis = find<chat_event::Diagnosis>(events);
    ASSERT_NE(diagnosis, nullptr);
    bool reported = false;
    for (auto& e : events) {
        if (auto* err = std::get_if<chat_event::Error>(&e)) {
            reported |= err->text == "Codex stopped: panic: the model stream broke";
        }
    }
    EXPECT_TRUE(reported);
    // No queued entry is lost: the prompt is either confirmed sent or still in the queue.
    bool confirmed = find<chat_event::Sent>(events) != nullptr;
    const chat_event::QueueChanged* last_queue = nullptr;
    for (auto& e : events) {
        if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
            last_queue = q;
    }
    ASSERT_NE(last_queue, nullptr);
    if (!confirmed) {
        ASSERT_EQ(last_queue->prompts.size(), 1u);
        std::vector<PendingPrompt> view = last_queue->prompts;
        mark_sending_unconfirmed(view);
        EXPECT_EQ(view[0].status.kind, PromptStatus::Kind::Failed);
    }
}

// An agent that exits mid-answer took its prompt: whichever the connection sees first, the end
// of the adapter or the failed reply, the partial answer is applied, the prompt is sent and the
// turn ends failed, and the diagnosis says how the process ended.
TEST_F(ConnectionTest, AnAgentThatExitsMidAnswerLeavesItsPromptSentAndItsTurnFailed) {
    use("crash_mid_turn");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ChatConnection conn = start_chat_connection(context(), chat(Harness::Codex), {}, false);
        ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "go"), false}).ok());
        auto events =
            read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
        EXPECT_NE(find<chat_event::Sent>(events), nullptr);
        const chat_event::Run* last_run = nullptr;
        const chat_event::Diagnosis* last_diagnosis = nullptr;
        for (auto& e : events) {
            if (auto* r = std::get_if<chat_event::Run>(&e))
                last_run = r;
            if (auto* d = std::get_if<chat_event::Diagnosis>(&e))
                last_diagnosis = d;
        }
        ASSERT_NE(last_run, nullptr);
        EXPECT_EQ(last_run->status.phase, RunPhase::Idle);
        EXPECT_EQ(last_run->status.outcome, std::optional<PromptOutcome>(PromptOutcome::Failed));
        ASSERT_NE(last_diagnosis, nullptr);
        EXPECT_EQ(last_diagnosis->diagnosis.exit, std::optional<std::string>("exit status 3"));
        ASSERT_FALSE(last_diagnosis->diagnosis.error_lines.empty());
        EXPECT_EQ(last_diagnosis->diagnosis.error_lines.back(), "panic: the model stream broke");
    }
}

// A chat whose saved session the adapter no longer knows goes on in a new session and answers
// its prompts there; a retry would only fail the same way. It says that the agent lost the
// messages above only when there are messages above: an unused chat (a new tab's, restored after
// a restart) has nothing the agent could miss.
TEST_F(ConnectionTest, ASessionTheAdapterNoLongerKnowsIsReplacedByANewOne) {
    const std::optional<std::string> lost =
        "Claude Code no longer knows this chat\u2019s earlier session, so the chat goes on in a "
        "new session. The agent does not see the messages above.";
    struct Case {
        const char* name;
        bool saved_messages;
        std::optional<std::string> said;
    };
    const Case cases[] = {
        {"a conversation the agent no longer sees", true, lost},
        {"an unused chat", false, std::nullopt},
    };
    use("load_unknown");
    int prompt = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatState saved = chat();
        saved.session = "s-from-an-older-adapter-" + std::to_string(prompt);
        if (c.saved_messages) {
            std::vector<JournalItem> items = {
                journal_item::User{"submitted-1", "Fix the failing test", {}},
                journal_item::Text{"saved-reply", "Looking at the test."}};
            Identity identity;
            TranscriptSource source;
            source.items = &items;
            source.live = &identity;
            ASSERT_TRUE(save_transcript(stores(), saved, source).ok());
        }
        const size_t prompts_before = sent("session/prompt").size();
        ChatConnection conn = start_chat_connection(context(), saved, {}, false);
        auto events = turn(conn, prompt, "go");
        ++prompt;
        EXPECT_EQ(find<chat_event::Closed>(events), nullptr);
        auto* session = find<chat_event::SessionId>(events);
        ASSERT_NE(session, nullptr);
        EXPECT_NE(session->session_id, *saved.session);
        std::optional<std::string> said;
        for (auto& e : events)
            if (auto* err = std::get_if<chat_event::Error>(&e))
                said = err->text;
        EXPECT_EQ(said, c.said);
        EXPECT_NE(find<chat_event::Sent>(events), nullptr);
        ASSERT_EQ(sent("session/prompt").size(), prompts_before + 1);
        const std::string replacement = session->session_id;
        EXPECT_EQ(sent("session/prompt").back()["sessionId"], replacement);
        // The chat now names the new session: asleep and woken again, it reopens that one.
        const size_t closes_before = sent("session/close").size();
        const size_t loads_before = sent("session/load").size();
        let_idle();
        ASSERT_EQ(sent_at_least("session/close", closes_before + 1).size(), closes_before + 1);
        turn(conn, prompt, "again");
        ++prompt;
        auto loads = sent_at_least("session/load", loads_before + 1);
        ASSERT_EQ(loads.size(), loads_before + 1);
        EXPECT_EQ(loads.back()["sessionId"], replacement);
        EXPECT_EQ(sent("session/prompt").back()["sessionId"], replacement);
        close(conn);
    }
}

TEST_F(ConnectionTest, ASecretOnTheAgentsStandardErrorIsNeitherShownNorLogged) {
    use("secret_on_stderr");
    ::testing::internal::CaptureStderr();
    std::vector<ChatEvent> events;
    {
        ChatConnection conn = start_chat_connection(context(), chat(Harness::Codex), {}, false);
        EXPECT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "go"), false}).ok());
        events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    }
    std::string logged = ::testing::internal::GetCapturedStderr();
    std::string shown;
    for (auto& e : events) {
        if (auto* err = std::get_if<chat_event::Error>(&e))
            shown += err->text + "\n";
        if (auto* d = std::get_if<chat_event::Diagnosis>(&e))
            shown += d->diagnosis.message + "\n";
    }
    EXPECT_NE(shown.find("Codex stopped: fatal: request rejected, OPENAI_API_KEY=[redacted]"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("hostile0123"), std::string::npos) << shown;
    EXPECT_EQ(logged.find("hostile0123"), std::string::npos) << logged;
}

TEST_F(ConnectionTest, EveryRequestOfTheAgentIsAnswered) {
    use("foreign_requests");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    turn(conn, 1, "hi");
    auto answer_of = [](const std::vector<json>& answers, const std::string& which) {
        for (const auto& a : answers) {
            if (a["which"] == which)
                return a;
        }
        return json();
    };
    // A method no chat serves is refused at once, whether or not it names a session.
    auto answers = sent_at_least("foreign-answer", 2);
    EXPECT_EQ(answer_of(answers, "unknown")["error"], -32601) << json(answers).dump();
    EXPECT_EQ(answer_of(answers, "unknown-in-session")["error"], -32601) << json(answers).dump();
    // A request for a session that no chat has and none is opening does not exist for the
    // client: it is answered at once, though the agent sends nothing more and no time passes.
    answers = sent_at_least("foreign-answer", 3);
    EXPECT_EQ(answer_of(answers, "other-session")["error"], -32603) << json(answers).dump();
    close(conn);
}

TEST_F(ConnectionTest, BrokenAdapterOutputIsSurvived) {
    use("malformed");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    auto events = turn(conn, 1, "hi");
    std::string text = agent_text(events);
    EXPECT_EQ(text.size(), 20u * 1024 * 1024 + std::string("echo: hi").size());
    EXPECT_EQ(text.substr(text.size() - 8), "echo: hi");
    EXPECT_EQ(text.find_first_not_of('x'), 20u * 1024 * 1024);
    EXPECT_EQ(find<chat_event::Error>(events), nullptr);
}

TEST_F(ConnectionTest, IdleConnectionSleepsAndReopensItsSession) {
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    auto events = turn(conn, 1, "one");
    std::string session = find<chat_event::SessionId>(events)->session_id;
    // Dormant: the session is closed on the adapter.
    let_idle();
    ASSERT_EQ(sent_at_least("session/close", 1).size(), 1u);
    events = turn(conn, 2, "two");
    ASSERT_TRUE(is<chat_event::Connecting>(events.front()));
    EXPECT_TRUE(std::get<chat_event::Connecting>(events.front()).connecting);
    bool reopened = false;
    for (auto& e : events) {
        if (auto* c = std::get_if<chat_event::Connecting>(&e))
            reopened |= !c->connecting;
    }
    EXPECT_TRUE(reopened);
    EXPECT_EQ(agent_text(events), "echo: two");
    auto loads = sent_at_least("session/load", 1);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]["sessionId"], session);
}

// A session whose close the adapter never confirmed may still be running there: a chat woken
// after it is not reopened on that adapter, and says why.
TEST_F(ConnectionTest, ASessionWhoseCloseWasNeverConfirmedIsNotReopened) {
    use("close_silent");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    turn(conn, 1, "one");
    let_idle();
    ASSERT_EQ(sent_at_least("session/close", 1).size(), 1u);
    testing::advance_when_parked(*test.clock, PoolTimings{}.close_timeout);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(2, "two"), false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(is<chat_event::Error>(events.back()));
    EXPECT_EQ(std::get<chat_event::Error>(events.back()).text,
              "The previous session did not confirm closure. Close this harness’s other chats and "
              "reconnect after its adapter exits.");
    EXPECT_TRUE(sent("session/load").empty());
    close(conn);
}

// A chat closed while its adapter starts (an install may take minutes) or while its session loads
// ends at once with Closed, wherever its start waits; the start itself goes on in its own task.
TEST_F(ConnectionTest, AChatClosedWhileItsAdapterStartsOrItsSessionLoadsEndsAtOnce) {
    auto closes_at_once = [&](ChatConnection& conn) {
        conn.close();
        bool closed = false;
        auto deadline = SteadyClock::now() + 30s;
        auto events = conn.events();
        while (!closed) {
            auto next = runtime().block_on(events->receive(deadline));
            if (!next)
                break;
            closed = is<chat_event::Closed>(*next);
        }
        return closed;
    };
    {
        SCOPED_TRACE("adapter start");
        launcher->hold_launches(true);
        ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
        ASSERT_TRUE(launcher->await_held_launch());
        EXPECT_TRUE(closes_at_once(conn));
        launcher->hold_launches(false);
    }
    {
        SCOPED_TRACE("session load");
        use("load_hang");
        ChatState saved = chat();
        saved.session = "saved-session";
        ChatConnection conn = start_chat_connection(context(), saved, {}, false);
        sent_at_least("session/load", 1);
        EXPECT_TRUE(closes_at_once(conn));
    }
}

TEST_F(ConnectionTest, SecondTabOfAConversationIsRefused) {
    ChatState c = chat();
    ChatConnection first = start_chat_connection(context(), c, {}, false);
    ChatConnection second = start_chat_connection(context(), c, {}, false);
    // Anything but the refusal means the second tab went on to start.
    auto events = read_until(second, [](const ChatEvent& e) { return !is<chat_event::Error>(e); });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(is<chat_event::Closed>(events[1]));
    EXPECT_EQ(std::get<chat_event::Error>(events[0]).text,
              "This conversation is open in another tab");
    first.close();
    ChatConnection third = start_chat_connection(context(), c, {}, false);
    ASSERT_TRUE(third.send_command(chat_command::Submit{make_prompt(1, "x"), false}).ok());
    read_until(third, turn_ended);
}

TEST_F(ConnectionTest, StartRefusals) {
    ChatState remote = chat();
    remote.machine = "build-box";
    ChatConnection a = start_chat_connection(context(), remote, {}, false);
    auto events = read_until(a, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    EXPECT_EQ(std::get<chat_event::Error>(events[0]).text,
              "Remote agent chats are not available yet. Select this Mac to run a local chat.");

    ChatState missing = chat();
    missing.directory = dir / "gone";
    ChatConnection b = start_chat_connection(context(), missing, {}, false);
    events = read_until(b, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(is<chat_event::FolderMissing>(events[0]));
    EXPECT_EQ(launcher->launches(), 0);
}

TEST_F(ConnectionTest, SimulatedStartFailuresAreDiagnosedAndTakenOnce) {
    struct Case {
        SimulatedStartFailure kind;
        const char* message;
    } cases[] = {
        {SimulatedStartFailure::SignIn, "Sign in to Claude Code to continue"},
        {SimulatedStartFailure::OfflineInstall,
         "Couldn’t download Claude Code. Check your internet connection."},
        {SimulatedStartFailure::AdapterStopped,
         "Claude Code stopped: 1: Error: Cannot find module './dist/missing.js'"},
    };
    for (const Case& c : cases) {
        context().arm_simulated_start_failure(c.kind);
        ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
        // Anything but the diagnosis and its error means the connection went on to start.
        auto events = read_until(conn, [](const ChatEvent& e) {
            return !is<chat_event::Diagnosis>(e) && !is<chat_event::Error>(e);
        });
        ASSERT_EQ(events.size(), 3u);
        EXPECT_TRUE(is<chat_event::Closed>(events[2]));
        EXPECT_TRUE(is<chat_event::Diagnosis>(events[0]));
        EXPECT_EQ(std::get<chat_event::Error>(events[1]).text, c.message);
    }
    // No adapter was started (the sign-in remedy only asks for the command).
    EXPECT_EQ(test.pool().pooled_adapter_for_testing(Harness::Claude), nullptr);
    EXPECT_TRUE(sent("initialize").empty());
    // Each was taken by the connection it failed: the next one starts.
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    EXPECT_EQ(agent_text(turn(conn, 1, "hello")), "echo: hello");
    close(conn);
}

TEST_F(ConnectionTest, PostingIntoAFullCommandChannelFails) {
    ChatState c = chat();
    c.directory = dir / "gone";  // the task ends at once and never reads commands
    ChatConnection conn = start_chat_connection(context(), c, {}, false);
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    int accepted = 0;
    Result<void> last;
    for (int i = 0; i < 65; ++i) {
        last = conn.send_command(chat_command::ResumeQueue{});
        if (last.ok())
            ++accepted;
    }
    EXPECT_EQ(accepted, 64);
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error().to_string(), "Harness is unavailable or busy");
}

// Every kind of input the Outbox sends reaches the connection as the command it stands for: a
// prompt, a change to the queue, a wrapped command, an edit of a sent message. Anything else
// wrapped is not posted.
TEST_F(ConnectionTest, TheOutboxPostsEachKindOfInputAsItsCommand) {
    use("replay,slow");
    ChatState c = chat(Harness::Pi);
    Outbox outbox;
    auto events = outbox_reconnect(context(), outbox, c);
    EXPECT_TRUE(outbox.connection->running());
    auto read = [&](const std::function<bool(const ChatEvent&)>& done) {
        std::vector<ChatEvent> seen;
        const auto deadline = SteadyClock::now() + 60s;
        while (auto next = runtime().block_on(events->receive(deadline))) {
            seen.push_back(std::move(*next));
            if (done(seen.back()))
                return seen;
        }
        ADD_FAILURE() << "the awaited event never came";
        return seen;
    };
    auto send = [&](OutboxCommand command) {
        EXPECT_TRUE(outbox.send(stores(), c, std::move(command)).ok());
    };
    send(OutboxCommand{OutboxCommand::Submit{make_prompt(1, "first"), false}});
    auto started = read([](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    auto* session = find<chat_event::SessionId>(started);
    ASSERT_NE(session, nullptr);
    auto queue_holds = [](std::size_t n) {
        return [n](const ChatEvent& e) {
            auto* q = std::get_if<chat_event::QueueChanged>(&e);
            return q && q->prompts.size() == n;
        };
    };
    send(OutboxCommand{OutboxCommand::Submit{make_prompt(2, "later"), true}});
    read(queue_holds(1));
    send(OutboxCommand{OutboxCommand::EditQueue{queue_edit::Remove{2}}});
    read(queue_holds(0));
    send(OutboxCommand{OutboxCommand::Other{ChatCommand{chat_command::Stop{}}}});
    auto stopped = read(turn_ended);
    const chat_event::Run* last = nullptr;
    for (auto& e : stopped) {
        if (auto* r = std::get_if<chat_event::Run>(&e))
            last = r;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->status.outcome, PromptOutcome::Stopped) << "the wrapped stop never arrived";
    EXPECT_EQ(outbox.connection->post(OutboxCommand{OutboxCommand::Other{std::string("stop")}}),
              CommandPort::PostResult::Closed);
    send(OutboxCommand{
        OutboxCommand::Edit{session->session_id, "submitted-1", make_prompt(3, "premier")}});
    auto edited = read([](const ChatEvent& e) { return is<chat_event::EditDone>(e); });
    EXPECT_EQ(std::get<chat_event::EditDone>(edited.back()).prompt_id, 3u);
    // Reconnecting forgets what the connection before had in flight.
    ASSERT_FALSE(outbox.in_flight.empty());
    outbox_reconnect(context(), outbox, c);
    EXPECT_TRUE(outbox.in_flight.empty());
}

TEST_F(ConnectionTest, OutboxMarksCutOffDeliveriesUnconfirmedAndReconnects) {
    use("crash_mid_turn");
    ChatState c = chat(Harness::Pi);
    Outbox outbox;
    auto events = outbox_reconnect(context(), outbox, c);
    ASSERT_TRUE(
        outbox.send(stores(), c, OutboxCommand{OutboxCommand::Submit{make_prompt(1, "go"), false}})
            .ok());
    ASSERT_TRUE(
        outbox.send(stores(), c, OutboxCommand{OutboxCommand::Submit{make_prompt(2, "next"), true}})
            .ok());
    EXPECT_EQ(outbox.in_flight.size(), 2u);
    auto deadline = SteadyClock::now() + 30s;
    for (;;) {
        auto next = runtime().block_on(events->receive(deadline));
        ASSERT_TRUE(next) << "no Closed event";
        if (std::holds_alternative<chat_event::Closed>(*next))
            break;
    }
    // The connection ends its events just after it says Closed; the test's thread may run first.
    ASSERT_FALSE(runtime().block_on(events->receive(deadline))) << "the events never ended";
    EXPECT_FALSE(outbox.connection->running()) << "the connection has ended";
    outbox_mark_unconfirmed(outbox);
    EXPECT_TRUE(outbox.paused);
    EXPECT_TRUE(outbox.in_flight.empty());
    ASSERT_EQ(outbox.pending.size(), 2u);
    EXPECT_EQ(
        outbox.pending[0].status,
        PromptStatus::failed(
            "Connection lost; delivery is unconfirmed. Check native history before retrying."));
    EXPECT_EQ(outbox.pending[1].status, PromptStatus::queued());
    // The next connection keeps both, sends nothing by itself, and shows the queue paused.
    use("");
    events = outbox_reconnect(context(), outbox, c);
    const chat_event::QueueChanged* queue = nullptr;
    std::vector<ChatEvent> seen;
    for (;;) {
        auto next = runtime().block_on(
            events->receive(SteadyClock::now() + zephrin::testing::kRealThreadDeadline));
        ASSERT_TRUE(next);
        seen.push_back(std::move(*next));
        if ((queue = std::get_if<chat_event::QueueChanged>(&seen.back())))
            break;
    }
    EXPECT_TRUE(queue->paused);
    ASSERT_EQ(queue->prompts.size(), 2u);
    EXPECT_EQ(queue->prompts[0].status.kind, PromptStatus::Kind::Failed);
}

// The saves a connection makes, seen through the saver seam; some may be made to fail.
struct SaveWatch {
    std::mutex mutex;
    std::vector<Snapshot> saves;
    std::function<bool(const TranscriptSource&)> fail;
    int failures = 0;
    explicit SaveWatch(AgentContext& context) : context(context) {
        context.set_transcript_saver(
            [this](const ChatState& chat, const TranscriptSource& source) -> Result<void> {
                std::lock_guard lock(mutex);
                saves.push_back(build_snapshot(source));
                if (fail && fail(source)) {
                    ++failures;
                    return Error("disk full");
                }
                return save_transcript(this->context.stores(), chat, source);
            });
    }
    ~SaveWatch() { context.set_transcript_saver({}); }
    AgentContext& context;
    int failed() {
        std::lock_guard lock(mutex);
        return failures;
    }
};

TEST_F(ConnectionTest, AFailedSaveAtTheTurnsEndIsRetriedByTheDebouncedSave) {
    SaveWatch watch(context());
    // Saves that carry the turn's outcome fail; the ones before it succeed.
    watch.fail = [](const TranscriptSource& source) { return source.run.outcome.has_value(); };
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "hello"), false}).ok());
    int errors = 0;
    // The immediate save fails and is shown; the transcript stays unsaved, so the debounced save
    // tries again and is shown too. Then it waits for the next change.
    read_until(conn, [&](const ChatEvent& e) {
        if (auto* err = std::get_if<chat_event::Error>(&e)) {
            EXPECT_EQ(err->text, "disk full");
            // The debounced save comes half a second after the change.
            if (++errors == 1)
                testing::advance_when_parked(*test.clock, std::chrono::milliseconds(500));
        }
        return errors == 2;
    });
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(watch.failed(), 2);
    // Nothing else failed: the prompt was delivered and completed.
    EXPECT_EQ(sent("session/prompt").size(), 1u);
}

TEST_F(ConnectionTest, TheSavedConversationCarriesTheMessageRecord) {
    ChatState c = chat(Harness::Claude);
    ChatConnection conn = start_chat_connection(context(), c, {}, false);
    auto events = turn(conn, 1, "hello");
    c.session = find<chat_event::SessionId>(events)->session_id;
    auto stored = load_transcript(stores(), c);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    const Identity& id = (*stored)->identity;
    ASSERT_GE(id.messages.size(), 2u);
    EXPECT_EQ(id.messages[0].id, "submitted-1");
    EXPECT_FALSE(id.messages[0].agent);
    EXPECT_TRUE(id.messages[0].accepted);
    // The reply, known under the harness's own id and owned by the prompt's turn.
    EXPECT_TRUE(id.messages[1].agent);
    EXPECT_EQ(id.messages[1].native, id.messages[1].id);
    ASSERT_TRUE(id.messages[1].owner.has_value());
    EXPECT_EQ(id.messages[1].owner->prompt, 1u);
    // Claude keeps a copy of what was sent.
    ASSERT_EQ(id.prompts.count("submitted-1"), 1u);
    EXPECT_EQ(id.prompts.at("submitted-1").back()["text"], "hello");
    close(conn);

    // Reopened, the record is read back: the same prompt id is a resubmission of delivered
    // input, confirmed at once and not sent again.
    ChatConnection again = start_chat_connection(context(), c, {}, false);
    ASSERT_TRUE(again.send_command(chat_command::Submit{make_prompt(1, "hello"), false}).ok());
    events = read_until(again, [](const ChatEvent& e) { return is<chat_event::Sent>(e); });
    EXPECT_EQ(std::get<chat_event::Sent>(events.back()).prompt.id, 1u);
    EXPECT_EQ(sent("session/prompt").size(), 1u);
}

TEST_F(ConnectionTest, CodexGoalCommandsAreSentAsGoalsAndRememberedAsControls) {
    ChatState c = chat(Harness::Codex);
    ChatConnection conn = start_chat_connection(context(), c, {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "  /goal   ship it "), false}).ok());
    auto events = read_until(conn, turn_ended);
    auto goals = sent_at_least("_session/goal", 1);
    ASSERT_EQ(goals.size(), 1u);
    EXPECT_EQ(goals[0]["action"], "set");
    EXPECT_EQ(goals[0]["objective"], "ship it");
    EXPECT_TRUE(sent("session/prompt").empty());
    c.session = find<chat_event::SessionId>(events)->session_id;
    auto stored = load_transcript(stores(), c);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->identity.controls, std::set<std::string>{"submitted-1"});
    // Codex keeps no copy of the blocks sent.
    EXPECT_TRUE((*stored)->identity.prompts.empty());
    // Listed among the sent messages under its objective; pausing is not worth listing.
    turn(conn, 2, "/goal pause");
    EXPECT_EQ(sent_at_least("_session/goal", 2)[1]["action"], "pause");
    auto listed = load_sent_messages(stores());
    ASSERT_TRUE(listed.ok()) << listed.error().to_string();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].label, "ship it");
    EXPECT_EQ((*listed)[0].chat.session, c.session);
}

// Goal commands are Codex's own: every other harness gets the line as an ordinary prompt.
TEST_F(ConnectionTest, AGoalLineGoesToOtherHarnessesAsAnOrdinaryPrompt) {
    for (Harness h : {Harness::Claude, Harness::Pi, Harness::Orvik}) {
        SCOPED_TRACE(static_cast<int>(h));
        ChatConnection conn = start_chat_connection(context(), chat(h), {}, false);
        const std::size_t before = sent("session/prompt").size();
        EXPECT_EQ(agent_text(turn(conn, 1, "/goal ship it")), "echo: /goal ship it");
        auto prompts = sent_at_least("session/prompt", before + 1);
        ASSERT_EQ(prompts.size(), before + 1);
        EXPECT_EQ(prompts.back()["prompt"].back()["text"], "/goal ship it");
        EXPECT_TRUE(sent("_session/goal").empty());
        close(conn);
    }
}

TEST_F(ConnectionTest, AStopSavesTheConversationAtOnce) {
    use("slow");
    SaveWatch watch(context());
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "think"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    read_until(conn, turn_ended);
    std::lock_guard lock(watch.mutex);
    bool stopping = false;
    for (const Snapshot& saved : watch.saves)
        stopping |= saved.run && saved.run->phase == RunPhase::Stopping;
    EXPECT_TRUE(stopping);
}

TEST_F(ConnectionTest, AReplyConfirmsItsPromptOnlyWhenItNamesItsMessage) {
    // Each case on its own harness: a pooled adapter keeps the scenario it started with.
    struct Case {
        const char* scenario;
        Harness harness;
        bool confirmed_early;
    } cases[] = {{"slow", Harness::Claude, true}, {"slow,no_message_ids", Harness::Codex, false}};
    for (const Case& c : cases) {
        use(c.scenario);
        ChatConnection conn = start_chat_connection(context(), chat(c.harness), {}, false);
        ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "think"), false}).ok());
        // The first text of a named reply confirms delivery before the turn ends.
        auto events =
            read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
        auto more =
            read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
        bool sent_early =
            find<chat_event::Sent>(events) != nullptr || find<chat_event::Sent>(more) != nullptr;
        EXPECT_EQ(sent_early, c.confirmed_early) << c.scenario;
        ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
        events = read_until(conn, turn_ended);
        conn.close();
        read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    }
}

// An agent that names none of its messages: the text of a new prompt's reply never joins the
// previous reply, even when nothing else came between them (here the first turn failed after its
// text, so no confirmation came either).
TEST_F(ConnectionTest, ANewPromptStartsANewReplyEvenWhenTheAgentNamesNoMessages) {
    use("no_message_ids");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Codex), {}, false);
    auto reply_ids = [](const std::vector<ChatEvent>& events) {
        std::set<std::string> ids;
        for (const auto& e : events) {
            if (auto* t = std::get_if<chat_event::AgentText>(&e))
                ids.insert(t->id);
        }
        return ids;
    };
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "first [refuse]"), false}).ok());
    std::set<std::string> first = reply_ids(read_until(conn, turn_ended));
    ASSERT_EQ(first.size(), 1u);
    auto events = turn(conn, 2, "second");
    EXPECT_EQ(agent_text(events), "echo: second");
    std::set<std::string> second = reply_ids(events);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(*second.begin(), *first.begin());
    close(conn);
}

TEST_F(ConnectionTest, AReplayedHistoryIsShownUnderTheSavedIds) {
    // The adapter is shared by the chat's connections, so it replays from the start.
    use("replay");
    ChatState c = chat();
    {
        ChatConnection conn = start_chat_connection(context(), c, {}, false);
        auto events = turn(conn, 1, "one");
        c.session = find<chat_event::SessionId>(events)->session_id;
        conn.close();
        read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    }
    ChatConnection conn = start_chat_connection(context(), c, {}, false);
    auto events = turn(conn, 2, "two");
    // The replayed exchange, its user message in two pieces, matches the saved one: it is shown
    // once, under the ids the user saw.
    auto* shown = find<chat_event::Transcript>(events);
    ASSERT_NE(shown, nullptr);
    std::vector<std::string> ids;
    for (const auto& entry : shown->entries)
        ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"submitted-1", "reply-1"}));
    EXPECT_EQ(shown->entries[0].text, "one");
    EXPECT_EQ(find<chat_event::Error>(events), nullptr);
    // Dormant, then reopened: the harness's history now lacks the second exchange, so the saved
    // conversation stays as it is, with a notice.
    let_idle();
    sent_at_least("session/close", 2);
    events = turn(conn, 3, "three");
    EXPECT_EQ(sent_at_least("session/load", 2).size(), 2u);
    ASSERT_NE(find<chat_event::Error>(events), nullptr);
    EXPECT_EQ(find<chat_event::Error>(events)->text,
              "Some saved messages are missing or different in the agent's history. New messages "
              "continue from the "
              "agent's history.");
    auto stored = load_transcript(stores(), c);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    std::map<std::string, int> count;
    for (const auto& item : (*stored)->items)
        ++count[journal_item_id(item)];
    for (const char* id : {"submitted-1", "reply-1", "submitted-2", "submitted-3"})
        EXPECT_EQ(count[id], 1) << id;
    EXPECT_EQ(count["hist-u"] + count["hist-a"], 0);
    // The saved user message is known to the harness under its replayed id.
    bool recorded = false;
    for (const auto& m : (*stored)->identity.messages)
        recorded |= m.id == "submitted-1" && m.native == "hist-u" && m.accepted;
    EXPECT_TRUE(recorded);
}

TEST_F(ConnectionTest, SendingAnUnconfirmedPromptAgainReplacesItsEarlierAttempt) {
    // Unnamed replies, so nothing confirms the prompt before its refusal.
    use("no_message_ids");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Pi), {}, false);
    auto events = turn(conn, 1, "go [refuse]");
    const chat_event::QueueChanged* queue = nullptr;
    for (const auto& e : events) {
        if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
            queue = q;
    }
    ASSERT_TRUE(queue && queue->prompts.size() == 1u);
    EXPECT_EQ(queue->prompts[0].status.kind, PromptStatus::Kind::Failed);
    // Submitting the same id again is refused as already submitted ...
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "go [refuse]"), false}).ok());
    // ... but sending it on purpose retires the earlier attempt first, against the harness's own
    // history: the prompt reached it once, so the session is loaded again.
    ASSERT_TRUE(sent("session/load").empty());
    ASSERT_TRUE(conn.send_command(chat_command::Dispatch{1}).ok());
    events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Transcript>(e); });
    for (const auto& entry : std::get<chat_event::Transcript>(events.back()).entries) {
        EXPECT_NE(entry.id, "submitted-1");
    }
    auto reloads = sent("session/load");
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0]["sessionId"], sent("session/prompt")[0]["sessionId"]);
    events = read_until(conn, turn_ended);
    EXPECT_EQ(sent_at_least("session/prompt", 2).size(), 2u);
    bool again = false;
    for (const auto& e : events) {
        if (auto* en = std::get_if<chat_event::Entry>(&e))
            again |= en->entry.id == "submitted-1";
    }
    EXPECT_TRUE(again);
}

// A reload that fails after it took the agent's requests from the inbox hands them back: they
// are shown and their answers reach the adapter.
TEST_F(ConnectionTest, ARequestTakenByAFailedReloadIsStillShownAndAnswered) {
    use("load_request");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Codex), {}, false);
    std::string session = two_turns(conn);
    // The saved conversation can no longer be read, so the reload before the edit fails once the
    // harness has replayed its history.
    ASSERT_TRUE(with_conversation_store(stores(), [](sqlite::Database& db) -> Result<void> {
                    return db.exec("UPDATE chat_transcripts SET state = 'not a conversation'");
                }).ok());
    ASSERT_TRUE(
        conn.send_command(chat_command::Edit{session, "submitted-2", make_prompt(3, "deux")}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
    ASSERT_EQ(sent("session/load").size(), 1u);
    auto* request = find<chat_event::Request>(events);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->request.kind.tag, RequestKind::Tag::RunCommand);
    auto* done = find<chat_event::EditDone>(events);
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(done->ok);
    ASSERT_TRUE(conn.send_command(chat_command::AnswerRequest{request->request.id, true, {}}).ok());
    auto answers = sent_at_least("load-request-answer", 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["outcome"]["optionId"], "allow");
    close(conn);
}

TEST_F(ConnectionTest, OrvikDropsSkillDiscoveryNoiseAndConfirmsByItsFirstReply) {
    use("notices,slow");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Orvik), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "hello"), false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Sent>(e); });
    std::vector<std::string> notices;
    for (const auto& e : events) {
        if (auto* en = std::get_if<chat_event::Entry>(&e);
            en && en->entry.kind == TranscriptEntry::Kind::Notice) {
            notices.push_back(en->entry.text);
        }
    }
    EXPECT_EQ(notices, std::vector<std::string>{"Indexing done"});
    // Confirmed by the reply's first text, while the turn still runs.
    EXPECT_EQ(find<chat_event::Busy>(events)->busy, true);
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    events = read_until(conn, turn_ended);
    const chat_event::Run* last = nullptr;
    for (auto& e : events) {
        if (auto* r = std::get_if<chat_event::Run>(&e))
            last = r;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->status.outcome, PromptOutcome::Stopped);
    EXPECT_EQ(last->status.delivery, RunDelivery::Accepted);
}

// An Orvik turn's reply says how it ended. A delivered turn that failed pauses the queue: what
// waits in it waits for the user. Otherwise the queued prompt goes next.
TEST_F(ConnectionTest, OrvikTurnEndsReadTheirStopReason) {
    // Each turn waits at the gate once its reply has begun, for a prompt queued behind it.
    testing::AgentGate gate(dir / "gate");
    ASSERT_TRUE(gate.ok());
    launcher->set_gate(gate.path().string());
    struct Case {
        const char* text;
        std::optional<std::string> error;
        PromptOutcome outcome;
    };
    const Case cases[] = {
        {"all good [gate]", std::nullopt, PromptOutcome::Completed},
        {"quiet [no-stop-reason] [gate]", std::nullopt, PromptOutcome::Completed},
        {"long [stop:max_tokens] [gate]", "orvik reached its limit before completing this request",
         PromptOutcome::Failed},
        {"longer [stop:max_output_tokens] [gate]",
         "orvik reached its limit before completing this request", PromptOutcome::Failed},
        {"busy [stop:max_turn_requests] [gate]",
         "orvik reached its limit before completing this request", PromptOutcome::Failed},
        {"no [stop:refused] [gate]",
         "orvik could not complete this request\necho: no [stop:refused] [gate]",
         PromptOutcome::Failed},
    };
    for (const Case& c : cases) {
        ChatConnection conn = start_chat_connection(context(), chat(Harness::Orvik), {}, false);
        ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, c.text), false}).ok());
        auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Sent>(e); });
        ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(2, "next"), true}).ok());
        const auto keep = [&](std::vector<ChatEvent> more) {
            for (auto& e : more)
                events.push_back(std::move(e));
        };
        keep(read_until(conn, [](const ChatEvent& e) {
            auto* q = std::get_if<chat_event::QueueChanged>(&e);
            return q && !q->prompts.empty() && q->prompts.back().prompt.id == 2;
        }));
        ASSERT_TRUE(gate.open_gate());
        keep(read_until(conn, turn_ended));
        const chat_event::Run* last = nullptr;
        for (auto& e : events) {
            if (auto* r = std::get_if<chat_event::Run>(&e))
                last = r;
        }
        ASSERT_NE(last, nullptr) << c.text;
        EXPECT_EQ(last->status.outcome, c.outcome) << c.text;
        EXPECT_EQ(last->status.phase, RunPhase::Idle) << c.text;
        auto* error = find<chat_event::Error>(events);
        EXPECT_EQ(error ? std::optional<std::string>(error->text) : std::nullopt, c.error)
            << c.text;
        // The reply had begun, so the prompt was delivered either way.
        ASSERT_NE(find<chat_event::Sent>(events), nullptr) << c.text;
        // The queued prompt would go out before the connection reads its next command.
        conn.close();
        auto closing =
            read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
        bool next_went = false;
        const chat_event::QueueChanged* queue = nullptr;
        for (const auto* part : {&events, &closing})
            for (const auto& e : *part) {
                if (auto* r = std::get_if<chat_event::Run>(&e))
                    next_went |= r->status.prompt == std::optional<std::uint64_t>(2);
                if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
                    queue = q;
            }
        EXPECT_EQ(next_went, !c.error) << c.text;
        if (c.error) {
            ASSERT_NE(queue, nullptr) << c.text;
            EXPECT_TRUE(queue->paused) << c.text;
            ASSERT_EQ(queue->prompts.size(), 1u) << c.text;
            EXPECT_EQ(queue->prompts[0].prompt.id, 2u) << c.text;
            EXPECT_EQ(queue->prompts[0].status.kind, PromptStatus::Kind::Queued) << c.text;
        }
    }
}

TEST_F(ConnectionTest, OrvikSteeringRunsAsASecondTurnAfterTheFirst) {
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Orvik), {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "first [await-steer]"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::Sent>(e); });
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(2, "and then [stop:max_tokens]"), false})
            .ok());
    bool first_idle = false;
    auto events = read_until(conn, [&](const ChatEvent& e) {
        auto* b = std::get_if<chat_event::Busy>(&e);
        return b && !b->busy;
    });
    auto prompts = sent("session/prompt");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1]["_meta"], (json{{"orvik", {{"steer", true}}}}));
    // The first reply handed the turn to the steered prompt; only its reply ended the turn.
    std::vector<std::pair<std::optional<std::uint64_t>, RunPhase>> runs;
    for (auto& e : events) {
        if (auto* r = std::get_if<chat_event::Run>(&e))
            runs.emplace_back(r->status.prompt, r->status.phase);
        first_idle |= turn_ended(e) && runs.size() < 2;
    }
    EXPECT_FALSE(first_idle);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs.back(), (std::pair<std::optional<std::uint64_t>, RunPhase>{2, RunPhase::Idle}));
    bool handed_over = false;
    for (const auto& r : runs)
        handed_over |= r == std::pair<std::optional<std::uint64_t>, RunPhase>{2, RunPhase::Running};
    EXPECT_TRUE(handed_over);
    // A limit on the steered turn's own reply fails it; the harness never echoed it, so its
    // delivery stays unconfirmed.
    EXPECT_EQ(std::get<chat_event::Run>(
                  *std::find_if(events.rbegin(), events.rend(),
                                [](const ChatEvent& e) { return is<chat_event::Run>(e); }))
                  .status.outcome,
              PromptOutcome::Uncertain);
}

// Orvik steers text of at most 64 KiB; a longer input waits in the queue for a turn of its own.
TEST_F(ConnectionTest, OrvikSteersUpToSixtyFourKibibytesOfTextAndQueuesLongerInput) {
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Orvik), {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "first [await-steer]"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::Sent>(e); });
    const std::string too_long(65'537, 'x');
    const std::string longest(65'536, 'y');
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(2, too_long), false}).ok());
    read_until(conn, [](const ChatEvent& e) {
        auto* q = std::get_if<chat_event::QueueChanged>(&e);
        return q && q->prompts.size() == 1 && q->prompts[0].prompt.id == 2 &&
               q->prompts[0].status.kind == PromptStatus::Kind::Queued;
    });
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(3, longest), false}).ok());
    // The steered input ends the first turn; the queued one then runs as its own turn.
    read_until(conn, [](const ChatEvent& e) {
        auto* s = std::get_if<chat_event::Sent>(&e);
        return s && s->prompt.id == 2;
    });
    auto prompts = sent_at_least("session/prompt", 3);
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[1]["prompt"].back()["text"], longest);
    EXPECT_EQ(prompts[1]["_meta"], (json{{"orvik", {{"steer", true}}}}));
    EXPECT_EQ(prompts[2]["prompt"].back()["text"], too_long);
    EXPECT_FALSE(prompts[2].contains("_meta"));
    read_until(conn, turn_ended);
}

TEST_F(ConnectionTest, AnOrvikSteeringTheHarnessDroppedFailsUnconfirmed) {
    use("slow");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Orvik), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "first"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::Sent>(e); });
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(2, "[drop] this"), false}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) {
        auto* q = std::get_if<chat_event::QueueChanged>(&e);
        return q && q->paused && !q->prompts.empty() &&
               q->prompts[0].status.kind == PromptStatus::Kind::Failed;
    });
    const auto& queue = std::get<chat_event::QueueChanged>(events.back());
    EXPECT_EQ(queue.prompts[0].prompt.id, 2u);
    EXPECT_EQ(queue.prompts[0].status.error,
              "Delivery is unconfirmed. Review native history before retrying. "
              "orvik stopped before receiving this message. Send it again to continue.");
    // The first turn runs on.
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    events = read_until(conn, turn_ended);
}

TEST_F(ConnectionTest, AClaudeReopenKeepsSavedIdsShowsCompactedHistoryAndTheInterruptedRun) {
    use("replay");
    // Claude's own file of the session, compacted after its first exchange.
    const std::string session = "s-compacted";
    auto project = dir / "home" / ".claude" / "projects" / "-project";
    std::filesystem::create_directories(project);
    std::filesystem::copy_file(std::filesystem::path(std::getenv("ZEPHRIN_SOURCE_DIR")) /
                                   "lib/agent/history/testdata/claude_compacted.jsonl",
                               project / (session + ".jsonl"));
    std::vector<json> asked;
    context().set_claude_history_reader([&](const ChatState& c, Json request) -> Result<Json> {
        EXPECT_EQ(c.session, session);
        asked.push_back(json(request));
        return Json::parse(R"({"uuids":["u4"]})");
    });

    // What the app saved: the first exchange under its own ids, and a run that never finished.
    ChatState c = chat();
    c.session = session;
    std::vector<JournalItem> items = {journal_item::User{"submitted-1", "Fix the failing test", {}},
                                      journal_item::Text{"saved-reply", "Looking at the test."}};
    Identity identity;
    identity.messages = {Message{"submitted-1", false, std::string("u1"), true, std::nullopt},
                         Message{"saved-reply", true, std::string("msg_a1"), true, std::nullopt}};
    TranscriptSource source;
    source.items = &items;
    source.live = &identity;
    source.run = RunStatus{1, 1, RunPhase::Running, DeliveryState::Dispatched, std::nullopt};
    ASSERT_TRUE(save_transcript(stores(), c, source).ok());

    ChatConnection conn = start_chat_connection(context(), c, {}, false);
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
    auto* transcript = find<chat_event::Transcript>(events);
    ASSERT_NE(transcript, nullptr);
    std::vector<std::string> ids;
    for (const auto& entry : transcript->entries)
        ids.push_back(entry.id);
    // Saved ids stand for the harness's; the tool calls from before the compaction are back; the
    // entry Claude wrote itself is not a user message; the adapter's own replay follows.
    EXPECT_EQ(ids, (std::vector<std::string>{"submitted-1", "saved-reply", "t1", "t2", "t3", "t9",
                                             "hist-u", "hist-a"}));
    EXPECT_EQ(std::get<chat_event::Error>(events.back()).text,
              "The previous run was interrupted. Check native history before retrying; input has "
              "not been replayed.");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["operation"], "non-human-users");
    close(conn);
}

// A saved conversation at the last generation cannot count a newer one: its reopen fails and
// says so, rather than going on with saves that the stored generation would refuse.
TEST_F(ConnectionTest, AConversationAtItsLastGenerationDoesNotReopen) {
    ChatState c = chat();
    c.session = "s-last-generation";
    std::vector<JournalItem> items = {journal_item::User{"u-1", "one", {}}};
    Identity identity;
    TranscriptSource source;
    source.items = &items;
    source.live = &identity;
    source.run = RunStatus{std::numeric_limits<std::uint64_t>::max(), 1, RunPhase::Idle,
                           DeliveryState::Accepted, PromptOutcome::Completed};
    ASSERT_TRUE(save_transcript(stores(), c, source).ok());
    ChatConnection conn = start_chat_connection(context(), c, {}, false);
    auto events = read_until(conn, [](const ChatEvent& e) {
        return is<chat_event::Transcript>(e) || is<chat_event::Error>(e);
    });
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(is<chat_event::Error>(events.back()));
    EXPECT_NE(
        std::get<chat_event::Error>(events.back()).text.find("Conversation generation exhausted"),
        std::string::npos)
        << std::get<chat_event::Error>(events.back()).text;
    close(conn);
}

// Only Claude's own history is read when a chat reopens: a chat of another harness never asks
// for it, so a Claude history that cannot be read does not keep it from opening.
TEST_F(ConnectionTest, OnlyAReopenedClaudeChatReadsClaudesHistory) {
    std::vector<std::string> asked;
    context().set_claude_history_reader([&](const ChatState& c, Json) -> Result<Json> {
        asked.push_back(*c.session);
        return Error("not a Claude session");
    });
    for (Harness h : {Harness::Codex, Harness::Pi}) {
        SCOPED_TRACE(harness_display_name(h));
        ChatState state = chat(h);
        state.session = "reopened-" + std::string(harness_display_name(h));
        ChatConnection conn = start_chat_connection(context(), state, {}, false);
        auto events = read_until(conn, [](const ChatEvent& e) {
            return is<chat_event::Transcript>(e) || is<chat_event::Error>(e) ||
                   is<chat_event::Closed>(e);
        });
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(is<chat_event::Transcript>(events.back()));
        close(conn);
    }
    EXPECT_TRUE(asked.empty());
}

// A reopened Codex chat puts its model back when the harness offers it and has another one in
// force; the harness's warning that it resumed with another model goes once that model is back.
// Other harnesses keep the model the harness has.
TEST_F(ConnectionTest, AReopenedCodexChatPutsItsModelBack) {
    use("load_model");
    auto warning = [](const std::string& recorded) {
        return "This session was recorded with model `" + recorded +
               "` but is resuming with `opus`. Consider "
               "switching back to `" +
               recorded + "` as it may affect Codex performance.";
    };
    struct Case {
        Harness harness;
        std::string model;
        // Whether the model is set, and under which option id.
        std::optional<std::string> set;
        std::vector<std::string> notices;
        // The adapter's load reply: "saved" has the warnings, "other" names the model option
        // otherwise and warns of nothing, "bare" has no options at all.
        std::string session = "saved";
    } cases[] = {
        {Harness::Codex, "sonnet", "model", {warning("haiku")}},
        {Harness::Codex, "opus", std::nullopt, {warning("sonnet"), warning("haiku")}},
        {Harness::Codex, "gpt-9", std::nullopt, {warning("sonnet"), warning("haiku")}},
        {Harness::Pi, "sonnet", std::nullopt, {warning("sonnet"), warning("haiku")}},
        // The first option of the model category, whatever its id.
        {Harness::Codex, "sonnet", "codex-model", {}, "other"},
        {Harness::Codex, "sonnet", std::nullopt, {}, "bare"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        ChatState state = chat(c.harness);
        state.session = c.session + "-" + std::to_string(++n);
        state.model = c.model;
        const std::size_t before = sent("session/set_config_option").size();
        ChatConnection conn = start_chat_connection(context(), state, {}, false);
        auto events =
            read_until(conn, [](const ChatEvent& e) { return is<chat_event::Transcript>(e); });
        auto sets = sent("session/set_config_option");
        ASSERT_EQ(sets.size() - before, c.set ? 1u : 0u);
        if (c.set) {
            EXPECT_EQ(sets.back()["sessionId"], *state.session);
            EXPECT_EQ(sets.back()["configId"], *c.set);
            EXPECT_EQ(sets.back()["value"], c.model);
        }
        std::vector<std::string> shown;
        for (const auto& entry : std::get<chat_event::Transcript>(events.back()).entries)
            shown.push_back(entry.text);
        EXPECT_EQ(shown, c.notices);
        close(conn);
    }
}

// A reopened Codex chat whose recorded model the harness refuses to put back does not open: it
// says why instead of going on with another model than the conversation's.
TEST_F(ConnectionTest, AReopenedCodexChatWhoseModelCannotBePutBackSaysSo) {
    use("load_model");
    ChatState state = chat(Harness::Codex);
    state.session = "refuse-1";
    state.model = "sonnet";
    ChatConnection conn = start_chat_connection(context(), state, {}, false);
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    ASSERT_EQ(sent("session/set_config_option").size(), 1u);
    EXPECT_EQ(find<chat_event::Transcript>(events), nullptr);
    std::string errors;
    for (const auto& e : events) {
        if (auto* error = std::get_if<chat_event::Error>(&e))
            errors += error->text + "\n";
    }
    EXPECT_EQ(errors, "Codex stopped: no such model\n");
}

// A chat reopened after a restart knows only the settings its session's load reported; picking
// another model afterwards goes through the option that load named.
TEST_F(ConnectionTest, AReopenedChatSwitchesModelThroughTheOptionsItsLoadReported) {
    use("load_model");
    ChatState state = chat();
    state.session = "other-1";
    state.model = "opus";
    ChatConnection conn = start_chat_connection(context(), state, {}, false);
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::Transcript>(e); });
    ASSERT_TRUE(sent("session/set_config_option").empty());
    ASSERT_TRUE(conn.send_command(chat_command::SetModel{"sonnet"}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Model>(e); });
    const auto& model = std::get<chat_event::Model>(events.back()).model;
    ASSERT_TRUE(model->is_object()) << model->dump();
    EXPECT_EQ((*model)["id"], "sonnet");
    auto sets = sent("session/set_config_option");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["sessionId"], "other-1");
    EXPECT_EQ(sets[0]["configId"], "codex-model");
    EXPECT_EQ(sets[0]["value"], "sonnet");
    close(conn);
}

TEST_F(ConnectionTest, EditingAnEarlierMessageForksBeforeItAndSendsTheEditedText) {
    use("replay");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Pi), {}, false);
    std::string session = two_turns(conn);

    ASSERT_TRUE(
        conn.send_command(chat_command::Edit{session, "submitted-2", make_prompt(3, "deux")}).ok());
    auto events = read_until(conn, turn_ended);
    std::optional<std::size_t> forked, done, queue_after;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (is<chat_event::Forked>(events[i]) && !forked)
            forked = i;
        if (auto* d = std::get_if<chat_event::EditDone>(&events[i]); d && !done) {
            EXPECT_TRUE(d->ok);
            EXPECT_EQ(d->prompt_id, 3u);
            done = i;
        }
        if (done && !queue_after && is<chat_event::QueueChanged>(events[i]))
            queue_after = i;
    }
    ASSERT_TRUE(forked && done && queue_after);
    EXPECT_LT(*forked, *done);
    EXPECT_TRUE(std::get<chat_event::QueueChanged>(events[*queue_after]).paused);
    // The branch keeps the conversation up to the edited message, under its saved ids.
    std::vector<std::string> kept;
    for (const auto& entry : std::get<chat_event::Forked>(events[*forked]).entries)
        kept.push_back(entry.id);
    EXPECT_EQ(kept, (std::vector<std::string>{"submitted-1", "reply-1"}));
    EXPECT_EQ(agent_text(events), "echo: deux");

    auto forks = sent("session/fork");
    ASSERT_EQ(forks.size(), 1u);
    EXPECT_EQ(forks[0]["sessionId"], session);
    EXPECT_EQ(forks[0]["_meta"]["rezararez"]["air"]["fork"],
              (json{{"version", 1}, {"messageId", "reply-1"}}));
    auto loads = sent("session/load");
    ASSERT_EQ(loads.size(), 1u);
    std::string branch = loads[0]["sessionId"];
    EXPECT_NE(branch, session);
    auto prompts = sent("session/prompt");
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[2]["sessionId"], branch);

    // The chat is on the branch now: editing again forks the branch, not the first session.
    ASSERT_TRUE(
        conn.send_command(chat_command::Edit{branch, "submitted-3", make_prompt(4, "trois")}).ok());
    events = read_until(conn, turn_ended);
    EXPECT_EQ(agent_text(events), "echo: trois");
    forks = sent_at_least("session/fork", 2);
    ASSERT_EQ(forks.size(), 2u);
    EXPECT_EQ(forks[1]["sessionId"], branch);
    close(conn);
}

TEST_F(ConnectionTest, AnEditWhoseQueueCannotBeSavedKeepsTheEditedText) {
    use("replay");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Pi), {}, false);
    std::string session = two_turns(conn);
    // From now on every queue write fails.
    ASSERT_TRUE(with_chat_input_store(stores(), [](sqlite::Database& db) -> Result<void> {
                    return db.exec(
                        "CREATE TRIGGER refuse_insert BEFORE INSERT ON chat_queues BEGIN SELECT "
                        "RAISE(ABORT, 'disk full'); END;"
                        "CREATE TRIGGER refuse_update BEFORE UPDATE ON chat_queues BEGIN SELECT "
                        "RAISE(ABORT, 'disk full'); END;");
                }).ok());

    ASSERT_TRUE(
        conn.send_command(chat_command::Edit{session, "submitted-2", make_prompt(3, "deux")}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
    std::optional<std::size_t> done, forked;
    const chat_event::QueueChanged* queue = nullptr;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (auto* d = std::get_if<chat_event::EditDone>(&events[i])) {
            EXPECT_FALSE(d->ok);
            done = i;
        }
        if (is<chat_event::Forked>(events[i]))
            forked = i;
        if (auto* q = std::get_if<chat_event::QueueChanged>(&events[i]))
            queue = q;
    }
    ASSERT_TRUE(done && forked);
    EXPECT_LT(*done, *forked);
    // The old session is gone, but the edited text is not: it waits, failed, in a paused queue.
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->paused);
    ASSERT_EQ(queue->prompts.size(), 1u);
    EXPECT_EQ(queue->prompts[0].prompt.text, "deux");
    EXPECT_EQ(queue->prompts[0].status.kind, PromptStatus::Kind::Failed);
    EXPECT_EQ(sent("session/prompt").size(), 2u);
    close(conn);
}

TEST_F(ConnectionTest, EditsThatCannotForkChangeNothing) {
    use("replay,fork_empty");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Pi), {}, false);
    std::string session = two_turns(conn);
    struct Case {
        std::string session;
        std::string error;
    } cases[] = {
        {"an older session", "The conversation changed"},
        {session, "The harness did not fork the conversation"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            conn.send_command(chat_command::Edit{c.session, "submitted-2", make_prompt(3, "deux")})
                .ok());
        auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Error>(e); });
        auto* done = find<chat_event::EditDone>(events);
        ASSERT_NE(done, nullptr);
        EXPECT_FALSE(done->ok);
        EXPECT_EQ(std::get<chat_event::Error>(events.back()).text, c.error);
    }
    EXPECT_TRUE(sent("session/load").empty());
    EXPECT_EQ(sent("session/prompt").size(), 2u);
    close(conn);
}

TEST(IdleTimeout, ReadsTheEnvironment) {
    struct Case {
        const char* value;
        std::int64_t ms;
    } cases[] = {{"1500", 1500},
                 {"+1500", 1500},
                 {" 1500", 600000},
                 {"-5", 600000},
                 {"1e3", 600000},
                 {"", 600000},
                 {"18446744073709551616", 600000},
                 {"0", 0}};
    for (const Case& c : cases) {
        zephrin::testing::ScopedEnv env("ZEPHRIN_CHAT_IDLE_MS", c.value);
        EXPECT_EQ(chat_idle_timeout().count(), c.ms) << c.value;
    }
    zephrin::testing::ScopedEnv unset("ZEPHRIN_CHAT_IDLE_MS", std::nullopt);
    EXPECT_EQ(chat_idle_timeout().count(), 600000);
}

// A prompt's images go out before its text, each as a block of its own whose data is the whole
// file in base64, padded to a multiple of four characters.
TEST_F(ConnectionTest, APromptsImagesGoOutBeforeItsTextInBase64) {
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    Prompt prompt = make_prompt(1, "what is this?");
    // One, two and three bytes: the encoding's three endings, and bytes with the high bit set.
    prompt.images.push_back(ImageAttachment::from_bytes("image/png", "\xff"));
    prompt.images.push_back(ImageAttachment::from_bytes("image/jpeg", std::string("\x00\xfe", 2)));
    prompt.images.push_back(ImageAttachment::from_bytes("image/png", "Man"));
    ASSERT_TRUE(conn.send_command(chat_command::Submit{prompt, false}).ok());
    read_until(conn, turn_ended);
    auto prompts = sent_at_least("session/prompt", 1);
    ASSERT_EQ(prompts.size(), 1u);
    const json& blocks = prompts[0]["prompt"];
    ASSERT_EQ(blocks.size(), 4u) << blocks.dump();
    const std::pair<const char*, const char*> images[] = {
        {"image/png", "/w=="}, {"image/jpeg", "AP4="}, {"image/png", "TWFu"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i]["type"], "image");
        EXPECT_EQ(blocks[i]["mimeType"], images[i].first);
        EXPECT_EQ(blocks[i]["data"], images[i].second);
    }
    EXPECT_EQ(blocks[3]["type"], "text");
    EXPECT_EQ(blocks[3]["text"], "what is this?");
}

// A stop pauses the queue, but a message the user then sends at once goes out, and once it is
// on its way with nothing else waiting the queue runs again: input queued later goes by itself.
TEST_F(ConnectionTest, AMessageSentAfterAStopLetsTheQueueRunAgain) {
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "think [slow]"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    read_until(conn, turn_ended);
    auto events = turn(conn, 2, "now");
    const chat_event::QueueChanged* queue = nullptr;
    for (const auto& e : events) {
        if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
            queue = q;
    }
    ASSERT_NE(queue, nullptr);
    ASSERT_FALSE(queue->paused);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(3, "next"), true}).ok());
    events = read_until(conn, turn_ended);
    EXPECT_EQ(agent_text(events), "echo: next");
}

// A message the user sends at once while others wait in a paused queue goes out alone: the queue
// stays paused, and what waited in it still waits for the user.
TEST_F(ConnectionTest, AMessageSentPastAPausedQueueLeavesTheQueueWaiting) {
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "think [slow]"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    read_until(conn, turn_ended);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(2, "later"), true}).ok());
    auto events = turn(conn, 3, "now");
    EXPECT_EQ(agent_text(events), "echo: now");
    const chat_event::QueueChanged* queue = nullptr;
    for (const auto& e : events) {
        if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
            queue = q;
    }
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->paused);
    ASSERT_EQ(queue->prompts.size(), 1u);
    EXPECT_EQ(queue->prompts[0].prompt.id, 2u);
    EXPECT_EQ(queue->prompts[0].status.kind, PromptStatus::Kind::Queued);
}

// Sending again, from a new connection, a message whose delivery was never confirmed takes only
// that attempt out of the conversation: the turns before it stay.
TEST_F(ConnectionTest, ResendingAnUnconfirmedMessageAfterAReconnectKeepsTheTurnsBeforeIt) {
    // Unnamed replies, so nothing confirms the second prompt before its refusal.
    use("no_message_ids");
    ChatState saved_chat = chat(Harness::Pi);
    std::vector<PendingPrompt> left;
    {
        ChatConnection conn = start_chat_connection(context(), saved_chat, {}, false);
        auto events = turn(conn, 1, "one");
        ASSERT_NE(find<chat_event::SessionId>(events), nullptr);
        saved_chat.session = find<chat_event::SessionId>(events)->session_id;
        for (const auto& e : turn(conn, 2, "go [refuse]")) {
            if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
                left = q->prompts;
        }
        close(conn);
    }
    ASSERT_EQ(left.size(), 1u);
    ChatConnection conn = start_chat_connection(context(), saved_chat, left, false);
    ASSERT_TRUE(conn.send_command(chat_command::Dispatch{2}).ok());
    // The corrected conversation is shown before the new attempt's own message.
    auto events = read_until(conn, [](const ChatEvent& e) {
        auto* en = std::get_if<chat_event::Entry>(&e);
        return en && en->entry.id == "submitted-2";
    });
    const chat_event::Transcript* corrected = nullptr;
    for (const auto& e : events) {
        if (auto* t = std::get_if<chat_event::Transcript>(&e))
            corrected = t;
    }
    ASSERT_NE(corrected, nullptr);
    std::vector<std::string> users;
    std::string agent;
    for (const auto& entry : corrected->entries) {
        if (entry.kind == TranscriptEntry::Kind::User)
            users.push_back(entry.id);
        else
            agent += entry.text;
    }
    EXPECT_EQ(users, std::vector<std::string>{"submitted-1"});
    EXPECT_NE(agent.find("echo: one"), std::string::npos) << agent;
    read_until(conn, turn_ended);
}

// A message steered into a turn and taken by the harness is confirmed on its own: it does not
// confirm the turn's prompt. When that turn then fails before a named word of its reply, its
// prompt's delivery is still unconfirmed, and it waits Failed in the queue for the user.
TEST_F(ConnectionTest, ASteeredMessageTakenDuringATurnDoesNotConfirmTheTurnsPrompt) {
    // Unnamed replies, so nothing of the reply confirms the turn's prompt.
    use("no_message_ids");
    testing::AgentGate gate(dir / "gate");
    ASSERT_TRUE(gate.ok());
    launcher->set_gate(gate.path().string());
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    ASSERT_TRUE(
        conn.send_command(chat_command::Submit{make_prompt(1, "first [gate] [refuse]"), false})
            .ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(2, "also this"), false}).ok());
    read_until(conn, [](const ChatEvent& e) {
        auto* s = std::get_if<chat_event::Sent>(&e);
        return s && s->prompt.id == 2;
    });
    // Only now does the turn fail.
    ASSERT_TRUE(gate.open_gate());
    auto events = read_until(conn, turn_ended);
    const chat_event::Run* run = nullptr;
    const chat_event::QueueChanged* queue = nullptr;
    for (const auto& e : events) {
        if (auto* r = std::get_if<chat_event::Run>(&e))
            run = r;
        if (auto* q = std::get_if<chat_event::QueueChanged>(&e))
            queue = q;
    }
    ASSERT_TRUE(run && queue);
    EXPECT_EQ(run->status.outcome, PromptOutcome::Uncertain);
    EXPECT_TRUE(queue->paused);
    ASSERT_EQ(queue->prompts.size(), 1u);
    EXPECT_EQ(queue->prompts[0].prompt.id, 1u);
    EXPECT_EQ(queue->prompts[0].status.kind, PromptStatus::Kind::Failed);
    EXPECT_EQ(queue->prompts[0].status.error.rfind("Delivery is unconfirmed.", 0), 0u)
        << queue->prompts[0].status.error;
}

// A chat whose only message left is a failed one waits for nothing once its queue is resumed: it
// is idle, and lets its session go like any idle chat.
TEST_F(ConnectionTest, AChatLeftWithOnlyAFailedMessageSleepsWhenIdle) {
    // Unnamed replies, so the refused prompt stays, failed, in the queue.
    use("no_message_ids");
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Pi), {}, false);
    turn(conn, 1, "go [refuse]");
    ASSERT_TRUE(conn.send_command(chat_command::ResumeQueue{}).ok());
    auto events = read_until(conn, [](const ChatEvent& e) {
        auto* q = std::get_if<chat_event::QueueChanged>(&e);
        return q && !q->paused;
    });
    const auto& queue = std::get<chat_event::QueueChanged>(events.back());
    ASSERT_EQ(queue.prompts.size(), 1u);
    ASSERT_EQ(queue.prompts[0].status.kind, PromptStatus::Kind::Failed);
    let_idle();
    EXPECT_EQ(sent_at_least("session/close", 1).size(), 1u);
}

// An idle chat's time to sleep starts again with every command it is given, except a request to
// refresh its model list: the chat view makes those on its own, not the user.
TEST_F(ConnectionTest, EveryCommandButAModelRefreshRestartsTheIdleTime) {
    std::atomic<int> discoveries{0};
    context().set_model_discovery([&](Harness, const std::filesystem::path&) -> Result<json> {
        ++discoveries;
        return json::array();
    });
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    turn(conn, 1, "one");
    const auto idle = context().chat_idle();
    ASSERT_TRUE(test.clock->await_waiter(test.clock->now() + idle, 60s))
        << "the idle chat waits for its time to sleep";
    test.clock->advance(idle / 2);
    auto reply = Channel<Result<std::vector<ChatState>>>::make(1);
    ASSERT_TRUE(conn.send_command(chat_command::ListSessions{reply}).ok());
    ASSERT_TRUE(runtime().block_on(reply->receive(SteadyClock::now() + 60s)));
    ASSERT_TRUE(test.clock->await_waiter(test.clock->now() + idle, 60s))
        << "the session list started the idle time again";
    test.clock->advance(idle - 1s);
    const int before = discoveries.load();
    ASSERT_TRUE(conn.send_command(chat_command::RefreshModels{}).ok());
    ASSERT_TRUE(zephrin::testing::wait_until([&] { return discoveries.load() > before; }))
        << "the refresh ran";
    EXPECT_TRUE(sent("session/close").empty());
    // The chat sleeps when the session list said, the refresh notwithstanding.
    test.clock->advance(1s);
    EXPECT_EQ(sent_at_least("session/close", 1).size(), 1u);
    close(conn);
}

// Orvik answers nothing else while one of its prompts awaits its reply: a request for the
// folder's sessions made during such a turn is asked only once the turn has ended.
TEST_F(ConnectionTest, AnOrvikSessionListWaitsForTheTurnInFlight) {
    ChatConnection conn = start_chat_connection(context(), chat(Harness::Orvik), {}, false);
    ASSERT_TRUE(conn.send_command(chat_command::Submit{make_prompt(1, "go [slow]"), false}).ok());
    read_until(conn, [](const ChatEvent& e) { return is<chat_event::AgentText>(e); });
    auto reply = Channel<Result<std::vector<ChatState>>>::make(1);
    ASSERT_TRUE(conn.send_command(chat_command::ListSessions{reply}).ok());
    ASSERT_TRUE(conn.send_command(chat_command::Stop{}).ok());
    read_until(conn, turn_ended);
    auto got = runtime().block_on(reply->receive(SteadyClock::now() + 60s));
    ASSERT_TRUE(got && got->ok());
    std::vector<std::string> order;
    for (const json& m : testing::read_journal(journal)) {
        if (m["method"] == "session/cancel" || m["method"] == "session/list")
            order.push_back(m["method"]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"session/cancel", "session/list"}));
    close(conn);
}

// A harness that answers for a new session without naming it leaves the chat unable to start,
// and the chat says why.
TEST_F(ConnectionTest, ANewSessionReplyWithoutAnIdFailsTheStart) {
    use("new_no_id");
    ChatConnection conn = start_chat_connection(context(), chat(), {}, false);
    auto events = read_until(conn, [](const ChatEvent& e) { return is<chat_event::Closed>(e); });
    auto* error = find<chat_event::Error>(events);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, "The harness returned no session id");
}

}  // namespace
}  // namespace zephrin::agent
