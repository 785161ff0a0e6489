/*
 * Runs write_file_atomic against real files in a folder made for each test, covering replacement,
 * a failing rename and a sibling path that is already taken. Failures are checked by what remains
 * on disk as well as by the result.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "base/testing/files.h"

namespace zephrin {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::read_file;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart; leftovers under the same name are
        // removed before the folder is made.
        dir_ = fs::temp_directory_path() /
               ("zephrin-atomic-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The hook is process-wide, so a replacement left in place would reach the next test.
        testing::set_rename_for_testing(nullptr);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(AtomicFileTest, CreatesAndReplacesWithTheRequestedMode) {
    fs::path target = dir_ / "config.json";
    // The first round creates the file and the later two replace it; the content differs each
    // time, so a write that left the old file would show.
    for (Sync sync : {Sync::None, Sync::File, Sync::FileAndFolder}) {
        std::string content = "{\"sync\":" + std::to_string(static_cast<int>(sync)) + "}";
        ASSERT_TRUE(write_file_atomic(target, content, {sync, 0600}).ok());
        EXPECT_EQ(read_file(target), content);
    }
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(atomic_temp_path(target)));
}

TEST_F(AtomicFileTest, FailingRenameLeavesTheOldFileAndNoSibling) {
    fs::path target = dir_ / "session.json";
    ASSERT_TRUE(write_file_atomic(target, "old").ok());
    testing::set_rename_for_testing([](const char*, const char*) {
        errno = EXDEV;
        return -1;
    });
    auto r = write_file_atomic(target, "new");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_string().find("Cannot write "), std::string::npos);
    EXPECT_NE(r.error().to_string().find("Invalid cross-device link"), std::string::npos);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(fs::exists(atomic_temp_path(target)));
}

TEST_F(AtomicFileTest, UnwritableSiblingFailsWithoutTouchingTheTarget) {
    fs::path target = dir_ / "state.json";
    ASSERT_TRUE(write_file_atomic(target, "kept").ok());
    // A folder where the sibling would go makes creating it fail, even for root.
    fs::create_directory(atomic_temp_path(target));
    auto r = write_file_atomic(target, "lost?");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(read_file(target), "kept");
}

TEST_F(AtomicFileTest, RefusesASymlinkedSibling) {
    fs::path target = dir_ / "a.json";
    fs::path elsewhere = dir_ / "elsewhere";
    { std::ofstream(elsewhere) << "untouched"; }
    // O_NOFOLLOW makes the open fail on the link; without it, O_TRUNC would empty the linked file.
    fs::create_symlink(elsewhere, atomic_temp_path(target));
    EXPECT_FALSE(write_file_atomic(target, "x").ok());
    EXPECT_EQ(read_file(elsewhere), "untouched");
}

}  // namespace
}  // namespace zephrin
