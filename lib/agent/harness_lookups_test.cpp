/*
 * Checks which harness a new chat starts with, where each harness keeps its own files and how a
 * session folder is found below another folder. The tests lay out temporary folders, point HOME
 * and the harness variables at them with scoped overrides, and then call the lookups. Overrides
 * set later in a test take effect because the lookups read the environment again on each call.
 */
#include "agent/harness_lookups.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

TEST(DefaultHarness, TheFirstHarnessWhoseHomeIsAFolderWins) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> files;
        Harness expected;
    } cases[] = {
        {{}, {}, Harness::Claude},
        {{".orvik"}, {}, Harness::Orvik},
        {{".orvik", ".pi/agent"}, {}, Harness::Pi},
        {{".codex", ".pi/agent"}, {}, Harness::Codex},
        // A plain file where a home folder should be does not count.
        {{".orvik"}, {".claude"}, Harness::Orvik},
        // Orvik needs its folder, not a configuration file inside it.
        {{}, {".orvik"}, Harness::Claude},
    };
    for (const Case& c : cases) {
        TempDir home("default-harness");
        for (const auto& f : c.folders)
            std::filesystem::create_directories(home / f);
        for (const auto& f : c.files)
            std::ofstream(home / f) << "x";
        ScopedEnv h("HOME", home.path().string());
        // With the three variables unset, each lookup falls back to its folder under HOME, so
        // settings of the machine that runs the test cannot change the outcome.
        ScopedEnv a("CLAUDE_CONFIG_DIR", std::nullopt);
        ScopedEnv b("CODEX_HOME", std::nullopt);
        ScopedEnv p("PI_CODING_AGENT_DIR", std::nullopt);
        EXPECT_EQ(default_harness(), c.expected) << (c.folders.empty() ? "" : c.folders[0]);
    }
    // The homes are the harnesses' own: a variable naming a folder ("~" for the home folder)
    // counts, but none counts without HOME.
    TempDir home("default-harness");
    // This folder is not ".codex", so Codex can only be chosen here through its variable.
    std::filesystem::create_directories(home / "elsewhere/codex");
    ScopedEnv h("HOME", home.path().string());
    ScopedEnv a("CLAUDE_CONFIG_DIR", std::nullopt);
    ScopedEnv b("CODEX_HOME", "~/elsewhere/codex");
    ScopedEnv p("PI_CODING_AGENT_DIR", std::nullopt);
    EXPECT_EQ(default_harness(), Harness::Codex);
    ScopedEnv unset("HOME", std::nullopt);
    // HOME is looked at before the variable, so even an absolute path to a folder that exists
    // yields no home, and the choice falls through to Claude.
    ScopedEnv absolute("CODEX_HOME", (home / "elsewhere/codex").string());
    EXPECT_EQ(default_harness(), Harness::Claude);
}

TEST(HarnessHomeDir, AVariableWinsAndATildeMeansHome) {
    ScopedEnv h("HOME", "/home/u");
    ScopedEnv a("CLAUDE_CONFIG_DIR", "~/conf/claude");
    ScopedEnv b("CODEX_HOME", std::nullopt);
    ScopedEnv p("PI_CODING_AGENT_DIR", "/opt/pi");
    EXPECT_EQ(harness_home_dir(Harness::Claude), std::filesystem::path("/home/u/conf/claude"));
    EXPECT_EQ(harness_home_dir(Harness::Codex), std::filesystem::path("/home/u/.codex"));
    EXPECT_EQ(harness_home_dir(Harness::Pi), std::filesystem::path("/opt/pi"));
    EXPECT_EQ(harness_home_dir(Harness::Orvik), std::filesystem::path("/home/u/.orvik"));
    struct Case {
        const char* value;
        const char* home;
    };
    // "~//codex-data" splits into "~" and "codex-data", so the doubled slash does not turn the
    // rest into an absolute path. "~other/pi" starts with the component "~other", which is not
    // "~", and stays as it is.
    const Case cases[] = {
        {"~", "/home/u"},           {"~/", "/home/u"}, {"~//codex-data", "/home/u/codex-data"},
        {"~other/pi", "~other/pi"}, {"", ""},          {"rel/dir", "rel/dir"},
    };
    for (const Case& c : cases) {
        ScopedEnv codex("CODEX_HOME", c.value);
        EXPECT_EQ(harness_home_dir(Harness::Codex), std::filesystem::path(c.home)) << c.value;
    }
    {
        ScopedEnv orvik_home("HOME", "/Users/u");
        EXPECT_EQ(harness_home_dir(Harness::Orvik), std::filesystem::path("/Users/u/.orvik"));
    }
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv unset("HOME", home ? std::optional<std::string>(home) : std::nullopt);
        for (Harness harness : kAllHarnesses)
            EXPECT_FALSE(harness_home_dir(harness)) << (home ? "empty" : "unset");
    }
}

TEST(FindSessionFile, OnlyAFolderOfThatNameInASubfolderCounts) {
    TempDir dir("session-file");
    std::filesystem::create_directories(dir / "a");
    // The name exists below "a" but as a plain file, so the search passes over it and finds
    // nothing.
    std::ofstream(dir / "a" / "s1") << "x";
    EXPECT_FALSE(find_session_file(dir.path(), "s1"));
    std::filesystem::create_directories(dir / "b" / "s1");
    // "a/s1" is still a file, so the answer is "b/s1" whichever subfolder is listed first.
    EXPECT_EQ(find_session_file(dir.path(), "s1"), dir / "b" / "s1");
    EXPECT_FALSE(find_session_file(dir / "missing", "s1"));
}

}  // namespace
}  // namespace zephrin::agent
