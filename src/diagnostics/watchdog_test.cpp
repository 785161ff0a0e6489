/*
 * Checks the parsing of the process id, the argument checks of the watchdog mode, and the shutdown
 * message on a pipe. No child process is started: the mode is called in this process with
 * arguments it must refuse, and the shutdown test acts as the reader itself.
 */
#include "diagnostics/watchdog.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"
#include "diagnostics/report.h"

namespace zephrin::diagnostics {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

TEST(Watchdog, ProcessIdArgumentIsStrictDecimal) {
    struct Case {
        const char* text;
        std::optional<uint32_t> expected;
    };
    // The limits sit side by side: 4294967295 is the largest 32-bit value and is accepted,
    // 4294967296 is one more and is not. Only one leading plus is removed, so "++1" fails on the
    // second.
    const Case cases[] = {
        {"123", 123u},
        {"+123", 123u},
        {"4294967295", 4294967295u},
        {"-123", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"4294967296", std::nullopt},
        {" 1", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_watch_pid(c.text), c.expected) << c.text;
}

// Each of these ends the mode at once without reading input or writing anything.
TEST(Watchdog, ModeDoesNothingOutsideTheCrashFolder) {
    TempDir tmp("watchdog");
    ScopedEnv state("ZEPHRIN_STATE_DIR", tmp.path().string());
    std::filesystem::create_directories(tmp / "crash" / "session-1-1");
    // Built from the canonical crash folder so that these cases pass the folder comparison and can
    // be refused only for their process id.
    std::string inside = (std::filesystem::canonical(tmp / "crash") / "session-1-1").string();
    std::vector<std::vector<std::string>> argument_lists = {
        {},
        {"12a", inside},
        {"-5", inside},
        {"4242"},
        {"0", inside},
        {"1", inside},
        {"4242", "/tmp/x"},
        {"4242", (tmp / "elsewhere" / "session-1-1").string()},
    };
    for (auto& args : argument_lists) {
        // The program name and flag fill positions 0 and 1, so an empty list gives argc 2 and a
        // lone process id gives 3, both too few.
        std::vector<std::string> all = {"zephrin", "--diagnostics-watch"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        watchdog_mode(static_cast<int>(argv.size()), argv.data());
    }
    // An accepted list could have left a report here once its input ended.
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "crash" / "session-1-1"));
}

TEST(Watchdog, CleanShutdownIsSaidOnce) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Diagnostics diagnostics;
    // With pid -1 the waitpid step is skipped, so only the pipe handling is tested.
    diagnostics.watchdog = WatchdogChild{-1, fds[1], std::nullopt};
    notify_clean_shutdown(diagnostics);
    notify_clean_shutdown(diagnostics);
    char buffer[8];
    // Both calls have already run and the buffer has room for 8 bytes, so a result of 1 shows that
    // the second call added nothing.
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 'Q');
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 0);  // closed after the one byte
    ::close(fds[0]);
}

}  // namespace
}  // namespace zephrin::diagnostics
