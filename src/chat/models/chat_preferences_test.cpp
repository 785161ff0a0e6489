/*
 * Tests the preferences against real files in temporary folders, with the home folder redirected
 * so that the user's own harness settings play no part. The fixture tests treat a second open on
 * the same folder as a restart: what it returns must have come from the file or from a harness
 * configuration. Two further tests call configured_permission_mode directly on a folder they fill
 * themselves. Failures are provoked with real obstacles, such as a symlink, a damaged row or a
 * file in the place of a folder.
 */
#include "chat/models/chat_preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/bounded_json.h"
#include "base/testing/env.h"
#include "base/testing/open_files.h"

namespace zephrin::chat::preferences {
namespace {

class ChatPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home_ / ".codex");
        std::filesystem::create_directories(home_ / ".claude");
    }
    // Each call builds new preferences from what is on disk and shares no memory with earlier
    // ones. It expects success; tests of a failing open call ChatPreferences::open themselves.
    ChatPreferences open() { return ChatPreferences::open(dir_ / "config.json").value(); }

    zephrin::testing::TempDir dir_{"chat-prefs"};
    // Must be declared before h_, whose initialiser reads its path: members are built in the order
    // of declaration. They are destroyed in reverse, so the environment is restored before the
    // folder goes.
    zephrin::testing::TempDir home_{"chat-prefs-home"};
    zephrin::testing::ScopedEnv h_{"HOME", home_.path().string()};
    // Given no value, so that a setting from the developer's own environment cannot lead the
    // lookups away from the .codex and .claude folders made in SetUp.
    zephrin::testing::ScopedEnv codex_{"CODEX_HOME", std::nullopt};
    zephrin::testing::ScopedEnv claude_{"CLAUDE_CONFIG_DIR", std::nullopt};
};

TEST_F(ChatPreferencesTest, TheStoreIsPrivateAndNeverALink) {
    (void)open();
    struct stat st {};
    // lstat looks at the entry itself and would not follow a link. The mask drops the file type
    // bits and leaves the permissions, where 0600 means read and write for the owner alone.
    ASSERT_EQ(::lstat((dir_ / "chat-preferences.sqlite3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    zephrin::testing::TempDir other{"chat-prefs-link"};
    std::filesystem::create_directories(other / "outside");
    // The link points to a file that does not exist yet, so following it would create the store in
    // the other folder. The empty folder afterwards shows that the refusal came before anything
    // was written there.
    std::filesystem::create_symlink(other / "outside" / "prefs",
                                    other / "chat-preferences.sqlite3");
    EXPECT_FALSE(ChatPreferences::open(other / "config.json").ok());
    EXPECT_TRUE(std::filesystem::is_empty(other / "outside"));
}

// Modes: stored, else from the harness's own configuration (never written), else the default;
// a mode the harness does not offer reads as its default; Pi and Orvik have none.
TEST_F(ChatPreferencesTest, PermissionModes) {
    std::ofstream(home_ / ".codex" / "config.toml")
        << "sandbox_mode = \"workspace-write\"\napprovals_reviewer = \"auto_review\"\n";
    std::ofstream(home_ / ".claude" / "settings.json")
        << R"({"permissions":{"defaultMode":"plan"}})";
    auto prefs = open();
    EXPECT_EQ(prefs.permission_mode(Harness::Codex), PermissionMode::Auto);
    EXPECT_EQ(prefs.permission_mode(Harness::Claude), PermissionMode::Plan);
    EXPECT_EQ(prefs.permission_mode(Harness::Pi), std::nullopt);
    // Replaces the file without the reviewer line. Had the first open saved the Auto it found,
    // this one would still answer Auto; Workspace shows that a configured mode is read anew each
    // time.
    std::ofstream(home_ / ".codex" / "config.toml") << "sandbox_mode = \"workspace-write\"\n";
    EXPECT_EQ(open().permission_mode(Harness::Codex), PermissionMode::Workspace);

    // Default is not among Codex's modes, and Pi has none, yet both are stored. After reopening,
    // Codex gives Auto, its first mode, rather than the Workspace its config.toml still asks for:
    // a stored row keeps the configuration from being consulted even when the mode in it is not
    // offered.
    ASSERT_TRUE(prefs.set_permission_mode(Harness::Codex, PermissionMode::Default));
    ASSERT_TRUE(prefs.set_permission_mode(Harness::Pi, PermissionMode::Plan));
    auto again = open();
    EXPECT_EQ(again.permission_mode(Harness::Codex), PermissionMode::Auto);
    EXPECT_EQ(again.permission_mode(Harness::Pi), std::nullopt);
    // This mode is offered, so it comes back as stored and wins over the Workspace in config.toml.
    ASSERT_TRUE(again.set_permission_mode(Harness::Codex, PermissionMode::ReadOnly));
    EXPECT_EQ(open().permission_mode(Harness::Codex), PermissionMode::ReadOnly);
}

// Codex's config.toml is the user's own file: characters above ASCII in strings and comments are
// read past; anywhere else, or not in UTF-8, the file is not TOML and asks for nothing.
TEST(ConfiguredPermissionMode, CodexConfigFiles) {
    struct Case {
        const char* text;
        std::optional<PermissionMode> want;
    } cases[] = {
        {"sandbox_mode = \"read-only\"\n", PermissionMode::ReadOnly},
        {"sandbox_mode = \"danger-full-access\"\n", PermissionMode::FullAccess},
        {"# caf\u00e9 \ufebf\nname = \"\u01c5 \\\" \u00e9\"\nlit = '\u00e9'\n"
         "doc = \"\"\"\n\u00e9 \"\" \u0400\"\"\"\"\nraw = '''\u00e9'''\nsandbox_mode = "
         "\"read-only\"\n",
         PermissionMode::ReadOnly},
        {"\u00e9 = 1\nsandbox_mode = \"read-only\"\n", std::nullopt},
        {"sandbox_mode = \"read-only\" \ufebf\n", std::nullopt},
        {"name = \"open\n\u01c5 = 2\nsandbox_mode = \"read-only\"\n", std::nullopt},
        {"0=0CC'C\u01a0\"\n", std::nullopt},
        {"a = 1 \"\u00e9\"\nsandbox_mode = \"read-only\"\n", std::nullopt},
        {"sandbox_mode = \"danger-full-access\"\n[\"t\u00e9\"]\nk = [\n  \"\u00e9\",\n  "
         "{x.\"\u00e9\" = '\u00e9'}]\n",
         PermissionMode::FullAccess},
        {"0=9{\"a\u019b\"\nsandbox_mode = \"read-only\"\n", std::nullopt},
        {"# caf\xe9\nsandbox_mode = \"read-only\"\n", std::nullopt},
        {"sandbox_mode = \"r\u00e9ad-only\"\n", std::nullopt},
        {"sandbox_mode = [\n", std::nullopt},
        {"sandbox_mode = 3\n", std::nullopt},
    };
    zephrin::testing::TempDir home{"codex-home"};
    for (const auto& c : cases) {
        // One folder serves all cases, so the previous text must be cut off first. The temporary
        // stream is closed at the end of the statement, before the file is read back.
        std::ofstream(home.path() / "config.toml", std::ios::trunc) << c.text;
        EXPECT_EQ(configured_permission_mode(Harness::Codex, home.path()), c.want) << c.text;
    }
}

// Claude's settings.json is the user's and the harness's own file: one nested deeper than any
// settings is not read, as a malformed one is not.
TEST(ConfiguredPermissionMode, ClaudeSettingsNestedTooDeeplyAskForNothing) {
    zephrin::testing::TempDir home{"claude-home"};
    // The outer brace is left open for each case to close. It counts as one level, so
    // kJsonDepthLimit - 1 arrays inside it reach the limit exactly and are read, while
    // kJsonDepthLimit arrays go one past it and the valid mode is lost with the rest.
    const std::string plan = R"({"permissions":{"defaultMode":"plan"})";
    struct Case {
        std::string text;
        std::optional<PermissionMode> want;
    } cases[] = {
        {plan + "}", PermissionMode::Plan},
        {plan + R"(,"x":)" + std::string(kJsonDepthLimit - 1, '[') +
             std::string(kJsonDepthLimit - 1, ']') + "}",
         PermissionMode::Plan},
        {plan + R"(,"x":)" + std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']') +
             "}",
         std::nullopt},
    };
    for (const auto& c : cases) {
        std::ofstream(home.path() / "settings.json", std::ios::trunc) << c.text;
        // Only the start of the text is printed on failure, as the nested cases are long runs of
        // brackets.
        EXPECT_EQ(configured_permission_mode(Harness::Claude, home.path()), c.want)
            << c.text.substr(0, 60);
    }
}

TEST_F(ChatPreferencesTest, SelectionsRecentsAndFavouritesSurviveARestart) {
    {
        // The inner scope ends the first run, so the checks further down can rest on the file
        // alone. Adding o3 twice as a favourite is an insert followed by a delete, which leaves
        // gpt-5 as the single favourite.
        auto prefs = open();
        prefs.record_selection(Harness::Claude, "opus", "high");
        prefs.record_selection(Harness::Codex, "gpt-5", std::nullopt);
        prefs.note_recent_model(Harness::Codex, "gpt-5", 1000);
        // The clock went back: the time still grows.
        prefs.note_recent_model(Harness::Codex, "o3", 10);
        ASSERT_TRUE(prefs.toggle_favorite(Harness::Codex, "gpt-5"));
        ASSERT_TRUE(prefs.toggle_favorite(Harness::Codex, "o3"));
        ASSERT_TRUE(prefs.toggle_favorite(Harness::Codex, "o3"));
        // record_selection and note_recent_model write at once, so nothing waits here although
        // save_selection was not called directly.
        EXPECT_FALSE(prefs.has_pending());
    }
    auto prefs = open();
    ASSERT_TRUE(prefs.selection());
    EXPECT_EQ(prefs.selection()->harness, Harness::Codex);
    EXPECT_EQ(prefs.lookup(Harness::Codex), "gpt-5");
    // Codex was chosen last and is the overall selection, so Claude's model has to come from its
    // own row in harness_selections.
    EXPECT_EQ(prefs.lookup(Harness::Claude), "opus");
    // The clock said 10, but 1000 was already recorded, so the stamp became 1001 and was stored
    // that way.
    EXPECT_EQ(prefs.recent_models().at({"Codex", "o3"}), 1001);
    EXPECT_EQ(prefs.favorites(),
              (std::set<std::pair<std::string, std::string>>{{"Codex", "gpt-5"}}));
    // A Claude selection without a model answers none for Claude.
    prefs.record_selection(Harness::Claude, std::nullopt, std::nullopt);
    EXPECT_EQ(prefs.lookup(Harness::Claude), std::nullopt);
}

// A row this version cannot read fails the open, and the store stays unavailable: the row is
// kept as it was, and a choice made meanwhile waits in memory instead of being written over it.
TEST_F(ChatPreferencesTest, AnUnreadableRowFailsTheLoadAndIsKept) {
    // Each case damages one row with plain SQL, and read_back fetches the damaged value. The odd
    // values survive the insert because SQLite's column types are lenient: a blob stays a blob in
    // a TEXT column, and in an INTEGER column 'yesterday' stays text and 1.5 stays a real. hex()
    // turns the blobs into text that can be compared.
    struct Case {
        const char* bad;
        const char* table;
        const char* read_back;
    } cases[] = {
        {"UPDATE chat_selection SET value = 'not a selection'", "chat_selection",
         "SELECT value FROM chat_selection"},
        {"INSERT INTO harness_permissions VALUES ('Codex', '\"Nonsense\"')", "harness_permissions",
         "SELECT mode FROM harness_permissions WHERE harness = 'Codex'"},
        {"INSERT INTO harness_selections VALUES ('Codex', '[1]')", "harness_selections",
         "SELECT value FROM harness_selections WHERE harness = 'Codex'"},
        // Values SQLite would turn into text or a number when asked for one.
        {"INSERT INTO model_favorites VALUES ('Codex', X'6F33FF')", "model_favorites",
         "SELECT hex(model) FROM model_favorites"},
        {"INSERT INTO model_favorites VALUES (X'436F646578', 'o3')", "model_favorites",
         "SELECT hex(harness) FROM model_favorites"},
        {"INSERT INTO recent_models VALUES ('Codex', X'6F33', 5)", "recent_models",
         "SELECT hex(model) FROM recent_models"},
        {"INSERT INTO recent_models VALUES ('Codex', 'o3', 'yesterday')", "recent_models",
         "SELECT last_selected FROM recent_models"},
        {"INSERT INTO recent_models VALUES ('Codex', 'o3', 1.5)", "recent_models",
         "SELECT last_selected FROM recent_models"},
        {"INSERT INTO harness_selections VALUES (X'436F646578', '[\"Codex\",null,null]')",
         "harness_selections", "SELECT hex(harness) FROM harness_selections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        // Starts each case from a new store, so exactly one row is unreadable and no row of an
        // earlier case can cause the failure.
        std::filesystem::remove(dir_ / "chat-preferences.sqlite3");
        {
            auto prefs = open();
            // Creates the chat_selection row that the UPDATE case needs in order to change
            // anything. Choosing Pi leaves the Codex key free for the cases that insert it.
            prefs.record_selection(Harness::Pi, "m", std::nullopt);
        }
        auto read_back = [&] {
            auto db = sqlite::Database::open(dir_ / "chat-preferences.sqlite3").value();
            auto st = db.prepare(c.read_back).value();
            EXPECT_TRUE(st.step().value());
            return st.column_text(0);
        };
        {
            auto db = sqlite::Database::open(dir_ / "chat-preferences.sqlite3").value();
            ASSERT_TRUE(db.exec(c.bad));
        }
        const std::string before = read_back();
        EXPECT_FALSE(ChatPreferences::open(dir_ / "config.json"));

        auto prefs = ChatPreferences::unavailable(dir_ / "config.json");
        // Already tries to save once; the explicit call after it stands for a later retry. Both
        // attempts fail in the trial load, before the transaction begins, so the row read back
        // below is unchanged.
        prefs.record_selection(Harness::Codex, "x", std::nullopt);
        prefs.save_selection();
        EXPECT_TRUE(prefs.has_pending()) << "nothing is written while a row cannot be read";
        EXPECT_FALSE(prefs.available());
        EXPECT_EQ(prefs.lookup(Harness::Codex), "x") << "the choice stands in memory";
        EXPECT_EQ(read_back(), before);
    }
}

// The file is open only while a piece of work runs: the launch's read, then each write, which
// opens it again; a file removed between two writes is made again with its tables.
TEST_F(ChatPreferencesTest, TheStoreIsOpenOnlyForEachPieceOfWork) {
    const auto store = dir_ / "chat-preferences.sqlite3";
    auto held_open = [&] { return zephrin::testing::holds_open(store); };
    auto prefs = open();
    EXPECT_FALSE(held_open()) << "closed after the launch's read";
    ASSERT_TRUE(prefs.toggle_favorite(Harness::Codex, "gpt-5"));
    ASSERT_TRUE(prefs.set_permission_mode(Harness::Claude, PermissionMode::Plan));
    EXPECT_FALSE(held_open()) << "closed after each write";

    // The file vanishes while prefs still holds the favourite in memory. The next write makes a
    // new file with its tables but writes only what is pending, which is why the reopened store
    // knows the Claude model and no favourites.
    std::filesystem::remove(store);
    prefs.record_selection(Harness::Claude, "opus", std::nullopt);
    EXPECT_FALSE(prefs.has_pending());
    EXPECT_FALSE(held_open());
    auto again = open();
    EXPECT_EQ(again.lookup(Harness::Claude), "opus");
    EXPECT_TRUE(again.favorites().empty()) << "the removed file's rows went with it";
    // Shows that the remade file has a usable favourites table, even though the write that created
    // it stored just a selection.
    ASSERT_TRUE(again.toggle_favorite(Harness::Codex, "o3"));
    EXPECT_EQ(open().favorites(), (std::set<std::pair<std::string, std::string>>{{"Codex", "o3"}}));
}

// Without a file the choices live in memory and are written once the file can be made.
TEST_F(ChatPreferencesTest, AnUnavailableStoreKeepsItsChoicesPending) {
    std::ofstream(dir_ / "blocked") << "a file where the folder should be";
    // The parent of the settings path is a regular file, so no database can be opened beneath it
    // until that file is removed.
    auto prefs = ChatPreferences::unavailable(dir_ / "blocked" / "config.json");
    prefs.record_selection(Harness::Codex, "gpt-5", std::nullopt);
    EXPECT_TRUE(prefs.has_pending());
    // A favourite is not queued: with the store unavailable the call fails and leaves nothing to
    // retry, whereas the selection above stays pending.
    EXPECT_FALSE(prefs.toggle_favorite(Harness::Codex, "gpt-5"));
    std::filesystem::remove(dir_ / "blocked");
    // With the obstacle gone, this one call opens the store, loads it, marks it available and
    // writes the waiting selection.
    prefs.save_selection();
    EXPECT_FALSE(prefs.has_pending());
    EXPECT_TRUE(prefs.available());
    // Without a settings path there is no folder to put the store in, so opening fails outright.
    EXPECT_FALSE(ChatPreferences::open(std::nullopt));
}

}  // namespace
}  // namespace zephrin::chat::preferences
