#include "agent/limits/limits_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/user_notice.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::read_file;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

Usage usage_with_plan(std::string plan) {
    Usage usage;
    usage.plan = std::move(plan);
    usage.limits.push_back({{LimitWindowKind::Session}, std::nullopt, 10, std::nullopt});
    return usage;
}

TEST(SaveLimits, ReplacesOneEntryAndKeepsTheOthers) {
    TempDir dir("limits");
    LimitsWriter writer;
    ASSERT_TRUE(writer.save_limits_in(dir.path(), Harness::Claude, usage_with_plan("max")));
    ASSERT_TRUE(writer.save_limits_in(dir.path(), Harness::Codex, usage_with_plan("plus")));
    ASSERT_TRUE(writer.save_limits_in(dir.path(), Harness::Codex, usage_with_plan("pro")));
    auto limits = parse_limits_file(read_file(dir.path() / "limits.json"));
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->size(), 2u);
    EXPECT_EQ(limits->at(Harness::Claude), usage_with_plan("max"));
    EXPECT_EQ(limits->at(Harness::Codex).plan, "pro");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "limits.partial"));
}

TEST(SaveLimits, AnUnreadableOrMissingFileIsReplacedByTheNewEntry) {
    for (const char* before : {"", "{not json", R"({"Gemini":{}})"}) {
        TempDir dir("limits");
        std::filesystem::create_directories(dir.path() / "state");
        if (*before)
            std::ofstream(dir.path() / "state/limits.json") << before;
        LimitsWriter writer;
        ASSERT_TRUE(
            writer.save_limits_in(dir.path() / "state", Harness::Codex, usage_with_plan("p")));
        auto limits = parse_limits_file(read_file(dir.path() / "state/limits.json"));
        ASSERT_TRUE(limits) << before;
        EXPECT_EQ(limits->size(), 1u) << before;
    }
}

// The meters go blank when the saved limits cannot be read: the user is told why, once.
TEST(SaveLimits, AnUnreadableFileIsToldToTheUserOnce) {
    user_notice::testing::reset();
    TempDir dir("limits");
    EXPECT_TRUE(read_limits_in(dir.path()).empty());
    EXPECT_TRUE(user_notice::take().empty());  // missing: nothing to say
    std::ofstream(dir.path() / "limits.json") << R"({"Gemini":{}})";
    EXPECT_TRUE(read_limits_in(dir.path()).empty());
    EXPECT_TRUE(read_limits_in(dir.path()).empty());
    auto notices = user_notice::take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with(kLimitsUnreadable)) << notices[0];
    EXPECT_NE(notices[0].find("Gemini"), std::string::npos) << notices[0];
}

TEST(SaveLimits, GoesToTheStateFolder) {
    TempDir dir("limits");
    ScopedEnv state("ZEPHRIN_STATE_DIR", (dir.path() / "new-state").string());
    LimitsWriter writer;
    ASSERT_TRUE(writer.save_limits(Harness::Claude, usage_with_plan("max")));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "new-state/limits.json"));
}

// Two reads finishing together must not lose either entry through the shared temporary name.
TEST(SaveLimits, ConcurrentSavesKeepBothEntries) {
    TempDir dir("limits");
    LimitsWriter writer;
    for (int round = 0; round < 20; ++round) {
        std::filesystem::remove(dir.path() / "limits.json");
        std::vector<std::thread> threads;
        bool saved_a = false;
        bool saved_b = false;
        threads.emplace_back([&] {
            saved_a = bool(writer.save_limits_in(dir.path(), Harness::Codex, usage_with_plan("a")));
        });
        threads.emplace_back([&] {
            saved_b =
                bool(writer.save_limits_in(dir.path(), Harness::Claude, usage_with_plan("b")));
        });
        for (auto& t : threads)
            t.join();
        EXPECT_TRUE(saved_a && saved_b);
        auto limits = parse_limits_file(read_file(dir.path() / "limits.json"));
        ASSERT_TRUE(limits);
        EXPECT_EQ(limits->size(), 2u) << "round " << round;
    }
}

}  // namespace
}  // namespace zephrin::agent
