#include "base/temp_ledger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::write_file;

size_t notes_in(const fs::path& ledger) {
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(ledger, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

// A process killed while it writes a noted temporary file leaves it behind; the next sweep
// removes it and its note, and nothing else.
TEST(TempLedger, TheSweepRemovesWhatAKilledWriteLeftAndNothingElse) {
    testing::TempDir dir{"ledger"};
    const fs::path ledger = dir / "saving";
    const fs::path temp = dir / ".tmpABC123";
    write_file(dir / ".tmpUSER01", "the user's own");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto note = TempNote::note(ledger, temp);
        if (!note)
            ::_exit(2);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || !note->created(fd))
            ::_exit(3);
        (void)::write(fd, "half of a large file", 20);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(temp));
    EXPECT_EQ(notes_in(ledger), 1u);

    EXPECT_EQ(sweep_temp_ledger(ledger), 1u);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(notes_in(ledger), 0u);
    EXPECT_TRUE(fs::exists(dir / ".tmpUSER01"));
}

// A note names a file only as long as it is the file created: one replaced since, or a path
// noted but never created, or one whose identity never reached its note, is left alone; a
// finished write leaves no note.
TEST(TempLedger, OnlyTheVeryFileCreatedIsEverRemoved) {
    testing::TempDir dir{"ledger"};
    const fs::path ledger = dir / "saving";
    {
        auto note = TempNote::note(ledger, dir / ".tmpDONE00");
        ASSERT_TRUE(note.ok());
        EXPECT_EQ(notes_in(ledger), 1u);
    }
    EXPECT_EQ(notes_in(ledger), 0u) << "dropped with its save";

    const fs::path temp = dir / ".tmpCASE00";
    auto identity = [&] {
        struct stat st {};
        EXPECT_EQ(::lstat(temp.c_str(), &st), 0);
        return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n";
    };
    struct Case {
        const char* name;
        bool create;
        bool with_identity;
        bool replaced;
        bool removed;
    } cases[] = {
        {"noted, never created", false, false, false, false},
        {"created, its identity not noted yet", true, false, false, false},
        {"replaced by another file of the same name", true, true, true, false},
        {"the file created", true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string note = temp.native();
        if (c.create)
            write_file(temp, "bytes");
        if (c.with_identity) {
            note.push_back(char{0});
            note += identity();
        }
        if (c.replaced) {
            // Another file takes the name (and so another inode) after the note was made.
            write_file(dir / "other", "someone else's");
            fs::rename(dir / "other", temp);
        }
        fs::create_directories(ledger);
        write_file(ledger / "abc.note", note);
        EXPECT_EQ(sweep_temp_ledger(ledger), c.removed ? 1u : 0u);
        EXPECT_EQ(notes_in(ledger), 0u);
        EXPECT_EQ(fs::exists(temp), c.create && !c.removed);
        fs::remove(temp);
    }
}

}  // namespace
}  // namespace zephrin
