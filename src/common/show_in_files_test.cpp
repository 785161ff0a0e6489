/*
 * Runs the reveal against small shell scripts named `dbus-send` and `xdg-open`, on a PATH that
 * holds nothing else. Both append their arguments to one `calls` file, so a test reads back what
 * ran and with which URI, while the exit statuses choose the outcome. The tests of the threaded
 * form also wait for the named thread to end before they judge what it told the user.
 */
#include "common/show_in_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "base/user_notice.h"

namespace zephrin::common {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// A program on the test's PATH that records its arguments and exits with `status`.
void stand_in(const TempDir& root, const std::string& name, int status) {
    const auto path = root / ("bin/" + name);
    // `/bin/sh` is an absolute path and `echo` and `exit` are built into the shell, so the script
    // runs although PATH holds only the test's `bin`. `$*` joins the arguments with single spaces,
    // one call to a line.
    zephrin::testing::write_file(path, "#!/bin/sh\necho \"$*\" >> \"" + (root / "calls").string() +
                                           "\"\nexit " + std::to_string(status) + "\n");
    ::chmod(path.c_str(), 0755);
}

std::string calls(const TempDir& root) {
    std::ifstream in(root / "calls");
    std::string all, line;
    while (std::getline(in, line))
        all += line + "\n";
    return all;
}

// Whether a reveal's thread of this process is still running.
bool reveal_running() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        // A thread can end between the listing and this open; its name then cannot be read and the
        // entry is passed over.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == kRevealThread)
            return true;
    }
    return false;
}

TEST(ShowInFiles, TheFileManagerFirstThenTheFoldersHandler) {
    // `folder_opened` records that the handler was asked, not that it succeeded: with exit status
    // 3 the folder's URI is logged and `shown` is still false.
    struct Case {
        const char* why;
        int file_manager;  // exit status of the FileManager1 call; -1: no dbus-send at all
        int handler;       // exit status of xdg-open; -1: no xdg-open at all
        bool shown;
        bool folder_opened;
    } cases[] = {
        {"the file manager selects it", 0, 0, true, false},
        {"no file manager service: the folder opens", 1, 0, true, true},
        {"no D-Bus tools: the folder opens", -1, 0, true, true},
        {"nothing handles folders", 1, 3, false, true},
        {"neither program is there", -1, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir root{"show-files"};
        std::filesystem::create_directories(root / "bin");
        if (c.file_manager >= 0)
            stand_in(root, "dbus-send", c.file_manager);
        if (c.handler >= 0)
            stand_in(root, "xdg-open", c.handler);
        ScopedEnv path{"PATH", (root / "bin").string()};
        EXPECT_EQ(show_in_files_blocking("/home/user/my project/notes.md"), c.shown);
        const std::string said = calls(root);
        if (c.file_manager >= 0) {
            EXPECT_NE(said.find("org.freedesktop.FileManager1.ShowItems "
                                "array:string:file:///home/user/my%20project/notes.md string:"),
                      std::string::npos)
                << said;
        }
        // The newline in the needle tells the folder from the file: the file's URI goes on with
        // "/notes.md" after the same "my%20project".
        EXPECT_EQ(said.find("file:///home/user/my%20project\n") != std::string::npos,
                  c.folder_opened)
            << said;
    }
}

// A file the file manager took is shown, and nothing is said.
TEST(ShowInFiles, AShownFileSaysNothing) {
    // A notice left from before would fail the check for silence below.
    user_notice::testing::reset();
    TempDir root{"show-files"};
    std::filesystem::create_directories(root / "bin");
    stand_in(root, "dbus-send", 0);
    ScopedEnv path{"PATH", (root / "bin").string()};
    show_in_files("/home/user/notes.md");
    // Whatever the reveal has to say, it says before its thread ends (named before it runs the
    // file manager).
    ASSERT_TRUE(
        zephrin::testing::wait_until([&] { return !calls(root).empty() && !reveal_running(); }));
    EXPECT_TRUE(user_notice::take().empty());
    user_notice::testing::reset();
}

TEST(ShowInFiles, NothingToShowItInIsToldToTheUser) {
    user_notice::testing::reset();
    TempDir root{"show-files"};
    std::filesystem::create_directories(root / "bin");
    stand_in(root, "dbus-send", 1);
    stand_in(root, "xdg-open", 4);
    ScopedEnv path{"PATH", (root / "bin").string()};
    show_in_files("/home/user/notes.md");
    std::vector<std::string> said;
    // Every poll takes the notices that are there, so they are gathered in `said` across polls
    // instead of being compared within one.
    ASSERT_TRUE(zephrin::testing::wait_until([&] {
        for (std::string& notice : user_notice::take())
            said.push_back(std::move(notice));
        return !said.empty() && !reveal_running();
    }));
    EXPECT_EQ(said, std::vector<std::string>{"No file manager to show notes.md in"});
    // The root has no last component to name, so the path itself is shown.
    EXPECT_EQ(no_file_manager_text("/"), "No file manager to show / in");
    EXPECT_EQ(no_file_manager_text("/p/a\u202Eb\nc"), "No file manager to show a\\u{202E}b\\nc in")
        << "the name's controls show as escapes";
    user_notice::testing::reset();
}

}  // namespace
}  // namespace zephrin::common
