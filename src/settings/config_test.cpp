/*
 * Checks the settings record from text to disk: the exact file text, which forms are read and
 * which are refused with what message, the range rules, equality, and the replacement of the file.
 * Most tests are tables of cases whose input is streamed into the failure message, so a failing
 * row names itself. The commit-message harness default depends on folders and variables of the
 * machine, so tests that rely on it first build a NoHarnessHome and keep it alive to their end.
 * The disk tests work in a temporary folder and count its entries to prove that no temporary file
 * stays behind.
 */
#include "settings/config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/fresh_process.h"

namespace zephrin::settings {
namespace {

using zephrin::testing::read_file;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// The harness default comes from the machine; pin it to "no harness folders" for stable output.
struct NoHarnessHome {
    // Must stay the first member: members are initialized in declaration order, and the next one
    // reads home.path().
    TempDir home{"home"};
    ScopedEnv h{"HOME", home.path().string()};
    ScopedEnv a{"CLAUDE_CONFIG_DIR", std::nullopt};
    ScopedEnv b{"CODEX_HOME", std::nullopt};
    ScopedEnv c{"PI_CODING_AGENT_DIR", std::nullopt};
};

TEST(Config, DefaultsAreWrittenWithAllKeysInOrder) {
    NoHarnessHome env;
    std::string text = Config::make_default().serialize();
    // The first 60 characters end inside the second value, which is enough to fix the opening
    // brace, the two-space indent and the order of the first two keys.
    EXPECT_EQ(text.substr(0, 60),
              "{\n  \"show_dotfiles\": false,\n  \"file_tree_show_dotfiles\": tru");
    // A whole-numbered float keeps its decimal point in the file: 240.0, not 240.
    EXPECT_NE(text.find("\n  \"file_tree_width\": 240.0,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"working_effect\": \"grid\",\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"terms_acceptance\": null,\n"), std::string::npos);
    EXPECT_TRUE(
        text.ends_with("  \"browser_user_agent\": \"chrome\",\n  \"commit_message\": {\n    "
                       "\"harness\": \"Claude\",\n"
                       "    \"model\": null,\n    \"reasoning\": null\n  }\n}\n"));
    // Counts top-level keys only. The pattern wants a line break, exactly two spaces and a quote,
    // so the three keys inside commit_message, indented by four, do not match. The ++i steps past
    // the match just found; without it find would return the same place for ever.
    size_t keys = 0;
    for (size_t i = 0; (i = text.find("\n  \"", i)) != std::string::npos; ++i)
        ++keys;
    EXPECT_EQ(keys, 40u);
}

TEST(Config, RoundTripsEveryValue) {
    Config c = Config::make_default();
    c.show_dotfiles = true;
    // 0.1 has no exact binary form, so this fails if too few digits are written to get the same
    // float back.
    c.file_tree_width = 0.1f;
    // The largest uint32_t. The next number up, 4294967296, is among the refused forms below.
    c.diff_context_lines = 4294967295u;
    // An empty effect must come back empty and not as the default Grid, so null in the file is
    // different from a missing key.
    c.working_effect.reset();
    c.agent_finished_indicator = AgentFinishedIndicator::Outline;
    c.new_pane = NewPaneKind::Browser;
    c.file_icons = FileIconTheme::Vscode;
    c.browser_user_agent = BrowserUserAgent::Webkit;
    c.terms_acceptance = Acceptance{"2026-10-16", "2026-12-16T10:00:00+01:00"};
    // The quotes and the line break in the model name have to be escaped in the file and restored
    // on reading.
    c.commit_message = {Harness::Orvik, "model \"x\"\n", std::nullopt};
    auto back = Config::deserialize(c.serialize());
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_TRUE(settings_equal(*back, c));
    EXPECT_EQ(back->serialize(), c.serialize());

    // The file written at the first launch (no terms accepted yet) reads back as it was.
    const Config fresh = Config::make_default();
    auto first = Config::deserialize(fresh.serialize());
    ASSERT_TRUE(first.ok()) << first.error().to_string();
    EXPECT_TRUE(settings_equal(*first, fresh));
}

// Missing keys take their defaults and unknown keys are skipped, whatever their value. The rows
// also cover null for the optional settings, an enum written as an object with one null member, an
// integer where a float belongs, and a list that gives the values by position.
TEST(Config, ReadingAcceptsOldAndLooseForms) {
    NoHarnessHome env;
    struct Case {
        const char* text;
        std::function<bool(const Config&)> check;
    } cases[] = {
        {"{}", [](const Config& c) { return settings_equal(c, Config::make_default()); }},
        {"  {\"whatever\": [1, {\"x\": 2}]}\n\t",
         [](const Config& c) { return settings_equal(c, Config::make_default()); }},
        {"{\"working_effect\": null}", [](const Config& c) { return !c.working_effect; }},
        {"{\"terms_acceptance\": null}", [](const Config& c) { return !c.terms_acceptance; }},
        {"{\"working_effect\": {\"comet\": null}}",
         [](const Config& c) { return c.working_effect == WorkingEffect::Comet; }},
        {"{\"file_tree_width\": 240}", [](const Config& c) { return c.file_tree_width == 240.0f; }},
        {"[true, false]",
         [](const Config& c) {
             // List items fill the fields in file order: true goes to show_dotfiles, false to
             // file_tree_show_dotfiles. Both are the opposite of their defaults, and
             // alerts_enabled stands for the fields past the end of the list, which keep theirs.
             return c.show_dotfiles && !c.file_tree_show_dotfiles && c.alerts_enabled;
         }},
        {"{\"commit_message\": {\"model\": \"m\"}}",
         [](const Config& c) {
             // A partial commit_message is accepted; the harness it leaves out comes from the
             // machine, which is Claude under NoHarnessHome.
             return c.commit_message.harness == Harness::Claude && c.commit_message.model == "m";
         }},
        {"{\"terms_acceptance\": {\"version\": \"v\", \"accepted_at\": \"t\", \"x\": 1}}",
         [](const Config& c) { return c.terms_acceptance && c.terms_acceptance->version == "v"; }},
    };
    for (const auto& c : cases) {
        auto r = Config::deserialize(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().to_string();
        EXPECT_TRUE(c.check(*r)) << c.text;
    }
}

// Each fragment needs to appear only somewhere in the error text. A null fragment marks input that
// must be accepted: the empty list is a list with no values given, so it reads without error.
TEST(Config, ReadingRefusesBadForms) {
    struct Case {
        const char* text;
        const char* fragment;
    } cases[] = {
        {"", "end of input"},
        {"   \n", "end of input"},
        {"{} x", "syntax error"},
        {"{\"font_size\": 12, \"font_size\": 13}", "duplicate field `font_size`"},
        {"{\"commit_message\": {\"model\": null, \"model\": null}}", "duplicate field `model`"},
        {"{\"agent_finished_indicator\": null}", "invalid type"},
        {"{\"new_pane\": \"Chat\"}", "unknown variant `Chat`"},
        // A number or a one-element list where a name belongs is refused, not looked into.
        {"{\"new_pane\": 3}", "invalid type: integer `3`, expected variant identifier"},
        {"{\"new_pane\": [\"file\"]}", "invalid type: sequence, expected variant identifier"},
        {"{\"show_dotfiles\": 1}", "invalid type"},
        {"{\"diff_context_lines\": -1}", "u32"},
        {"{\"diff_context_lines\": 4294967296}", "u32"},
        {"{\"terms_acceptance\": {\"version\": \"v\"}}", "missing field `accepted_at`"},
        {"[]", nullptr},
        {"42", "invalid type"},
    };
    // A file nested deeper than any settings is refused as malformed, unknown keys or not.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The deep list is tried both under an unknown key and as the whole document, so skipping an
    // unknown value has to obey the same depth limit as reading a known one.
    for (const std::string& text : {R"({"font_size": 12, "x": )" + deep + "}", deep}) {
        auto r = Config::deserialize(text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().to_string(), "parse error: nesting deeper than 256 levels");
    }
    for (const auto& c : cases) {
        auto r = Config::deserialize(c.text);
        if (!c.fragment) {
            EXPECT_TRUE(r.ok()) << c.text;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_NE(r.error().to_string().find(c.fragment), std::string::npos)
            << c.text << " -> " << r.error().to_string();
    }
    std::string long_array = "[";
    for (int i = 0; i < 41; ++i)
        long_array += i ? ",true" : "true";
    long_array += "]";
    EXPECT_FALSE(Config::deserialize(long_array).ok());
}

// Each row starts from a default Config, which is valid, so only its own change can cause the
// message. A null message means the record must pass.
TEST(Config, ValidationRulesInOrder) {
    struct Case {
        std::function<void(Config&)> change;
        const char* message;
    } cases[] = {
        {[](Config& c) { c.font_size = 7.9f; }, "Font sizes must be between 8 and 40"},
        {[](Config& c) { c.terminal_font_size = 40.5f; }, "Font sizes must be between 8 and 40"},
        {[](Config& c) { c.file_tree_font_size = std::numeric_limits<float>::infinity(); },
         "Font sizes must be between 8 and 40"},
        {[](Config& c) { c.file_tree_width = -1; }, "File tree width must be between 0 and 10000"},
        {[](Config& c) {
             // Both widths are out of range here, and the expected message shows that the sidebar
             // width is checked before the file tree width.
             c.tab_sidebar_width = 10000.5f;
             c.file_tree_width = -1;
         },
         "Tab sidebar width must be between 0 and 10000"},
        {[](Config& c) {
             // Values exactly on the limits pass: 8 and 40 for fonts, 0 and 10000 for widths.
             c.font_size = 8;
             c.terminal_font_size = 40;
             c.file_tree_width = 0;
             c.tab_sidebar_width = 10000;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        Config config;
        c.change(config);
        auto r = validate(config);
        if (!c.message) {
            EXPECT_TRUE(r.ok());
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().to_string(), c.message);
        }
    }
}

// Settings that name no commit message harness take the one this machine has, as new settings do;
// one that is named stays.
TEST(Config, AMissingCommitMessageHarnessIsTheMachinesOwn) {
    NoHarnessHome env;
    // This folder alone turns the machine's default to Codex. The plain member initializer is
    // Claude, so a row that yields Codex proves that the machine was asked during reading.
    std::filesystem::create_directories(env.home.path() / ".codex");
    const std::pair<const char*, Harness> cases[] = {
        {"{}", Harness::Codex},
        {"{\"show_dotfiles\": true}", Harness::Codex},
        {"{\"show_dotfiles\": true, \"commit_message\": {\"model\": \"m\"}}", Harness::Codex},
        {"{\"commit_message\": {\"harness\": \"Claude\"}}", Harness::Claude},
    };
    for (auto [text, harness] : cases) {
        auto r = Config::deserialize(text);
        ASSERT_TRUE(r.ok()) << text << ": " << r.error().to_string();
        EXPECT_EQ(r->commit_message.harness, harness) << text;
    }
}

TEST(Config, EqualityComparesFloatsNumerically) {
    Config a, b;
    // Negative and positive zero compare equal as numbers although their bytes differ, so a
    // bytewise comparison would fail here.
    b.file_tree_width = -0.0f;
    a.file_tree_width = 0.0f;
    EXPECT_TRUE(settings_equal(a, b));
    // An empty model name is a value and differs from having no model at all.
    b.commit_message.model = "";
    EXPECT_FALSE(settings_equal(a, b));
}

TEST(WriteSettingsFile, ReplacesTheFileOwnerOnlyWithoutLeavingTemporaries) {
    TempDir dir;
    // The state folder does not exist yet, so the first write has to create it; the second write
    // then replaces an existing file.
    auto path = dir / "state/config.json";
    Config c;
    ASSERT_TRUE(write_settings_file(path, c).ok());
    c.show_dotfiles = true;
    ASSERT_TRUE(write_settings_file(path, c).ok());
    EXPECT_EQ(read_file(path), c.serialize());
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file-type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / "state")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(WriteSettingsFile, InvalidRecordOrNoFolderTouchesNothing) {
    TempDir dir;
    auto path = dir / "config.json";
    std::ofstream(path) << "old";
    Config bad;
    bad.font_size = 50;
    auto r = write_settings_file(path, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Font sizes must be between 8 and 40");
    // The old text is still there because validation comes before anything is written.
    EXPECT_EQ(read_file(path), "old");
    // A bare file name has an empty parent path, which is refused instead of being taken as the
    // current folder.
    auto none = write_settings_file("config.json", Config{});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().to_string(), "Config has no parent directory");
}

// A write that fails part way (here at the file-size limit, as it would on a full disk) ends with
// the system's reason instead of trying again for ever; the old settings stay and no temporary file
// is left. The limit holds for the whole process, so the test has a process of its own.
TEST(WriteSettingsFile, AWriteThatFailsEndsWithItsReasonAndTouchesNothing) {
    if (!zephrin::testing::in_fresh_process())
        return;
    TempDir dir;
    auto path = dir / "config.json";
    std::ofstream(path) << "old";
    // The text must be longer than the 100-byte limit set below, or the write would succeed and
    // the test would prove nothing.
    ASSERT_GT(Config{}.serialize().size(), 100u);
    // Past the limit a write fails with EFBIG once the signal is ignored.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The old limit is put back straight after this call, before any check can leave the test
    // early.
    auto r = write_settings_file(path, Config{});
    ::setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), std::strerror(EFBIG));
    EXPECT_EQ(read_file(path), "old");
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // The one entry is the old config.json; the partly written temporary is gone.
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace zephrin::settings
