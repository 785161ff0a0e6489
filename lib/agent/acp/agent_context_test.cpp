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

}  // namespace
}  // namespace zephrin::agent
