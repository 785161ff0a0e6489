#include "app_state/draft_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/testing/env.h"

namespace zephrin::app_state {
namespace {

// A record written by an earlier version restores, and is written back byte for byte: the
// stored form of a file's identity does not move with the type that holds it.
TEST(DraftFileRef, AStoredRecordReadsBackAndIsWrittenAsItWas) {
    const std::string stored =
        R"({"path":"/home/u/notes.md","device":4294967303,"inode":1311768467294899695,)"
        R"("size":5000000000,"modified":[1700000000,123],"changed":[1700000001,456],)"
        R"("sha256":"00ff"})";
    auto ref = DraftFileRef::from_json(stored);
    ASSERT_TRUE(ref.ok()) << ref.error().to_string();
    EXPECT_EQ(ref->path, "/home/u/notes.md");
    EXPECT_EQ(ref->identity.device, 4294967303ull);
    EXPECT_EQ(ref->identity.inode, 1311768467294899695ull);
    EXPECT_EQ(ref->identity.size, 5000000000);
    EXPECT_EQ(ref->identity.modified_seconds, 1700000000);
    EXPECT_EQ(ref->identity.modified_nanoseconds, 123);
    EXPECT_EQ(ref->identity.changed_seconds, 1700000001);
    EXPECT_EQ(ref->identity.changed_nanoseconds, 456);
    EXPECT_EQ(ref->sha256, "00ff");
    EXPECT_EQ(ref->to_json(), stored);
}

TEST(DraftFileRef, NamesTheFileAsItIsAndNoticesWhenItChanges) {
    zephrin::testing::TempDir dir("draft-file");
    const auto file = dir.path() / "notes.md";
    std::ofstream(file, std::ios::binary) << "saved";
    EXPECT_FALSE(reference_saved_file(file, components::Rope("other")));
    auto ref = reference_saved_file(file, components::Rope("saved"));
    ASSERT_TRUE(ref);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(ref->identity, persist::identity_of(st));
    EXPECT_TRUE(file_unchanged(*ref));
    std::string read;
    ASSERT_TRUE(read_referenced_file(*ref, 1024, [&](std::string_view p) { read += p; }).ok());
    EXPECT_EQ(read, "saved");

    std::ofstream(file, std::ios::binary) << "saved, then more";
    EXPECT_FALSE(file_unchanged(*ref));
    EXPECT_FALSE(read_referenced_file(*ref, 1024, [](std::string_view) {}).ok());
}

// Naming a file and reading it back hold no descriptor once they return, whichever way they went,
// so a long session never runs out of them.
TEST(DraftFileRef, NamingAndReadingTheFileLeaveNoDescriptorOpen) {
    zephrin::testing::TempDir dir("draft-file-descriptors");
    const auto file = dir.path() / "notes.md";
    std::ofstream(file, std::ios::binary) << "saved";
    auto open_descriptors = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    const size_t before = open_descriptors();
    auto ref = reference_saved_file(file, components::Rope("saved"));
    ASSERT_TRUE(ref);
    EXPECT_FALSE(reference_saved_file(file, components::Rope("other")));
    ASSERT_TRUE(read_referenced_file(*ref, 1024, [](std::string_view) {}).ok());
    EXPECT_FALSE(read_referenced_file(*ref, 2, [](std::string_view) {}).ok()) << "over the limit";
    std::ofstream(file, std::ios::binary) << "SAVED";
    EXPECT_FALSE(read_referenced_file(*ref, 1024, [](std::string_view) {}).ok()) << "other bytes";
    EXPECT_EQ(open_descriptors(), before);
}

// A file whose bytes cannot be read (a failing disk; here the process's own memory, whose first
// page is never mapped) is named by no record and gives no saved text back: the read ends with its
// error instead of trying again.
TEST(DraftFileRef, AFileThatCannotBeReadIsNeitherNamedNorReadBack) {
    const std::filesystem::path unreadable = "/proc/self/mem";
    EXPECT_FALSE(reference_saved_file(unreadable, components::Rope()));
    struct stat st {};
    ASSERT_EQ(::stat(unreadable.c_str(), &st), 0);
    const DraftFileRef ref{unreadable, persist::identity_of(st),
                           "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"};
    auto read = read_referenced_file(ref, 1024, [](std::string_view) {});
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().to_string(), "Input/output error");
}

}  // namespace
}  // namespace zephrin::app_state
