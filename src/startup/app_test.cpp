/*
 * Pins down the small decisions of the start sequence with fixed inputs: path expansion, launch
 * folder, window placement, open-file limit, and the log's colour, line format and filter. Tests
 * whose subject reads the environment set the variables themselves, so the surrounding shell does
 * not decide a result. The last test installs a logger for the whole process and replaces it
 * before it ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/testing/env.h"
#include "startup/home_directory.h"
#include "startup/logging.h"
#include "startup/open_file_limit.h"
#include "startup/window_geometry.h"

namespace zephrin::startup {
namespace {

using zephrin::testing::ScopedEnv;

TEST(HomeDirectory, ExpandsOnlyALeadingTildeComponent) {
    ScopedEnv home("HOME", "/Users/u");
    struct Case {
        const char* input;
        const char* expected;
    };
    // "~user/x" lacks the "~/" prefix and "a/~/b" has its tilde further in, so both come back as
    // written; empty input gives an empty path, not an error.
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
    // A path without a leading tilde returns before HOME is looked up, so a missing HOME does not
    // matter here.
    EXPECT_EQ(home_directory("/x")->string(), "/x");
}

// The first argument counts only when it names a folder (links resolved); otherwise HOME as it
// stands, or "/tmp" without one. HOME is handed in: the test changes nothing other threads of the
// process read.
TEST(LaunchFolder, AFolderArgumentElseHome) {
    namespace fs = std::filesystem;
    zephrin::testing::TempDir root("launch");
    fs::create_directories(root / "project");
    std::ofstream(root / "file.txt") << "x";
    fs::create_directory_symlink(root / "project", root / "link");
    struct Case {
        std::optional<fs::path> argument;
        const char* home;
        fs::path expected;
    };
    // The file resolves but is no folder and the missing path does not resolve, so both fall
    // through to HOME. "/home/u/../u" shows that the fallback is neither resolved nor required to
    // exist.
    const Case cases[] = {
        {root / "project", "/home/u", fs::canonical(root / "project")},
        {root / "link", "/home/u", fs::canonical(root / "project")},
        {root / "project" / ".." / "project", "/home/u", fs::canonical(root / "project")},
        {root / "file.txt", "/home/u", "/home/u"},
        {root / "missing", "/home/u/../u", "/home/u/../u"},
        {std::nullopt, "/home/u", "/home/u"},
        {"", "/home/u", "/home/u"},
        {root / "file.txt", nullptr, "/tmp"},
    };
    for (const auto& c : cases) {
        // Keeps the text alive while launch_folder reads its pointer. No argument is passed as
        // null and an empty one as "", since the two are separate cases there.
        std::string argument = c.argument ? c.argument->string() : "";
        EXPECT_EQ(launch_folder(c.argument ? argument.c_str() : nullptr, c.home), c.expected)
            << argument;
    }
}

// A saved window keeps its place while that point lies on a display (edges included) and never
// reopens below 800 × 480; off every display it is centred with its saved size.
TEST(SavedWindowBounds, MinimumSizeAndDisplays) {
    // The displays stand side by side: the second covers x from 1920 to 3200 and y from 0 to 1024.
    std::vector<gui::Display> displays{{1, {{0, 0}, {1920, 1080}}, 1, true},
                                       {2, {{1920, 0}, {1280, 1024}}, 2, false}};
    struct Case {
        app_state::WindowState saved;
        gui::Bounds<> bounds;
        bool centered;
    };
    // Only the saved origin is looked up. {3200, 1024} is the far corner of the second display and
    // still counts, while x = -10 misses both although most of that window would be visible. Width
    // and height are raised separately: 500 × 900 becomes 800 × 900.
    const Case cases[] = {
        {{100, 50, 640, 400}, {{100, 50}, {800, 480}}, false},
        {{2000, 100, 1200, 900}, {{2000, 100}, {1200, 900}}, false},
        {{3200, 1024, 900, 700}, {{3200, 1024}, {900, 700}}, false},
        {{4000, 100, 1000, 700}, {{0, 0}, {1000, 700}}, true},
        {{-10, 10, 500, 900}, {{0, 0}, {800, 900}}, true},
    };
    for (const auto& c : cases) {
        auto got = saved_window_bounds(c.saved, displays);
        EXPECT_EQ(got.bounds, c.bounds) << c.saved.x << "," << c.saved.y;
        EXPECT_EQ(got.centered, c.centered) << c.saved.x << "," << c.saved.y;
    }
    // The launch passes an empty list when it has no platform to ask, and the window is then
    // centred.
    EXPECT_TRUE(saved_window_bounds({10, 10, 900, 700}, {}).centered);
}

// The arguments are the soft and the hard limit. The target is 10240, capped by the hard limit, so
// 256 under a hard 4096 gives 4096. A soft limit already at the target or above it gives no value,
// so 20000 is never lowered.
TEST(OpenFileLimit, RaisesTheSoftLimitTowardsTenThousand) {
    EXPECT_EQ(open_file_target(256, RLIM_INFINITY), rlim_t{10240});
    EXPECT_EQ(open_file_target(256, 4096), rlim_t{4096});
    EXPECT_EQ(open_file_target(20000, RLIM_INFINITY), std::nullopt);
    EXPECT_EQ(open_file_target(10240, 10240), std::nullopt);
    EXPECT_EQ(open_file_target(RLIM_INFINITY, RLIM_INFINITY), std::nullopt);
}

// "always" and "never" override the second argument and "auto" follows it. The match is
// case-sensitive: "Always" with false stays without colour.
TEST(Logging, StyleVariableDecidesColour) {
    EXPECT_EQ(log_colour("never", true), Colour::No);
    EXPECT_EQ(log_colour("always", false), Colour::Yes);
    EXPECT_EQ(log_colour("auto", true), Colour::Yes);
    EXPECT_EQ(log_colour("auto", false), Colour::No);
    EXPECT_EQ(log_colour(nullptr, false), Colour::No);
    EXPECT_EQ(log_colour("Always", false), Colour::No);
}

// WARN is padded to the width of ERROR so the targets line up, and the colour codes enclose the
// level name alone. The searches leave whatever precedes the level unchecked.
TEST(Logging, OneRecordIsOneLine) {
    auto plain = format_log_line(log::Level::Warn, "zephrin::app", "hello", Colour::No);
    EXPECT_EQ(plain.back(), '\n');
    EXPECT_NE(plain.find(" WARN  zephrin::app] hello\n"), std::string::npos) << plain;
    auto coloured = format_log_line(log::Level::Error, "t", "m", Colour::Yes);
    EXPECT_NE(coloured.find("\x1b[31mERROR\x1b[0m t] m\n"), std::string::npos) << coloured;
}

}  // namespace
}  // namespace zephrin::startup

namespace zephrin::startup {
namespace {

// Without the filter variable only warnings and errors reach the log.
TEST(Logging, DefaultFilterKeepsWarningsAndDropsInfo) {
    zephrin::testing::TempDir tmp("log");
    ScopedEnv filter(kLogFilterVariable, std::nullopt);
    // Colour codes around the level would break the search for " WARN  " below.
    ScopedEnv style(kLogStyleVariable, "never");
    int fd = ::open((tmp / "app.log").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    install_logger(fd);
    log::info("zephrin::app", "quiet {}", 1);
    log::warn("zephrin::app", "loud {}", 2);
    // The logger goes to another sink before the descriptor closes, so no later record is written
    // to a closed or reused number.
    log::install("warn", {});
    ::close(fd);
    std::ifstream in(tmp / "app.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("quiet"), std::string::npos);
    EXPECT_NE(text.find(" WARN  zephrin::app] loud 2\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace zephrin::startup
