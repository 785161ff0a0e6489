/*
 * Saves, corrupts and reads real limits files in temporary folders, and checks most results by
 * parsing what is on disk, so the writing and reading halves are tested together. The umask, the
 * rename hook, the environment variable and the posted notices are shared by the whole process, so
 * a test that touches one of them restores or resets it.
 */
#include "agent/limits/limits_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/user_notice.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::read_file;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// The plan name tells entries apart. The one limit gives the nested array something to carry, and
// 10 is exact as a float, so `==` still holds after a trip through the file.
Usage usage_with_plan(std::string plan) {
    Usage usage;
    usage.plan = std::move(plan);
    usage.limits.push_back({{LimitWindowKind::Session}, std::nullopt, 10, std::nullopt});
    return usage;
}

// Directory order is unspecified, so the result can be compared directly only where a single name
// is expected.
std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(SaveLimits, ReplacesOneEntryAndKeepsTheOthers) {
    TempDir dir("limits");
    LimitsWriter writer;
    // Claude is saved first and must survive two Codex saves: the second call adds an entry and
    // the third replaces "plus" with "pro", which leaves two entries.
    ASSERT_TRUE(writer.save_limits_in(dir.path(), Harness::Claude, usage_with_plan("max")));
    ASSERT_TRUE(writer.save_limits_in(dir.path(), Harness::Codex, usage_with_plan("plus")));
    ASSERT_TRUE(writer.save_limits_in(dir.path(), Harness::Codex, usage_with_plan("pro")));
    auto limits = parse_limits_file(read_file(dir.path() / "limits.json"));
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->size(), 2u);
    EXPECT_EQ(limits->at(Harness::Claude), usage_with_plan("max"));
    EXPECT_EQ(limits->at(Harness::Codex).plan, "pro");
    EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"limits.json"});
}

// The file tells the account's plan and usage: only its owner reads it, whatever the umask.
TEST(SaveLimits, TheFileIsTheOwnersAlone) {
    TempDir dir("limits");
    // Under 022 a file created with the usual 0666 would end up as 0644, so finding 0600 shows
    // that the mode was asked for.
    const mode_t umask_before = ::umask(022);
    LimitsWriter writer;
    // Held in a variable because a failing ASSERT returns from the test at once, which would leave
    // the changed umask in place for the whole process.
    const bool saved =
        bool(writer.save_limits_in(dir.path(), Harness::Claude, usage_with_plan("max")));
    ::umask(umask_before);
    ASSERT_TRUE(saved);
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "limits.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A save that cannot finish leaves the old file as it was and nothing beside it.
TEST(SaveLimits, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    TempDir dir("limits");
    LimitsWriter writer;
    ASSERT_TRUE(writer.save_limits_in(dir.path(), Harness::Claude, usage_with_plan("max")));
    const std::string before = read_file(dir.path() / "limits.json");
    // Fails the way rename(2) does, with -1 and errno set, so the save breaks where the new
    // content would take the old file's place.
    zephrin::testing::set_rename_for_testing([](const char*, const char*) {
        errno = EIO;
        return -1;
    });
    auto saved = writer.save_limits_in(dir.path(), Harness::Codex, usage_with_plan("plus"));
    zephrin::testing::set_rename_for_testing(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_file(dir.path() / "limits.json"), before);
    EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"limits.json"});
}

TEST(SaveLimits, AnUnreadableOrMissingFileIsReplacedByTheNewEntry) {
    // An empty `before` means no file at all; the others are broken JSON and well-formed JSON with
    // a harness name the parser refuses. Each save therefore starts from an empty map and leaves
    // exactly one entry.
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
    // Both reads failed for the same reason, yet only one notice may come out.
    auto notices = user_notice::take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with(kLimitsUnreadable)) << notices[0];
    EXPECT_NE(notices[0].find("Gemini"), std::string::npos) << notices[0];
}

TEST(SaveLimits, GoesToTheStateFolder) {
    TempDir dir("limits");
    // The folder does not exist yet, so the save has to create it as well as find it.
    ScopedEnv state("ZEPHRIN_STATE_DIR", (dir.path() / "new-state").string());
    LimitsWriter writer;
    ASSERT_TRUE(writer.save_limits(Harness::Claude, usage_with_plan("max")));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "new-state/limits.json"));
}

// Two reads finishing together must not lose either entry through the shared temporary file.
TEST(SaveLimits, ConcurrentSavesKeepBothEntries) {
    TempDir dir("limits");
    LimitsWriter writer;
    for (int round = 0; round < 20; ++round) {
        // Without this, an entry left by the round before could stand in for one lost in this
        // round.
        std::filesystem::remove(dir.path() / "limits.json");
        std::vector<std::thread> threads;
        // Each thread writes its own flag, and both are read only after the joins, so they need no
        // lock.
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
