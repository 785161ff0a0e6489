/*
 * Checks the copy from a hand-filled stat with values wider than 32 bits, then the descriptor
 * route against a real temporary file. The second test compares the descriptor's identity with a
 * stat of the same path, so both routes must agree on all seven fields.
 */
#include "persist/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/testing/env.h"

namespace zephrin::persist {
namespace {

// Every field is taken whole: a device number past 32 bits (as large filesystems and overlay
// mounts give) still tells two devices apart.
TEST(FileIdentity, TakesEveryFieldOfTheStatusWhole) {
    struct stat st {};
    st.st_dev = static_cast<dev_t>(0x1'0000'0007ull);
    st.st_ino = static_cast<ino_t>(0xFFFF'FFFF'0000'0001ull);
    st.st_size = 5'000'000'000;
    st.st_mtim = {1'700'000'000, 123};
    st.st_ctim = {1'700'000'001, 456};
    const FileIdentity id = identity_of(st);
    EXPECT_EQ(id.device, 0x1'0000'0007ull);
    EXPECT_EQ(id.inode, 0xFFFF'FFFF'0000'0001ull);
    EXPECT_EQ(id.size, 5'000'000'000);
    EXPECT_EQ(id.modified_seconds, 1'700'000'000);
    EXPECT_EQ(id.modified_nanoseconds, 123);
    EXPECT_EQ(id.changed_seconds, 1'700'000'001);
    EXPECT_EQ(id.changed_nanoseconds, 456);

    struct stat other = st;
    other.st_dev = static_cast<dev_t>(0x2'0000'0007ull);
    EXPECT_NE(identity_of(other), id) << "devices equal in their low 32 bits are still two";
}

TEST(FileIdentity, OfADescriptorIsTheIdentityOfItsFileOrTheSystemsError) {
    zephrin::testing::TempDir dir("file-identity");
    const auto file = dir.path() / "f";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the five bytes are written before the descriptor is opened.
    std::ofstream(file, std::ios::binary) << "three";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto id = identity_of_descriptor(fd);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    ::close(fd);
    ASSERT_TRUE(id.ok()) << id.error().to_string();
    EXPECT_EQ(*id, identity_of(st));
    EXPECT_EQ(id->size, 5);
    // The number was closed above, so fstat fails and the error branch is taken.
    EXPECT_FALSE(identity_of_descriptor(fd).ok()) << "a closed descriptor";
}

}  // namespace
}  // namespace zephrin::persist
