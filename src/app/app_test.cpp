/*
 * Tests the app's helpers for the home directory, the open file limit and logging. Most cases are
 * pure calls with fixed inputs; the home tests set HOME for their scope, and the last one installs
 * a real logger on a temporary file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/home_directory.h"
#include "app/logging.h"
#include "app/open_file_limit.h"
#include "base/testing/env.h"

namespace zephrin::app {
namespace {

using testing::ScopedEnv;

TEST(HomeDirectory, ExpandsOnlyALeadingTildeComponent) {
    ScopedEnv home("HOME", "/Users/u");
    struct Case {
        const char* input;
        const char* expected;
    };
    // Only "~" alone or before a slash expands; "~user" and a tilde further in stay as written,
    // and an empty input is no error.
    const Case cases[] = {
        {"~/projects/a", "/Users/u/projects/a"},
        {"~", "/Users/u"},
        {"/tmp/~", "/tmp/~"},
        {"~user/x", "~user/x"},
        {"a/~/b", "a/~/b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto got = home_directory(c.input);
        ASSERT_TRUE(got.ok()) << c.input;
        EXPECT_EQ(got->string(), c.expected) << c.input;
    }
}

TEST(HomeDirectory, WithoutHomeTheTildeCannotExpand) {
    ScopedEnv home("HOME", std::nullopt);
    auto got = home_directory("~/a");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().to_string(), "Home directory is unavailable");
    // A path without a leading tilde never needs HOME, so it still resolves.
    EXPECT_EQ(home_directory("/x")->string(), "/x");
}

TEST(OpenFileLimit, RaisesTheSoftLimitTowardsTenThousand) {
    // The target is 10240 capped by the hard limit, hence 4096 in the second case. No value means
    // nothing to raise: a soft limit at or above the target is never lowered.
    EXPECT_EQ(open_file_target(256, RLIM_INFINITY), rlim_t{10240});
    EXPECT_EQ(open_file_target(256, 4096), rlim_t{4096});
    EXPECT_EQ(open_file_target(20000, RLIM_INFINITY), std::nullopt);
    EXPECT_EQ(open_file_target(10240, 10240), std::nullopt);
    EXPECT_EQ(open_file_target(RLIM_INFINITY, RLIM_INFINITY), std::nullopt);
}

TEST(Logging, StyleVariableDecidesColour) {
    EXPECT_EQ(log_colour("never", true), Colour::No);
    EXPECT_EQ(log_colour("always", false), Colour::Yes);
    EXPECT_EQ(log_colour("auto", true), Colour::Yes);
    EXPECT_EQ(log_colour("auto", false), Colour::No);
    EXPECT_EQ(log_colour(nullptr, false), Colour::No);
    // The match is case-sensitive; an unknown word falls back to No here, as an unset variable
    // does.
    EXPECT_EQ(log_colour("Always", false), Colour::No);
}

TEST(Logging, OneRecordIsOneLine) {
    auto plain = format_log_line(log::Level::Warn, "zephrin::app", "hello", Colour::No);
    EXPECT_EQ(plain.back(), '\n');
    // Level names are padded to five characters, so WARN is followed by two spaces and ERROR by
    // one.
    EXPECT_NE(plain.find(" WARN  zephrin::app] hello\n"), std::string::npos) << plain;
    auto coloured = format_log_line(log::Level::Error, "t", "m", Colour::Yes);
    EXPECT_NE(coloured.find("\x1b[31mERROR\x1b[0m t] m\n"), std::string::npos) << coloured;
}

}  // namespace
}  // namespace zephrin::app

namespace zephrin::app {
namespace {

// Without the filter variable only warnings and errors reach the log.
TEST(Logging, DefaultFilterKeepsWarningsAndDropsInfo) {
    testing::TempDir tmp("log");
    ScopedEnv filter(kLogFilterVariable, std::nullopt);
    ScopedEnv style(kLogStyleVariable, "never");
    int fd = ::open((tmp / "app.log").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    install_logger(fd);
    log::info("zephrin::app", "quiet {}", 1);
    log::warn("zephrin::app", "loud {}", 2);
    // Replaces the logger before its descriptor is closed, so later records are not written to a
    // closed or reused one.
    log::install("warn", {});
    ::close(fd);
    std::ifstream in(tmp / "app.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("quiet"), std::string::npos);
    EXPECT_NE(text.find(" WARN  zephrin::app] loud 2\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace zephrin::app
