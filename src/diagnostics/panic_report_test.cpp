/*
 * Checks the report's text piece by piece, then the whole path from a real panic to the file on
 * disk.
 */
#include "diagnostics/panic_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/testing/env.h"

namespace zephrin::diagnostics {
namespace {

using zephrin::testing::TempDir;

TEST(PanicReport, ThreadLineQuotesTheName) {
    EXPECT_EQ(thread_label("main"), "Some(\"main\")");
    EXPECT_EQ(thread_label("zephrin-cleanup"), "Some(\"zephrin-cleanup\")");
    // The raw name a"b\c has five characters; the quote and the backslash each gain a backslash,
    // which makes seven.
    EXPECT_EQ(thread_label("a\"b\\c"), "Some(\"a\\\"b\\\\c\")");
    EXPECT_EQ(thread_label(""), "None");
}

TEST(PanicReport, BodyNamesPlaceMessageThreadAndBacktrace) {
    // The expected head is built from this same location, so moving the test within the file does
    // not break it.
    PanicInfo info{"broken", std::source_location::current()};
    auto body = panic_report_body(info, "zephrin-cleanup", "  0: frame");
    std::string expected_head = std::string("panicked at ") + info.location.file_name() + ":" +
                                std::to_string(info.location.line()) + ":" +
                                std::to_string(info.location.column()) + ":\nbroken\n";
    EXPECT_EQ(body.substr(0, expected_head.size()), expected_head);
    EXPECT_NE(body.find("\nThread: Some(\"zephrin-cleanup\")\n\n  0: frame"), std::string::npos);
}

// A panic on a named thread leaves a report in the session folder before the process aborts.
TEST(PanicReportDeathTest, PanicWritesTheReportThenAborts) {
    TempDir tmp("panic");
    // The statement runs in a child process that aborts, while the file it wrote stays for the
    // parent to read. The process id in the file name is the child's, hence the pattern below.
    EXPECT_DEATH(
        {
            install_panic_report_hook(tmp.path());
            std::thread([] {
                // Must come before the panic, since the hook reads the name at that moment.
                set_current_thread_name("zephrin-cleanup");
                panic("invariant broken");
            }).join();
        },
        "invariant broken");
    std::filesystem::path report;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
        report = entry.path();
    ASSERT_FALSE(report.empty());
    EXPECT_TRUE(std::regex_match(report.filename().string(), std::regex("panic-[0-9]+\\.txt")));
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    // The bytes E2 80 94 are a dash in UTF-8. This heading is not part of panic_report_body's
    // text; write_report puts it in front.
    EXPECT_NE(text.str().find(" \xE2\x80\x94 panic\nProcess: "), std::string::npos);
    EXPECT_NE(text.str().find(":\ninvariant broken\nThread: Some(\"zephrin-cleanup\")\n\n"),
              std::string::npos)
        << text.str();
}

}  // namespace
}  // namespace zephrin::diagnostics
