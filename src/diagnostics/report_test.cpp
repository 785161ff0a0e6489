/*
 * Checks the report files and the opening of their folder against real files in a temporary
 * directory. The desktop opener is replaced by a shell script placed first in PATH, which lets the
 * tests see the argument it was given and choose its exit status. Each test builds its own
 * directory, so none depends on another.
 */
#include "diagnostics/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::diagnostics {
namespace {

using zephrin::testing::read_file;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// A stand-in for the desktop opener: records its argument, exits with the given status.
void fake_opener(const TempDir& tmp, int status) {
    std::filesystem::create_directories(tmp / "bin");
    auto script = tmp / "bin" / "xdg-open";
    // The temporary stream closes at the end of the statement, so the script is complete before
    // anything runs it. printf '%s' adds no newline, which allows an exact comparison with the
    // folder path.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (tmp / "opened").string()
                          << "\"\nexit " << status << "\n";
    // A newly created file has no execute permission, and without it the script could not be
    // started.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

TEST(Report, HasTheFixedLayoutAndIsPrivate) {
    TempDir tmp("report");
    auto path = write_report(tmp.path(), "crash", 4242, "body line");
    ASSERT_TRUE(path.ok()) << path.error().to_string();
    EXPECT_TRUE(std::regex_match(path->filename().string(), std::regex("crash-[0-9]+\\.txt")));
    // The time comes from the clock, so the layout is matched as a pattern with any digits in its
    // place.
    std::regex layout(
        "Zephrin 1\\.0\\.69 \xE2\x80\x94 crash\nProcess: 4242\nUnix time \\(ms\\): [0-9]+\n\nbody "
        "line\n");
    EXPECT_TRUE(std::regex_match(read_file(*path), layout)) << read_file(*path);
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Report, AnExistingFileIsNeverOverwritten) {
    TempDir tmp("report");
    // Takes the exact name that kind "panic" and time 1000 lead to, so the exclusive create has to
    // fail.
    std::ofstream(tmp / "panic-1000.txt") << "earlier";
    EXPECT_FALSE(write_report_at(tmp.path(), "panic", 1, "b", 1000).ok());
    EXPECT_EQ(read_file(tmp / "panic-1000.txt"), "earlier");
    // Another moment gets its own file beside it.
    auto later = write_report_at(tmp.path(), "panic", 1, "b", 1001);
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->filename(), "panic-1001.txt");
}

TEST(Report, ReadTextPrefixStopsAtTheLimitAndReplacesBadBytes) {
    TempDir tmp("report");
    // The literal is split because a hex escape takes in all hex digits that follow: "\xFFcd"
    // would be read as one number. The file holds 7 bytes, and a limit of 6 cuts between C3 and
    // A9.
    std::ofstream(tmp / "f", std::ios::binary) << "ab\xFF"
                                                  "cd\xC3\xA9";
    EXPECT_EQ(*read_text_prefix(tmp / "f", 2), "ab");
    EXPECT_EQ(*read_text_prefix(tmp / "f", 100),
              "ab\xEF\xBF\xBD"
              "cd\xC3\xA9");
    // A multi-byte character cut by the limit turns into the replacement character.
    EXPECT_EQ(*read_text_prefix(tmp / "f", 6),
              "ab\xEF\xBF\xBD"
              "cd\xEF\xBF\xBD");
    EXPECT_FALSE(read_text_prefix(tmp / "missing", 1).ok());
}

TEST(Report, OpeningRecordsTheReportRelativeToTheRoot) {
    TempDir tmp("report");
    fake_opener(tmp, 0);
    // The script's directory comes first, so the PATH search in posix_spawnp finds it ahead of an
    // installed opener.
    ScopedEnv path("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    auto session = tmp / "crash" / "session-1-2";
    std::filesystem::create_directories(session);
    auto report = write_report(session, "crash", 2, "x");
    ASSERT_TRUE(report.ok());
    auto opened = open_crash_folder(*report);
    ASSERT_TRUE(opened.ok()) << opened.error().to_string();
    EXPECT_EQ(read_file(tmp / "opened"), session.string());
    EXPECT_EQ(read_file(tmp / "crash" / "last-opened"),
              "session-1-2/" + report->filename().string());
}

TEST(Report, AFailedOpenLeavesLastOpenedAlone) {
    TempDir tmp("report");
    // Exit status 3 makes reveal_folder fail, and open_crash_folder returns before it reaches the
    // step that writes last-opened.
    fake_opener(tmp, 3);
    ScopedEnv path("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    auto session = tmp / "crash" / "session-1-2";
    std::filesystem::create_directories(session);
    auto report = write_report(session, "crash", 2, "x");
    auto opened = open_crash_folder(*report);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().to_string(), "Could not open crash folder in Finder");
    EXPECT_FALSE(std::filesystem::exists(tmp / "crash" / "last-opened"));
}

}  // namespace
}  // namespace zephrin::diagnostics
