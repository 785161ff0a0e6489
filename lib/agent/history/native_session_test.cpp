/*
 * Checks the search for a harness's session file against folder trees built in a temporary home.
 * Homes points the environment at that folder, touch creates files with chosen modification times,
 * and error_of turns either outcome into one string. The tests cover the refusals in the order
 * they are made, then the choice of the newest match, and last orvik's two layouts.
 */
#include "agent/history/native_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

void touch(const std::filesystem::path& path, std::int64_t seconds, long nanos = 0) {
    write_file(path, "{}\n");
    // Set after the write, which would itself move the modification time. The first element is the
    // access time, the second the modification time that the search compares.
    struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

ChatState chat_of(Harness harness, std::optional<std::string> session) {
    ChatState chat = ChatState::create("/tmp");
    chat.harness = harness;
    chat.session = std::move(session);
    return chat;
}

// home must stay the first member: home_env reads its path while being built, and members are
// destroyed in reverse order, so the folder goes last.
struct Homes {
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv codex{"CODEX_HOME", std::nullopt};
    ScopedEnv claude{"CLAUDE_CONFIG_DIR", std::nullopt};
    ScopedEnv pi{"PI_CODING_AGENT_DIR", std::nullopt};
};

std::string error_of(const ChatState& chat) {
    auto found = native_session_path(chat);
    // The prefix keeps a path apart from an error text, so one string comparison covers both
    // outcomes.
    return found.ok() ? "found " + found->string() : found.error().to_string();
}

TEST(NativeSessionPath, RefusesWhatCannotNameAFile) {
    Homes homes;
    EXPECT_EQ(error_of(chat_of(Harness::Pi, std::nullopt)), "This chat has not started yet");
    // The empty string is a session that is set, so it gets past the first check and is refused by
    // the id check.
    for (const char* id : {"", "a.b", "../x", "a/b", "a b", "caf\xc3\xa9"}) {
        EXPECT_EQ(error_of(chat_of(Harness::Codex, std::string(id))), "Invalid session id") << id;
    }
    EXPECT_TRUE(is_plain_session_id("Az09-_"));
    EXPECT_EQ(error_of(chat_of(Harness::Claude, "abc")), "Chat transcript is unavailable");
    ScopedEnv no_home("HOME", std::nullopt);
    ScopedEnv codex_home("CODEX_HOME", homes.home.path().string());
    // CODEX_HOME is set here and Codex must still fail, so a missing HOME decides for every
    // harness.
    for (Harness h : kAllHarnesses)
        EXPECT_EQ(error_of(chat_of(h, "abc")), "The harness's sessions are unavailable");
}

TEST(NativeSessionPath, FindsTheNewestMatchAtAnyDepthWithoutFollowingLinks) {
    Homes homes;
    auto sessions = homes.home.path() / ".codex" / "sessions";
    // The name only has to end with s1.jsonl, so the rollout prefix does not stop the match.
    touch(sessions / "2026" / "12" / "17" / "rollout-2026-12-17T10-00-00-s1.jsonl", 1000);
    touch(sessions / "2026" / "12" / "16" / "s1.jsonl", 900);
    EXPECT_EQ(
        error_of(chat_of(Harness::Codex, "s1")),
        "found " +
            (sessions / "2026" / "12" / "17" / "rollout-2026-12-17T10-00-00-s1.jsonl").string());
    // A later nanosecond wins; an equal time keeps the first met.
    touch(sessions / "2026" / "12" / "16" / "s1.jsonl", 1000, 5);
    EXPECT_EQ(error_of(chat_of(Harness::Codex, "s1")),
              "found " + (sessions / "2026" / "12" / "16" / "s1.jsonl").string());

    auto elsewhere = homes.home.path() / "elsewhere";
    touch(elsewhere / "s2.jsonl", 1000);
    std::filesystem::create_directories(homes.home.path() / ".claude" / "projects");
    std::filesystem::create_directory_symlink(elsewhere,
                                              homes.home.path() / ".claude" / "projects" / "link");
    EXPECT_EQ(error_of(chat_of(Harness::Claude, "s2")), "Chat transcript is unavailable");
}

TEST(NativeSessionPath, OrvikPrefersTheLogOfTheNewerLayout) {
    Homes homes;
    auto root = homes.home.path() / ".orvik" / "sessions";
    touch(root / "s3" / "events.jsonl", 1000);
    EXPECT_EQ(error_of(chat_of(Harness::Orvik, "s3")),
              "found " + (root / "s3" / "events.jsonl").string());
    std::filesystem::create_directories(root / "v2" / "s3" / "log.jsonl");  // a folder, not a file
    EXPECT_EQ(error_of(chat_of(Harness::Orvik, "s3")),
              "found " + (root / "s3" / "events.jsonl").string());
    // The folder has to go before a file can take its name. Both logs then carry the time 1000, so
    // the v2 one wins by its place in the list, not by age.
    std::filesystem::remove(root / "v2" / "s3" / "log.jsonl");
    touch(root / "v2" / "s3" / "log.jsonl", 1000);
    EXPECT_EQ(error_of(chat_of(Harness::Orvik, "s3")),
              "found " + (root / "v2" / "s3" / "log.jsonl").string());
}

}  // namespace
}  // namespace zephrin::agent
