#include "diagnostics/previous_crash.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "diagnostics/report.h"

namespace zephrin::diagnostics {
namespace {

using zephrin::testing::read_file;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// In milliseconds, the unit of the start times: 24 × 3600 × 1000.
constexpr uint64_t kDay = 86'400'000;

// A pid that no process has: far above the kernel's limit.
constexpr int32_t kGonePid = 2'000'000'000;

std::filesystem::path make_session(const TempDir& tmp, uint64_t start, int32_t pid) {
    auto p = tmp / ("session-" + std::to_string(start) + "-" + std::to_string(pid));
    std::filesystem::create_directories(p);
    return p;
}

// Sets access and modification time alike, in whole seconds since the epoch.
void set_mtime(const std::filesystem::path& p, time_t seconds) {
    timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes(p.c_str(), times);
}

// The script appends its first argument as a line to `opened`, so that file tells both what was
// opened and how often.
void fake_opener(const TempDir& tmp) {
    std::filesystem::create_directories(tmp / "bin");
    auto script = tmp / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << (tmp / "opened").string()
                          << "\"\n";
    // A newly written file is not executable, and the script could not be run without this.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

TEST(SessionFolders, NamesParseAsStartAndSignedPid) {
    struct Case {
        const char* name;
        bool parses;
        int32_t pid;
    };
    // The pid is bounded by 32 bits with sign: 2147483648 is one too large, yet its negative is
    // exactly INT32_MIN and parses.
    const Case cases[] = {
        {"session-1700000000000-42", true, 42},
        {"session-1-+7", true, 7},
        {"session-1--7", true, -7},
        {"session-+5-1", true, 1},
        {"session-abc-def", false, 0},
        {"session-1", false, 0},
        {"session-1-2-3", false, 0},
        {"session--1-2", false, 0},
        {"session-1-2147483648", false, 0},
        {"session-1--2147483648", true, INT32_MIN},
        {"other-1-2", false, 0},
    };
    for (const auto& c : cases) {
        auto parsed = parse_session_folder_name(c.name);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.name;
        if (parsed && c.parses) {
            EXPECT_EQ(parsed->pid, c.pid) << c.name;
        }
    }
}

TEST(SessionFolders, TidyKeepsTheTenNewestAndLivingOnes) {
    TempDir tmp("tidy");
    uint64_t old = unix_millis() - 20 * kDay;
    std::vector<std::filesystem::path> folders;
    // The start times rise with the index, so folders 2 to 11 are the ten newest and only 0 and 1
    // may go, both being past the 14 days.
    for (int i = 0; i < 12; ++i)
        folders.push_back(make_session(tmp, old + i, kGonePid));
    // Without a parsed start time a folder has no age, so tidying must leave it alone.
    auto letters = tmp / "session-abc-def";
    std::filesystem::create_directories(letters);
    tidy_session_folders(tmp.path(), tmp / "session-current-1");
    EXPECT_FALSE(std::filesystem::exists(folders[0]));
    EXPECT_FALSE(std::filesystem::exists(folders[1]));
    for (int i = 2; i < 12; ++i)
        EXPECT_TRUE(std::filesystem::exists(folders[i])) << i;
    EXPECT_TRUE(std::filesystem::exists(letters));
}

TEST(SessionFolders, TidySparesLivingYoungAndCurrentFolders) {
    TempDir tmp("tidy");
    uint64_t now = unix_millis();
    // These ten take all the places kept for the newest, so each folder below survives only
    // through a reason of its own.
    for (int i = 0; i < 10; ++i)
        make_session(tmp, now - i, kGonePid);
    // Old enough to go, but it carries this test's own pid, which is certainly running.
    auto living = make_session(tmp, now - 30 * kDay, ::getpid());
    auto young = make_session(tmp, now - 2 * kDay, kGonePid);
    auto current = make_session(tmp, now - 31 * kDay, kGonePid);
    // Signalling pid 0 would address the caller's own process group and succeed, so this folder
    // would look alive if 0 were not ruled out.
    auto zero_pid = make_session(tmp, now - 32 * kDay, 0);
    auto gone = make_session(tmp, now - 33 * kDay, kGonePid);
    tidy_session_folders(tmp.path(), current);
    EXPECT_TRUE(std::filesystem::exists(living));
    EXPECT_TRUE(std::filesystem::exists(young));
    EXPECT_TRUE(std::filesystem::exists(current));
    EXPECT_FALSE(std::filesystem::exists(zero_pid));
    EXPECT_FALSE(std::filesystem::exists(gone));
}

TEST(PreviousCrash, NewestReportWinsAndOddFoldersStillCount) {
    TempDir tmp("newest");
    auto a = make_session(tmp, 1, kGonePid);
    auto letters = tmp / "session-letters";
    std::filesystem::create_directories(letters);
    auto current = make_session(tmp, 9, ::getpid());
    std::ofstream(a / "crash-1.txt") << "x";
    std::ofstream(a / "panic-2.txt") << "x";
    std::ofstream(a / "app.log") << "x";
    std::ofstream(letters / "panic-3.txt") << "x";
    std::ofstream(current / "crash-4.txt") << "x";
    set_mtime(a / "crash-1.txt", 1000);
    set_mtime(a / "panic-2.txt", 2000);
    // The two times of 9000 are decoys: app.log has the wrong name and crash-4.txt lies in the
    // current folder. Of the remaining 1000, 2000 and 3000 the last wins, although its folder's
    // name does not parse.
    set_mtime(a / "app.log", 9000);
    set_mtime(letters / "panic-3.txt", 3000);
    set_mtime(current / "crash-4.txt", 9000);
    auto newest = newest_report(tmp.path(), current);
    ASSERT_TRUE(newest);
    EXPECT_EQ(*newest, letters / "panic-3.txt");
}

TEST(PreviousCrash, RevealsOnlyWhatWasNotShownYet) {
    TempDir tmp("reveal");
    fake_opener(tmp);
    // The test's own directory is searched first, so its xdg-open hides an installed one; the
    // system directories stay for whatever else is run.
    ScopedEnv path("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    // The scanned root is a subfolder, which keeps `bin` and `opened` out of the scan.
    auto root = tmp / "crash";
    std::filesystem::create_directories(root);
    uint64_t now = unix_millis();
    auto earlier =
        root / ("session-" + std::to_string(now - 5000) + "-" + std::to_string(kGonePid));
    std::filesystem::create_directories(earlier);
    auto current = root / ("session-" + std::to_string(now) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(current);
    auto report = write_report(earlier, "crash", kGonePid, "x");
    ASSERT_TRUE(report.ok());

    check_previous_crash(current);
    auto relative = earlier.filename().string() + "/" + report->filename().string();
    // The marker holds the report's path relative to the root, without a line break, which is the
    // form check_previous_crash compares with.
    EXPECT_EQ(read_file(root / "last-opened"), relative);
    // The opener receives the folder that holds the report, not the report file.
    EXPECT_EQ(read_file(tmp / "opened"), earlier.string() + "\n");

    // Already shown: the next start reveals nothing.
    check_previous_crash(current);
    // The script appends, so a second opening would have left a second line here.
    EXPECT_EQ(read_file(tmp / "opened"), earlier.string() + "\n");

    // Without a session folder nothing happens at all.
    check_previous_crash(std::nullopt);
    EXPECT_EQ(read_file(tmp / "opened"), earlier.string() + "\n");
}

}  // namespace
}  // namespace zephrin::diagnostics
