/*
 * Checks the naming of project folders, the choice of Claude's home, the filter for session ids
 * and the whole move. The naming and id tests work on strings alone. MoveToProjectTest gives each
 * test a temporary folder and points CLAUDE_CONFIG_DIR into it, so lookups and renames run on real
 * files there. Its tests write session files under "projects", call move_to_project or
 * native_session_path, and then compare both the result and what lies on disk.
 */
#include "chat/model/folder_move.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::chat {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::read_file;
using zephrin::testing::write_file;

TEST(ClaudeProjectFolderTest, NamesAreCutAt200CharactersWithAHash) {
    struct Case {
        std::string directory;
        std::string expected;
    };
    // With the slash this is exactly 200 characters, the longest name kept whole; the next one has
    // 201 and is the shortest to be cut.
    const std::string dirs200 = "/" + std::string(199, 'a');
    const std::string dirs201 = "/" + std::string(200, 'a');
    // The emoji is two UTF-16 units and becomes two dashes, while the accented letter is one unit
    // and becomes one, although it takes two bytes.
    const Case cases[] = {
        {"/home/me/my project", "-home-me-my-project"},
        {dirs200, "-" + std::string(199, 'a')},
        // 31-multiplied hash of the unreplaced text, in base 36.
        {dirs201, "-" + std::string(199, 'a') + "-"},
        {"/p/\xF0\x9F\x98\x80", "-p---"},
        {"/p/\xC3\xA9", "-p--"},
    };
    for (const auto& c : cases) {
        std::string name = claude_project_folder("/h", c.directory).filename().string();
        // The expected text of this row is only the 200 kept characters and the dash, so the
        // prefix is compared first and the length then shows that a hash follows.
        if (c.directory == dirs201) {
            EXPECT_EQ(name.substr(0, 201), c.expected);
            EXPECT_GT(name.size(), 201u);
        } else {
            EXPECT_EQ(name, c.expected) << c.directory;
        }
    }
    EXPECT_EQ(claude_project_folder("/h", "/x").parent_path(), fs::path("/h/projects"));
}

// The folder name follows the harness's own rule exactly, hash included: a name that differs in
// one character is another project, and the session would not be found there.
TEST(ClaudeProjectFolderTest, LongNamesEndInTheBase36HashOfTheirUtf16Units) {
    // The slash and these 199 letters fill the 200 kept characters, so the long rows share one
    // prefix and differ only in their hash.
    const std::string a199 = std::string(199, 'a');
    // The short rows show the decoding without a hash. In "\xE2\x82z" the lead byte lacks its
    // second continuation, so both bytes become U+FFFD and give two dashes before the z; with
    // "\xAC" added, the three bytes are one character and one dash. A z is not a hexadecimal
    // digit, so it ends the escape before it.
    const struct {
        std::string directory;
        std::string expected;
    } cases[] = {
        // A negative hash is written as its absolute value.
        {"/" + a199 + "a", "-" + a199 + "-b6ymvl"},
        // Hashed over the two surrogate units of a character outside the Basic Multilingual Plane.
        {"/" + a199 + "\xF0\x9F\x98\x80", "-" + a199 + "-86sic5"},
        // A lead byte without its continuation counts as U+FFFD, and the next byte is its own.
        {"/" + a199 + "\xC3z", "-" + a199 + "-86y1zj"},
        {"/" + a199 + "\x80", "-" + a199 + "-b6x8dx"},
        {"/p/\xC3z", "-p--z"},
        {"/p/\xE2\x82\xACz", "-p--z"},
        {"/p/\xE2\x82z", "-p---z"},
        {"/p/\xF0\x9F\x98z", "-p----z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(claude_project_folder("/h", c.directory).filename().string(), c.expected)
            << c.directory;
}

// Claude's home is CLAUDE_CONFIG_DIR when it is set and not empty, else ".claude" in the home
// directory; with neither there is none.
TEST(ClaudeHomeTest, TheConfigFolderElseTheHomeDirectory) {
    const struct {
        std::optional<std::string> config;
        std::optional<std::string> home;
        std::optional<fs::path> expected;
    } cases[] = {
        {"/c", "/u", fs::path("/c")},
        {"", "/u", fs::path("/u/.claude")},
        {std::nullopt, "/u", fs::path("/u/.claude")},
        {std::nullopt, "", std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both variables are given for each row, so a value from the surrounding environment
        // cannot decide the outcome.
        zephrin::testing::ScopedEnv config{"CLAUDE_CONFIG_DIR", c.config};
        zephrin::testing::ScopedEnv home{"HOME", c.home};
        EXPECT_EQ(claude_home_dir(), c.expected)
            << c.config.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

TEST(SessionIdTest, OnlyIdsThatStayOneNameArePathSafe) {
    for (const char* good : {"0b7e4c8a-1f2d-4e5a-9c3b-7d6e5f4a3b2c", "abc_DEF.1"})
        EXPECT_TRUE(is_safe_session_id(good)) << good;
    // The rows reach different checks: the empty id, the leading dot, characters outside the
    // permitted set such as the slash or line feed, and "a..b", whose characters all pass and
    // which only the final search refuses.
    for (const char* bad : {"", "..", ".", "../x", "a/b", "a\\b", ".hidden", "a..b", "x\n"})
        EXPECT_FALSE(is_safe_session_id(bad)) << bad;
}

class MoveToProjectTest : public ::testing::Test {
protected:
    // Only new_dir is created, because require_directory needs an existing folder; old_dir stays
    // missing, as for a chat whose folder disappeared.
    void SetUp() override { fs::create_directories(new_dir); }
    agent::ChatState missing_chat(std::string session) {
        agent::ChatState state = agent::ChatState::create(old_dir);
        state.harness = agent::Harness::Claude;
        state.session = std::move(session);
        return state;
    }

    // Must stay the first member: the ones below are initialised from it in order of declaration,
    // and they are destroyed before it.
    zephrin::testing::TempDir dir{"chat-move"};
    zephrin::testing::ScopedEnv claude{"CLAUDE_CONFIG_DIR", (dir / "claude").string()};
    fs::path home = dir / "claude";
    fs::path old_dir = dir / "gone" / "project";
    fs::path new_dir = dir / "moved";
};

TEST_F(MoveToProjectTest, TheTranscriptAndItsFolderMoveToTheNewProject) {
    const fs::path from = claude_project_folder(home, old_dir);
    write_file(from / "s1.jsonl", "log");
    write_file(from / "s1" / "notes", "n");
    auto result = move_to_project({new_dir.string(), old_dir, missing_chat("s1")});
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    // The target's name comes from the canonical path, so the test must resolve new_dir too; a
    // symbolic link in the temporary path would otherwise give another name.
    const fs::path to = claude_project_folder(home, fs::canonical(new_dir));
    EXPECT_EQ(read_file(to / "s1.jsonl"), "log");
    EXPECT_EQ(read_file(to / "s1" / "notes"), "n");
    EXPECT_FALSE(fs::exists(from / "s1.jsonl"));
}

TEST_F(MoveToProjectTest, AnUnsafeSessionIdNeverBecomesAPath) {
    // Placed where the id would lead if it were joined unchecked: "../x/victim.jsonl" below a
    // project folder is "projects/x/victim.jsonl".
    write_file(home / "projects" / "x" / "victim.jsonl", "keep");
    auto result = move_to_project({new_dir.string(), old_dir, missing_chat("../x/victim")});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), "Cannot move chat: Invalid session id");
    EXPECT_EQ(read_file(home / "projects" / "x" / "victim.jsonl"), "keep");
}

TEST_F(MoveToProjectTest, AnExistingTranscriptIsNeverOverwrittenAndTheFolderMovesBack) {
    const fs::path from = claude_project_folder(home, old_dir);
    write_file(from / "s1.jsonl", "old");
    write_file(from / "s1" / "notes", "n");
    const fs::path to = claude_project_folder(home, fs::canonical(new_dir));
    // This file blocks only the second rename. The companion folder has moved by then, so the test
    // passes through the undo step.
    write_file(to / "s1.jsonl", "other");
    auto result = move_to_project({new_dir.string(), old_dir, missing_chat("s1")});
    ASSERT_FALSE(result.ok());
    // Only the prefix is compared, since the rest of the message contains the temporary path.
    EXPECT_EQ(result.error().to_string().rfind("Cannot move chat: ", 0), 0u);
    EXPECT_EQ(read_file(to / "s1.jsonl"), "other");
    EXPECT_EQ(read_file(from / "s1.jsonl"), "old");
    EXPECT_EQ(read_file(from / "s1" / "notes"), "n");
    // Together with the notes being back, this shows that the companion folder was moved back and
    // not copied.
    EXPECT_FALSE(fs::exists(to / "s1"));
}

// The transcript is looked for in the project folder of the chat's directory first, then in every
// other project folder; what cannot name a Claude session file is an error the user reads.
TEST_F(MoveToProjectTest, TheTranscriptIsFoundInItsProjectFolderElseInAnyOther) {
    const fs::path own = claude_project_folder(home, old_dir);
    write_file(own / "here.jsonl", "a");
    write_file(home / "projects" / "elsewhere" / "away.jsonl", "b");
    agent::ChatState not_started = missing_chat("x");
    not_started.session.reset();
    agent::ChatState codex = missing_chat("here");
    // The id still names an existing transcript, so the error must come from the harness check and
    // not from a failed search.
    codex.harness = agent::Harness::Codex;
    const struct {
        const char* what;
        agent::ChatState state;
        std::string expected;
    } cases[] = {
        {"in its own project", missing_chat("here"), (own / "here.jsonl").string()},
        {"in another project", missing_chat("away"),
         (home / "projects" / "elsewhere" / "away.jsonl").string()},
        {"nowhere", missing_chat("none"), "(none)"},
        {"not started", not_started, "error: This chat has not started yet"},
        {"unsafe id", missing_chat("a/b"), "error: Invalid session id"},
        {"another harness", codex, "error: Chat transcript is unavailable"},
    };
    for (const auto& c : cases) {
        auto found = native_session_path(c.state);
        // Folds the three outcomes, error, path and no file, into one string so that a single
        // table covers them.
        std::string got = !found.ok() ? "error: " + found.error().to_string()
                          : *found    ? (*found)->string()
                                      : "(none)";
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(MoveToProjectTest, WithoutAClaudeHomeNothingCanBeMoved) {
    const fs::path from = claude_project_folder(home, old_dir);
    write_file(from / "s1.jsonl", "log");
    // These override the fixture's setting after the transcript is written, so the file exists but
    // its home can no longer be determined.
    zephrin::testing::ScopedEnv no_config{"CLAUDE_CONFIG_DIR", std::nullopt};
    zephrin::testing::ScopedEnv no_home{"HOME", std::nullopt};
    auto result = move_to_project({new_dir.string(), old_dir, missing_chat("s1")});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(),
              "Cannot move chat: The harness's sessions are unavailable");
    EXPECT_EQ(read_file(from / "s1.jsonl"), "log");
}

// A transcript kept in another project's folder, and a companion folder in a third, both end up in
// the new directory's project folder.
TEST_F(MoveToProjectTest, ATranscriptAndCompanionFoundElsewhereMoveToo) {
    write_file(home / "projects" / "elsewhere" / "s1.jsonl", "log");
    // No "s1" folder lies beside the transcript in "elsewhere", which forces the wider search for
    // the companion.
    write_file(home / "projects" / "third" / "s1" / "notes", "n");
    auto result = move_to_project({new_dir.string(), old_dir, missing_chat("s1")});
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    const fs::path to = claude_project_folder(home, fs::canonical(new_dir));
    EXPECT_EQ(read_file(to / "s1.jsonl"), "log");
    EXPECT_EQ(read_file(to / "s1" / "notes"), "n");
    EXPECT_FALSE(fs::exists(home / "projects" / "elsewhere" / "s1.jsonl"));
    EXPECT_FALSE(fs::exists(home / "projects" / "third" / "s1"));
}

TEST_F(MoveToProjectTest, ChosenPathsAreCheckedAndResolvedFromTheNearestExistingParent) {
    write_file(dir / "file.txt", "");
    // Without a chat state the job only resolves the folder, and these errors come without the
    // "Cannot move chat" prefix.
    EXPECT_EQ(move_to_project({"", old_dir, std::nullopt}).error().to_string(),
              "Enter a file or directory path");
    EXPECT_EQ(
        move_to_project({(dir / "file.txt").string(), old_dir, std::nullopt}).error().to_string(),
        "Choose a directory, not a file");
    fs::create_directories(dir / "gone-sibling");
    // "deeper" does not exist, so the base becomes "gone-sibling", and "../moved" from there is
    // new_dir.
    auto relative = move_to_project({"../moved", dir / "gone-sibling" / "deeper", std::nullopt});
    ASSERT_TRUE(relative.ok());
    EXPECT_EQ(*relative, fs::canonical(new_dir));
}

TEST_F(MoveToProjectTest, ATranscriptAlreadyInTheTargetStaysWhereItIs) {
    const fs::path to = claude_project_folder(home, fs::canonical(new_dir));
    write_file(to / "s2.jsonl", "here");
    agent::ChatState state = missing_chat("s2");
    // The transcript's folder is now the target itself. Without the check that skips this case,
    // the rename would report that the file already exists.
    state.directory = fs::canonical(new_dir);
    auto result = move_to_project({new_dir.string(), old_dir, state});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(read_file(to / "s2.jsonl"), "here");
}

}  // namespace
}  // namespace zephrin::chat
