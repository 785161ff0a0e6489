#include "persist/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"

namespace zephrin::persist {
namespace {

namespace fs = std::filesystem;

// What opening each kind of path gives: the file's bytes, or the error text and whether the file
// was missing. A symbolic link is not followed and a FIFO does not block the open.
TEST(RegularFile, OnlyARegularFileOpensAndAMissingOneSaysSo) {
    zephrin::testing::TempDir dir("regular-file");
    zephrin::testing::write_file(dir.path() / "file", "bytes");
    fs::create_symlink(dir.path() / "file", dir.path() / "link");
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string expected;
        bool missing;
    } cases[] = {
        {"file", "bytes", false},
        {"absent", "error: No such file or directory", true},
        {"link", "error: Too many levels of symbolic links", false},
        {"folder", "error: Not a regular file", false},
        {"fifo", "error: Not a regular file", false},
    };
    for (const auto& c : cases) {
        bool missing = !c.missing;
        Result<int> fd = open_regular_file(dir.path() / c.name, &missing);
        std::string got;
        if (fd.ok()) {
            // Reads from here on wait for data as reads normally do.
            EXPECT_EQ(::fcntl(*fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
            Result<std::string> bytes = read_up_to(*fd, 100);
            ::close(*fd);
            got = bytes.ok() ? *bytes : "read error: " + bytes.error().to_string();
        } else {
            got = "error: " + fd.error().to_string();
        }
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(missing, c.missing) << c.name;
        // The flag is optional.
        Result<int> again = open_regular_file(dir.path() / c.name);
        EXPECT_EQ(again.ok(), fd.ok()) << c.name;
        if (again.ok())
            ::close(*again);
    }
}

// Reads on a thread of its own: a read that never stops at the end of the file fails the test
// with what it waited for instead of hanging it.
std::optional<Result<std::string>> read_on_a_thread(int fd, size_t limit) {
    auto result = std::make_shared<std::promise<Result<std::string>>>();
    std::future<Result<std::string>> done = result->get_future();
    std::thread([fd, limit, result] { result->set_value(read_up_to(fd, limit)); }).detach();
    if (done.wait_for(zephrin::testing::kRealThreadDeadline) != std::future_status::ready)
        return std::nullopt;
    return done.get();
}

// At most `limit` bytes, across as many reads as it takes; an end of file ends it sooner.
TEST(RegularFile, ReadsUpToTheLimitAcrossManyReads) {
    zephrin::testing::TempDir dir("regular-file");
    std::string big;
    for (int i = 0; big.size() < 40000; ++i)
        big += std::to_string(i) + ",";
    zephrin::testing::write_file(dir.path() / "big", big);
    const struct {
        size_t limit;
        std::string expected;
    } cases[] = {
        {0, ""},           {7, big.substr(0, 7)}, {20000, big.substr(0, 20000)},
        {big.size(), big}, {big.size() + 1, big}, {1 << 20, big},
    };
    for (const auto& c : cases) {
        Result<int> fd = open_regular_file(dir.path() / "big");
        ASSERT_TRUE(fd.ok()) << fd.error().to_string();
        std::optional<Result<std::string>> read = read_on_a_thread(*fd, c.limit);
        ASSERT_TRUE(read) << "reading up to " << c.limit << " bytes never ended";
        ::close(*fd);
        ASSERT_TRUE(read->ok()) << read->error().to_string();
        EXPECT_EQ((*read)->size(), c.expected.size()) << c.limit;
        EXPECT_TRUE(**read == c.expected) << c.limit;
    }
}

TEST(RegularFile, AFailedReadIsTheSystemsError) {
    zephrin::testing::TempDir dir("regular-file");
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    Result<std::string> read = read_up_to(folder, 10);
    ::close(folder);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().to_string(), "Is a directory");
}

}  // namespace
}  // namespace zephrin::persist
