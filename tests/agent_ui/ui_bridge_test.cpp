// A chat connection's events reach the application's main thread through the UI thread poster.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "agent/acp/chat_bridge.h"
#include "agent/runtime/channel.h"
#include "agent/runtime/runtime.h"
#include "agent_glue/event_relay.h"
#include "agent_glue/ui_thread_poster.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "gui/app/app.h"
#include "gui/test/test_app_context.h"
#include "test_support/test_agent.h"

namespace zephrin::agent_glue {
namespace {

using namespace std::chrono_literals;

TEST(UiBridgeTest, AConnectionsEventsReachTheMainThreadInOrder) {
    zephrin::testing::TempDir dir{"agent-ui-bridge"};
    zephrin::testing::ScopedEnv state{"ZEPHRIN_STATE_DIR", (dir / "state").string()};
    std::filesystem::path work = dir / "project";
    std::filesystem::create_directories(work);
    auto launcher =
        std::make_shared<agent::testing::TestAgentLauncher>("", (dir / "journal.jsonl").string());
    agent::testing::TestContext test{launcher};
    gui::TestAppContext cx;
    auto poster = std::make_shared<UiThreadPoster>(cx.app().dispatcher());

    agent::ChatState chat = agent::ChatState::create(work);
    chat.harness = agent::Harness::Claude;
    std::vector<agent::ChatEvent> seen;
    bool off_main = false;
    agent::ChatBridge bridge(*test.context,
                             agent::start_chat_connection(*test.context, chat, {}, false), poster,
                             [&](agent::ChatEvent e) {
                                 off_main |= !cx.dispatcher().is_main_thread();
                                 seen.push_back(std::move(e));
                             });
    agent::Prompt p;
    p.id = 1;
    p.text = "hello";
    p.model = "default";
    ASSERT_TRUE(bridge.send_command(agent::chat_command::Submit{p, false}).ok());

    auto turn_ended = [&] {
        for (const auto& e : seen) {
            if (auto* b = std::get_if<agent::chat_event::Busy>(&e); b && !b->busy)
                return true;
        }
        return false;
    };
    // The agent is a real process: its replies arrive on the agent layer's threads, whenever
    // they come, and the main loop runs what they posted.
    ASSERT_TRUE(zephrin::testing::wait_until(turn_ended, [&] { cx.run_until_parked(); }));
    EXPECT_FALSE(off_main);
    std::string text;
    for (const auto& e : seen) {
        if (auto* t = std::get_if<agent::chat_event::AgentText>(&e))
            text += t->text;
    }
    EXPECT_EQ(text, "echo: hello");
}

// A relay dropped while its stream is open and quiet ends its task on the agent runtime at once:
// nothing else would ever wake it, and the agent layer waits for every task before it goes.
TEST(UiBridgeTest, ADroppedRelayEndsItsTaskWhileItsStreamStaysOpen) {
    zephrin::testing::TempDir dir{"agent-ui-relay"};
    zephrin::testing::ScopedEnv state{"ZEPHRIN_STATE_DIR", (dir / "state").string()};
    auto launcher =
        std::make_shared<agent::testing::TestAgentLauncher>("", (dir / "journal.jsonl").string());
    agent::testing::TestContext test{launcher};
    gui::TestAppContext cx;
    auto poster = std::make_shared<UiThreadPoster>(cx.app().dispatcher());
    Result<agent::AgentRuntime*> runtime = test.context->runtime();
    ASSERT_TRUE(runtime.ok());

    auto events = agent::Channel<agent::ChatEvent>::make();
    events->try_send_value(agent::chat_event::SessionId{"first"});
    auto [relay, receiver] = EventRelay::start(*test.context, events, poster);
    std::optional<agent::ChatEvent> seen;
    ASSERT_TRUE(zephrin::testing::wait_until([&] { return seen.has_value(); },
                                             [&] {
                                                 cx.run_until_parked();
                                                 seen = receiver.try_recv();
                                             }))
        << "the first event never arrived";
    EXPECT_TRUE(std::holds_alternative<agent::chat_event::SessionId>(*seen));

    relay.reset();
    EXPECT_TRUE((*runtime)->drain(std::chrono::seconds(30)))
        << "the relay's task still waits on a stream nobody closes";
    EXPECT_FALSE(events->closed()) << "the connection's stream is its own to close";
    poster->close();
}

}  // namespace
}  // namespace zephrin::agent_glue
