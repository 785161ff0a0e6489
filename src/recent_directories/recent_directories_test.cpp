#include "recent_directories/recent_directories.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "base/user_notice.h"

namespace zephrin::recent_directories {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> listed(RecentDirectoriesStore& store) {
    auto paths = store.list();
    EXPECT_TRUE(paths) << (paths ? "" : paths.error().to_string());
    return paths ? *paths : std::vector<std::string>{};
}

struct Fixture {
    zephrin::testing::TempDir dir{"recent"};
    RecentDirectoriesStore store = RecentDirectoriesStore::open(dir / "history.sqlite3");
    fs::path folder(const std::string& name) {
        fs::create_directories(dir / name);
        return fs::canonical(dir / name);
    }
};

TEST(RecentDirectories, NewestFirstOneRowPerFolder) {
    Fixture f;
    auto a = f.folder("a"), b = f.folder("b");
    EXPECT_TRUE(listed(f.store).empty());
    ASSERT_TRUE(f.store.record(a, 1000));
    ASSERT_TRUE(f.store.record(b, 2000));
    ASSERT_TRUE(f.store.record(a, 3000));
    EXPECT_EQ(listed(f.store), (std::vector<std::string>{a.string(), b.string()}));
}

TEST(RecentDirectories, ANewRecordListsFirstEvenWhenTheClockWentBack) {
    Fixture f;
    auto a = f.folder("a"), b = f.folder("b"), c = f.folder("c");
    ASSERT_TRUE(f.store.record(a, 5000));
    ASSERT_TRUE(f.store.record(b, 100));   // clock went back
    ASSERT_TRUE(f.store.record(c, 5001));  // within the same millisecond as b's forced time
    EXPECT_EQ(listed(f.store), (std::vector<std::string>{c.string(), b.string(), a.string()}));
}

TEST(RecentDirectories, LinksAreResolvedAndOnlyFoldersAreKept) {
    Fixture f;
    auto target = f.folder("target");
    fs::create_directory_symlink(target, f.dir / "link");
    ASSERT_TRUE(f.store.record(f.dir / "link" / ".", 1));
    EXPECT_EQ(listed(f.store), (std::vector<std::string>{target.string()}));

    std::ofstream(f.dir / "file.txt") << "x";
    auto file = f.store.record(f.dir / "file.txt", 2);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().to_string(), "Recent path is not a directory");
    EXPECT_FALSE(f.store.record(f.dir / "missing", 3));
    EXPECT_FALSE(f.store.record(f.dir / "bad\xFFname", 4));
    fs::create_directory(f.dir / "bad\xFFname");
    auto not_utf8 = f.store.record(f.dir / "bad\xFFname", 5);
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().to_string(), "Directory path is not UTF-8");
    EXPECT_EQ(listed(f.store).size(), 1u);
}

TEST(RecentDirectories, KeepsTheNewestHundredAndHidesRemovedFolders) {
    Fixture f;
    for (int i = 0; i < 101; ++i)
        ASSERT_TRUE(f.store.record(f.folder("d" + std::to_string(i)), 1000 + i));
    auto paths = listed(f.store);
    ASSERT_EQ(paths.size(), 100u);
    EXPECT_EQ(paths.front(), f.folder("d100").string());
    EXPECT_EQ(paths.back(), f.folder("d1").string());

    fs::remove(f.dir / "d100");
    EXPECT_EQ(listed(f.store).size(), 99u);
}

TEST(RecentDirectories, AnUnopenableStoreAnswersWithItsOpenError) {
    zephrin::testing::TempDir dir("recent");
    fs::create_directory(dir / "history.sqlite3");  // a folder where the file should be
    auto store = RecentDirectoriesStore::open(dir / "history.sqlite3");
    auto list = store.list();
    ASSERT_FALSE(list);
    auto record = store.record(dir.path(), 1);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().to_string(), list.error().to_string());
}

// A file that is not the store the user expects is neither read nor replaced, and the user hears
// of it (the open error alone went nowhere but the list requests).
TEST(RecentDirectories, AnUnreadableStoreIsKeptAndTheUserIsTold) {
    user_notice::testing::reset();
    zephrin::testing::TempDir dir("recent");
    const std::string junk(4096, '\x5a');
    std::ofstream(dir / "history.sqlite3", std::ios::binary) << junk;
    auto store = RecentDirectoriesStore::open(dir / "history.sqlite3");
    EXPECT_FALSE(store.list());
    auto notices = user_notice::take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "Recent directories unavailable: file is not a database; original data has been "
              "retained");
    std::ifstream in(dir / "history.sqlite3", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

// Requests are served in arrival order on the thread, so a list sees the records sent before it.
TEST(RecentDirectories, ThreadServesRequestsInOrder) {
    zephrin::testing::TempDir dir("recent");
    fs::create_directories(dir / "project");
    auto service = RecentDirectories::start(dir / "history.sqlite3");
    ASSERT_TRUE(service);
    auto [tx, rx] = gui::bounded_channel<ListReply>(1);
    (*service)->record(dir / "project");
    (*service)->list(std::move(tx));
    (*service)->close();
    (*service)->join();
    auto reply = rx.try_recv();
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(**reply, (std::vector<std::string>{fs::canonical(dir / "project").string()}));

    // Once closed, requests are dropped and the requester's channel ends without an answer.
    auto [tx2, rx2] = gui::bounded_channel<ListReply>(1);
    (*service)->list(std::move(tx2));
    EXPECT_FALSE(rx2.try_recv());
    EXPECT_TRUE(rx2.is_closed());
}

// Waits for the answer to a list request sent now.
ListReply list_now(RecentDirectories& service) {
    auto [tx, rx] = gui::bounded_channel<ListReply>(1);
    service.list(std::move(tx));
    std::optional<ListReply> reply;
    EXPECT_TRUE(zephrin::testing::wait_until([&] {
        if (auto got = rx.try_recv())
            reply = std::move(*got);
        return reply.has_value();
    }));
    return reply ? std::move(*reply) : ListReply(Error("no answer"));
}

// The thread ends when no request came for a while and the next request starts another, which
// sees every record the earlier ones stored.
TEST(RecentDirectories, AThreadThatEndedWhenIdleStartsAgainAndKeepsTheOrder) {
    zephrin::testing::TempDir dir("recent");
    auto service = RecentDirectories::start(dir / "history.sqlite3");
    ASSERT_TRUE(service);
    (*service)->set_idle_end(std::chrono::milliseconds(1));
    std::vector<std::string> expected;
    for (const char* name : {"one", "two", "three"}) {
        fs::create_directories(dir / name);
        (*service)->record(dir / name);
        expected.insert(expected.begin(), fs::canonical(dir / name).string());
        auto listed = list_now(**service);
        ASSERT_TRUE(listed) << listed.error().to_string();
        EXPECT_EQ(*listed, expected);
        ASSERT_TRUE(zephrin::testing::wait_until([&] { return !(*service)->thread_running(); }));
    }
}

// A store that could not be opened stays unavailable for the run: a thread started again neither
// tries it again nor tells the user a second time.
TEST(RecentDirectories, AStoreThatFailedToOpenIsNotTriedAgainByALaterThread) {
    user_notice::testing::reset();
    zephrin::testing::TempDir dir("recent");
    std::ofstream(dir / "history.sqlite3", std::ios::binary) << std::string(4096, '\x5a');
    auto service = RecentDirectories::start(dir / "history.sqlite3");
    ASSERT_TRUE(service);
    (*service)->set_idle_end(std::chrono::milliseconds(1));
    auto first = list_now(**service);
    ASSERT_FALSE(first);
    ASSERT_TRUE(zephrin::testing::wait_until([&] { return !(*service)->thread_running(); }));
    auto again = list_now(**service);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), first.error().to_string());
    EXPECT_EQ(user_notice::take().size(), 1u);
}

}  // namespace
}  // namespace zephrin::recent_directories
