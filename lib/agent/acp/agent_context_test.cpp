#include "agent/acp/agent_context.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <future>

#include "agent/pool/adapter_pool.h"
#include "agent/test_support/fake_tools.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// A chat's first adapter is installed from npm on the context's blocking threads; ending the
// context (the application quitting) ends that install at once and leaves no npm behind.
TEST(AgentContextTest, EndingTheContextEndsAChatsAdapterInstallAndItsNpm) {
    TempDir root{"context-install"};
    ScopedEnv state{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    ScopedEnv path{"PATH", (root / "bin").string()};
    agent::testing::write_fake_npm(root / "bin");
    agent::testing::write_script(root / "bin/node", "#!/bin/sh\nexit 0\n");
    const auto started = root / "npm-started";
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    ScopedEnv hold{"FAKE_NPM_HOLD", started.string()};

    auto context = std::make_unique<AgentContext>();
    auto runtime = context->runtime();
    ASSERT_TRUE(runtime.ok());
    auto taken = std::make_shared<std::promise<Result<std::shared_ptr<AdapterHandle>>>>();
    auto outcome = taken->get_future();
    (*runtime)->spawn([](AdapterPool& pool, auto taken) -> asio::awaitable<void> {
        taken->set_value(co_await pool.take_adapter(Harness::Codex, std::nullopt));
    }(context->pool(), taken));
    const pid_t npm = agent::testing::read_announced_pid(started);
    ASSERT_GT(npm, 0);

    context.reset();
    auto adapter = outcome.get();
    EXPECT_FALSE(adapter.ok());
    errno = 0;
    EXPECT_EQ(::kill(npm, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "npm was killed and reaped";
    for (auto& e : std::filesystem::directory_iterator(root / "state/adapters"))
        ADD_FAILURE() << "left behind: " << e.path();
}

// A conversation has one attached writer at a time: a second tab is refused while the first is
// attached. Once the first let go (its tab closed, its task still winding down) a new tab takes
// the conversation over, and the old writer learns it was superseded, so that its last saves do
// not overwrite the new tab's.
TEST(AgentContextTest, AConversationHasOneAttachedWriterAtATime) {
    OpenConversations open;
    std::shared_ptr<ConversationWriter> first = open.open("r1", "s1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(open.open("r1", "s1"), nullptr) << "open in another tab";
    EXPECT_NE(open.open("r2", std::nullopt), nullptr) << "another conversation";

    first->attached.store(false);
    std::shared_ptr<ConversationWriter> second = open.open("r1", "s1");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->superseded.load());
    EXPECT_FALSE(second->superseded.load());
    EXPECT_EQ(open.open("r1", "s1"), nullptr) << "the new tab holds it now";

    // A writer nobody holds any more leaves the conversation free.
    second.reset();
    EXPECT_NE(open.open("r1", "s1"), nullptr);
}

// A write to an adapter that has gone must fail and be reported rather than end the process, so
// a context ignores SIGPIPE; a handler the process installed itself is left in place.
TEST(AgentContextTest, BrokenPipesAreIgnoredUnlessTheProcessHandlesThem) {
    TempDir root{"context-sigpipe"};
    ScopedEnv state{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &saved), 0);
    auto handler_after_a_context = [] {
        AgentContext context;
        struct sigaction now {};
        ::sigaction(SIGPIPE, nullptr, &now);
        return now.sa_handler;
    };
    ::signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(handler_after_a_context(), SIG_IGN);
    auto own = +[](int) {};
    ::signal(SIGPIPE, own);
    EXPECT_EQ(handler_after_a_context(), own);
    ::sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
}  // namespace zephrin::agent
