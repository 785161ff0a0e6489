#include "rate_limits/rate_limit_launch.h"

#include <gtest/gtest.h>

#include "agent/limits/limits_file.h"

namespace zephrin::rate_limits {
namespace {

// Only Claude's saved snapshot comes back at launch; a file without one, or unreadable, gives none.
TEST(UsageLaunch, SavedClaudeUsage) {
    agent::Usage claude;
    claude.plan = "max";
    claude.limits.push_back({{agent::LimitWindowKind::Session, 0}, std::nullopt, 42.f, 1700000000});
    agent::Usage codex;
    codex.plan = "pro";
    const std::string both = agent::encode_limits_file(
        {{agent::Harness::Codex, codex}, {agent::Harness::Claude, claude}});
    EXPECT_EQ(saved_claude_usage(both), claude);
    EXPECT_EQ(saved_claude_usage(agent::encode_limits_file({{agent::Harness::Codex, codex}})),
              std::nullopt);
    EXPECT_EQ(saved_claude_usage("not json"), std::nullopt);
    EXPECT_EQ(saved_claude_usage(""), std::nullopt);
}

}  // namespace
}  // namespace zephrin::rate_limits
