/*
 * Checks the state folder lookup for four settings of its two variables, each block fixing both so
 * that the surrounding environment has no say.
 */
#include "agent/state_dir.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;

TEST(StateDir, EnvironmentDecides) {
    {
        ScopedEnv state("ZEPHRIN_STATE_DIR", "rel/state"), home("HOME", std::nullopt);
        EXPECT_EQ(agent_state_dir()->string(), "rel/state");
    }
    {
        // An empty value still counts as set, so HOME must not be used even though it is there.
        ScopedEnv state("ZEPHRIN_STATE_DIR", ""), home("HOME", "/Users/a");
        EXPECT_EQ(agent_state_dir()->string(), "");
    }
    {
        ScopedEnv state("ZEPHRIN_STATE_DIR", std::nullopt), home("HOME", "/Users/a");
        EXPECT_EQ(agent_state_dir()->string(), "/Users/a/.zephrin");
    }
    {
        ScopedEnv state("ZEPHRIN_STATE_DIR", std::nullopt), home("HOME", std::nullopt);
        auto dir = agent_state_dir();
        ASSERT_FALSE(dir.ok());
        EXPECT_EQ(dir.error().to_string(), "Home directory is unavailable");
    }
}

}  // namespace
}  // namespace zephrin::agent
