#include "file_search/index.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "gui/executor/headless_dispatcher.h"
#include "gui/executor/test_dispatcher.h"

namespace zephrin::file_search::index {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

// A watcher that only remembers its folders; tests deliver events through its callback.
struct FakeWatchers {
    struct Watcher : FolderWatcher {
        FakeWatchers* owner;
        explicit Watcher(FakeWatchers* o) : owner(o) {}
        bool add(const Path& folder) override {
            if (!fs::is_directory(folder))
                return false;
            owner->watched.insert(folder);
            return true;
        }
        void remove(const Path& folder) override { owner->watched.erase(folder); }
    };
    std::set<Path> watched;
    std::function<void(const FsEvent&)> callback;
    int made = 0;
    WatcherFactory factory() {
        return [this](std::function<void(const FsEvent&)> cb) {
            callback = std::move(cb);
            ++made;
            return std::make_unique<Watcher>(this);
        };
    }
};

// The test dispatcher, counting the delayed work posted through it by its delay.
struct DelayCountingDispatcher final : gui::Dispatcher {
    explicit DelayCountingDispatcher(gui::TestDispatcher& to) : inner(to) {}
    int posted_after(gui::Duration delay) {
        std::lock_guard lock(mutex);
        return delayed[delay];
    }
    void post(gui::Runnable work) override { inner.post(std::move(work)); }
    void post_after(gui::Duration delay, gui::Runnable work) override {
        {
            std::lock_guard lock(mutex);
            ++delayed[delay];
        }
        inner.post_after(delay, std::move(work));
    }
    void post_background(gui::Runnable work) override { inner.post_background(std::move(work)); }
    gui::TimePoint now() const override { return inner.now(); }
    bool is_main_thread() const override { return inner.is_main_thread(); }

    gui::TestDispatcher& inner;
    std::mutex mutex;
    std::map<gui::Duration, int> delayed;
};

struct IndexTest : ::testing::Test {
    gui::TestDispatcher dispatcher;
    DelayCountingDispatcher counting{dispatcher};
    FakeWatchers watchers;
    SearchIndex index = SearchIndex::create(counting, watchers.factory());
    TempDir dir{"index"};
    ScopedEnv home{"HOME", (dir.path() / "home").string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir.path() / "xdg").string()};
    fs::path root = dir.path() / "project";
    std::vector<QueryResult> pages;

    ~IndexTest() override { set_first_listing_source_for_testing(nullptr); }

    std::unique_ptr<IndexLease> open(std::string query, bool show_hidden = false,
                                     std::vector<Path> roots = {}, gui::CancelToken token = {}) {
        SearchRequest request;
        request.roots = roots.empty() ? std::vector<Path>{root} : roots;
        request.query = std::move(query);
        request.show_hidden = show_hidden;
        request.token = token;
        request.publish = [this](QueryResult r) { pages.push_back(std::move(r)); };
        auto opened = open_search(index.shared(), std::move(request));
        auto* lease = std::get_if<std::unique_ptr<IndexLease>>(&opened);
        if (lease == nullptr)
            return nullptr;
        return std::move(*lease);
    }

    std::vector<std::string> names(const QueryResult& r) {
        std::vector<std::string> out;
        for (auto& [path, folder] : r.paths)
            out.push_back(path.lexically_relative(root).string() + (folder ? "/" : ""));
        return out;
    }
    std::size_t registered() {
        std::lock_guard lock(index.shared()->roots_mutex);
        return index.shared()->roots.size();
    }
};

// The first listing reads the root's own entries only, and a deep query schedules the refresh
// that brings the rest; once it ran, the next query finds files below.
TEST_F(IndexTest, AFirstListingThenTheRefreshBringsTheTree) {
    write_file(root / "main.cpp", "x");
    write_file(root / "src" / "mod.cpp", "x");
    write_file(root / "src" / "deep" / "mid.cpp", "x");
    auto lease = open("m");
    ASSERT_TRUE(lease);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(names(pages[0]), (std::vector<std::string>{"main.cpp"}));
    EXPECT_EQ(pages[0].status, IndexStatus::Incomplete) << "the first deep request needs a refresh";
    dispatcher.run_until_parked();
    const QueryResult after = query_index(*lease, std::nullopt, {});
    EXPECT_EQ(names(after),
              (std::vector<std::string>{"main.cpp", "src/mod.cpp", "src/deep/mid.cpp"}));
    EXPECT_EQ(after.status, IndexStatus::Complete);
    // The refresh watched the root and its folders.
    EXPECT_TRUE(watchers.watched.count(root));
    EXPECT_TRUE(watchers.watched.count(root / "src" / "deep"));
}

// 10,000 entries in the root: the first listing stops after 8191 of them (8192 results with the
// root), partial and not complete; the page says so.
TEST_F(IndexTest, TheFirstListingStopsAt8192Results) {
    fs::create_directories(root);
    for (int i = 0; i < 10'000; ++i)
        std::ofstream(root / ("f" + std::to_string(i)));
    auto lease = open("");
    ASSERT_TRUE(lease);
    {
        std::lock_guard lock(lease->roots[0]->state_mutex);
        EXPECT_EQ(lease->roots[0]->state->entries().size(), 8191u);
        EXPECT_TRUE(lease->roots[0]->state->partial);
    }
    EXPECT_EQ(pages.back().status, IndexStatus::Incomplete);
    EXPECT_EQ(pages.back().paths.size(), 20u);
    dispatcher.run_until_parked();
    std::lock_guard lock(lease->roots[0]->state_mutex);
    EXPECT_FALSE(lease->roots[0]->state->partial);
}

// A failure below the root during the first listing (an entry that vanished, a folder gone
// unreadable) leaves the listing partial; only the root's own failure fails the search.
TEST_F(IndexTest, OnlyTheRootsOwnFailureFailsTheSearch) {
    write_file(root / "a.txt", "x");
    set_first_listing_source_for_testing([&](const Path& r) -> WalkSource {
        auto step = std::make_shared<int>(0);
        return [r, step]() -> std::optional<WalkResult> {
            switch ((*step)++) {
                case 0:
                    return WalkItem{r, 0, FileType::Folder};
                case 1:
                    return WalkError{r / "gone",
                                     std::make_error_code(std::errc::no_such_file_or_directory), 1};
                case 2:
                    return WalkItem{r / "a.txt", 1, FileType::File};
                default:
                    return std::nullopt;
            }
        };
    });
    auto lease = open("a");
    ASSERT_TRUE(lease) << "a vanished entry must not fail the search";
    EXPECT_EQ(names(pages.back()), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(pages.back().status, IndexStatus::Incomplete);
    set_first_listing_source_for_testing(nullptr);

    SearchRequest request;
    request.roots = {dir.path() / "missing"};
    auto failed = open_search(index.shared(), std::move(request));
    ASSERT_TRUE(std::holds_alternative<SearchFailure>(failed));
    EXPECT_EQ(std::get<SearchFailure>(failed).error,
              std::make_error_code(std::errc::no_such_file_or_directory));
}

// What a failed search says: the root's own error, its name alone when the walk gave no reason,
// the store's error for a catalog that could not be made; bad UTF-8 reads as U+FFFD.
TEST(SearchFailureText, NamesTheRootAndTheReason) {
    struct Case {
        SearchFailure failure;
        std::string text;
    };
    const auto code = [](std::errc e) { return std::optional(std::make_error_code(e)); };
    const Case cases[] = {
        {{"/home/u/notes", code(std::errc::permission_denied), {}},
         "Can't search notes: no access"},
        {{"/home/u/notes", code(std::errc::no_such_file_or_directory), {}}, "notes not found"},
        {{"/home/u/notes", code(std::errc::io_error), {}},
         "Can't search notes: " + std::make_error_code(std::errc::io_error).message()},
        {{"/home/u/notes", std::nullopt, {}}, "Can't search notes"},
        {{"/", std::nullopt, {}}, "Can't search /"},
        {{"/home/u/bad\xff", std::nullopt, {}}, "Can't search bad\uFFFD"},
        // Controls in the name show as escapes: the message stays one line, in its order.
        {{"/home/u/\u202Egnp.exe\n", code(std::errc::no_such_file_or_directory), {}},
         "\\u{202E}gnp.exe\\n not found"},
        {{"/home/u/notes", std::nullopt, std::string("disk I/O error")},
         "Cannot search /home/u/notes: disk I/O error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search_failure_text(c.failure), c.text) << c.failure.root;
}

// A walk error without the system's reason fails the search with the root's name alone.
TEST_F(IndexTest, ARootErrorWithoutAReasonNamesTheRoot) {
    set_first_listing_source_for_testing([&](const Path& r) -> WalkSource {
        return [r]() -> std::optional<WalkResult> { return WalkError{r, std::error_code(), 0}; };
    });
    SearchRequest request;
    request.roots = {root};
    auto failed = open_search(index.shared(), std::move(request));
    set_first_listing_source_for_testing(nullptr);
    ASSERT_TRUE(std::holds_alternative<SearchFailure>(failed));
    EXPECT_EQ(search_failure_text(std::get<SearchFailure>(failed)),
              "Can't search " + root.filename().string());
}

// Root indexes are shared by equal roots (component by component) with equal hidden settings.
TEST_F(IndexTest, SharingFollowsTheRootAndTheHiddenSetting) {
    write_file(root / "a.txt", "x");
    auto one = open("");
    auto two = open("", false, {root.string() + "/"});
    auto hidden = open("", true);
    ASSERT_TRUE(one && two && hidden);
    EXPECT_EQ(one->roots[0], two->roots[0]);
    EXPECT_NE(one->roots[0], hidden->roots[0]);
    EXPECT_EQ(registered(), 2u);
    EXPECT_EQ(one->roots[0]->users.load(), 2);
}

// Idle root indexes go 60 s after their last use, checked every 5 s; one in use never goes.
TEST_F(IndexTest, IdleRootIndexesExpireAfterAMinute) {
    write_file(root / "a.txt", "x");
    auto lease = open("");
    dispatcher.run_until_parked();
    auto kept = open("", false, {dir.path()});
    lease.reset();
    dispatcher.advance_clock(59s);
    EXPECT_EQ(registered(), 2u);
    dispatcher.advance_clock(6s);
    EXPECT_EQ(registered(), 1u) << "the idle one went, the one in use stayed";
    RootIndex probe;
    probe.last_used = dispatcher.now();
    EXPECT_TRUE(keep_root(probe, dispatcher.now() + 59s));
    EXPECT_FALSE(keep_root(probe, dispatcher.now() + 60s));
    probe.last_used = dispatcher.now() + 10s;
    EXPECT_TRUE(keep_root(probe, dispatcher.now())) << "a clock that ran backwards keeps it";
}

// The caller gets the lease before the first page is published, in time to hear of the refreshes
// that follow it.
TEST_F(IndexTest, TheCallerGetsTheLeaseBeforeTheFirstPage) {
    write_file(root / "main.cpp", "x");
    std::vector<std::string> order;
    SearchRequest request;
    request.roots = {root};
    request.query = "m";
    request.subscribed = [&](IndexLease&) { order.push_back("lease"); };
    request.publish = [&](QueryResult) { order.push_back("page"); };
    auto opened = open_search(index.shared(), std::move(request));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<IndexLease>>(opened));
    EXPECT_EQ(order, (std::vector<std::string>{"lease", "page"}));
}

// A search cancelled before it starts (the query changed again) lists no root, joins none that
// another search listed and publishes nothing: its lease comes back empty.
TEST_F(IndexTest, ASearchCancelledBeforeItStartsListsNothing) {
    write_file(root / "main.cpp", "x");
    gui::CancelToken token;
    token.cancel();
    auto alone = open("m", false, {}, token);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->roots.empty());
    EXPECT_EQ(registered(), 0u);
    EXPECT_TRUE(pages.empty());

    auto listed = open("m");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->roots.size(), 1u);
    const size_t published = pages.size();
    auto joining = open("m", false, {}, token);
    ASSERT_TRUE(joining);
    EXPECT_TRUE(joining->roots.empty());
    EXPECT_EQ(pages.size(), published);
    EXPECT_EQ(listed->roots[0]->users.load(), 1u);
}

// With eight root indexes in use a ninth search still works; its index is not registered and
// goes with its lease.
TEST_F(IndexTest, ANinthRootInUseStaysUnregistered) {
    std::vector<std::unique_ptr<IndexLease>> leases;
    for (int i = 0; i < 9; ++i) {
        write_file(dir.path() / ("r" + std::to_string(i)) / "f.txt", "x");
        leases.push_back(open("", false, {dir.path() / ("r" + std::to_string(i))}));
        ASSERT_TRUE(leases.back());
    }
    EXPECT_EQ(registered(), 8u);
    EXPECT_EQ(leases.back()->roots.size(), 1u);
    std::weak_ptr<RootIndex> ninth = leases.back()->roots[0];
    leases.pop_back();
    dispatcher.run_until_parked();
    EXPECT_TRUE(ninth.expired());
    // Once one is idle, a new root evicts it.
    leases.front().reset();
    write_file(dir.path() / "r9" / "f.txt", "x");
    auto tenth = open("", false, {dir.path() / "r9"});
    EXPECT_EQ(registered(), 8u);
}

// The watch-and-refresh path on a real folder: a file created on disk, reported by the watcher,
// wakes the rescan after its 150 ms debounce; the rescan sees a new child, the refresh runs, the
// search is woken and its next query finds the file.
TEST_F(IndexTest, AReportedNewFileIsFoundByTheNextQuery) {
    write_file(root / "src" / "old.cpp", "x");
    auto lease = open("new");
    int wakes = 0;
    lease->subscription->on_wake = [&] {
        ++wakes;
        lease->subscription->pending = false;
    };
    dispatcher.run_until_parked();
    EXPECT_TRUE(query_index(*lease, std::nullopt, {}).paths.empty());
    ASSERT_TRUE(watchers.callback);
    wakes = 0;
    write_file(root / "src" / "new.cpp", "x");
    watchers.callback(FsEvent{FsEvent::Kind::Other, {root / "src" / "new.cpp"}, false});
    dispatcher.advance_clock(100ms);
    EXPECT_EQ(wakes, 0) << "the rescan waits for the rest of the burst";
    dispatcher.advance_clock(60ms);
    EXPECT_GT(wakes, 0);
    EXPECT_EQ(names(query_index(*lease, std::nullopt, {})),
              (std::vector<std::string>{"src/new.cpp"}));
}

// Folders this thread cannot read while it lives: mode 000 alone does not stop a process that
// may override file modes (tests run as root in containers), so the thread also gives up that
// right for as long, and takes it back after. Capabilities are each thread's own.
struct UnreadableFolder {
    fs::path folder;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    explicit UnreadableFolder(fs::path f) : folder(std::move(f)) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0);
        ::syscall(SYS_capget, &header, saved);
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header, lowered);
    }
    ~UnreadableFolder() {
        ::syscall(SYS_capset, &header, saved);
        ::chmod(folder.c_str(), 0755);
    }
};

// A root that cannot be opened when its refresh comes (its mode changed since the first listing)
// ends that refresh, which passes over the error; once readable again, the next change notice's
// refresh lists it whole.
TEST_F(IndexTest, ARefreshThatCannotOpenTheRootIsFollowedByOneThatCan) {
    write_file(root / "main.cpp", "x");
    write_file(root / "src" / "mod.cpp", "x");
    auto lease = open("m");
    ASSERT_TRUE(lease);
    {
        UnreadableFolder locked(root);
        if (DIR* readable = ::opendir(locked.folder.c_str())) {
            ::closedir(readable);
            GTEST_SKIP() << "this thread reads a folder of mode 000 all the same";
        }
        dispatcher.run_until_parked();
    }
    ASSERT_TRUE(watchers.callback);
    watchers.callback(FsEvent{FsEvent::Kind::Other, {root / "main.cpp"}, true});
    dispatcher.advance_clock(kRescanDebounce * 2);
    dispatcher.run_until_parked();
    EXPECT_EQ(names(query_index(*lease, std::nullopt, {})),
              (std::vector<std::string>{"main.cpp", "src/mod.cpp"}));
}

// A burst of watcher events wakes one rescan, not one each; an event after that rescan ran wakes
// the next.
TEST_F(IndexTest, ABurstOfEventsWakesOneRescan) {
    write_file(root / "a.txt", "x");
    auto lease = open("");
    dispatcher.run_until_parked();
    ASSERT_TRUE(watchers.callback);
    const auto report = [&](const std::string& name) {
        write_file(root / name, "x");
        watchers.callback(FsEvent{FsEvent::Kind::Other, {root / name}, false});
    };
    const int before = counting.posted_after(kRescanDebounce);
    for (int i = 0; i < 5; ++i) {
        report("n" + std::to_string(i));
        dispatcher.advance_clock(20ms);
    }
    dispatcher.advance_clock(kRescanDebounce);
    EXPECT_EQ(counting.posted_after(kRescanDebounce) - before, 1);
    report("later");
    EXPECT_EQ(counting.posted_after(kRescanDebounce) - before, 2);
}

// What the watcher callback records: content changes, access and anything in .git are left out,
// ignore files anywhere count, and past 1024 paths only the overflow flag is kept.
TEST_F(IndexTest, EventRecording) {
    write_file(root / "a.txt", "x");
    auto lease = open("");
    dispatcher.run_until_parked();
    std::shared_ptr<RootIndex> r = lease->roots[0];
    const auto recorded = [&] {
        std::lock_guard lock(r->changes->mutex);
        return std::make_pair(r->changes->paths.size(), r->changes->overflow);
    };
    record_fs_event(index.shared(), r, {FsEvent::Kind::DataModified, {root / "a.txt"}, false});
    record_fs_event(index.shared(), r, {FsEvent::Kind::Access, {root / "b.txt"}, false});
    record_fs_event(index.shared(), r, {FsEvent::Kind::Other, {root / ".git" / "index"}, false});
    record_fs_event(index.shared(), r, {FsEvent::Kind::Other, {dir.path() / "elsewhere"}, false});
    EXPECT_EQ(recorded(), std::make_pair(std::size_t{0}, false));
    record_fs_event(index.shared(), r,
                    {FsEvent::Kind::DataModified, {dir.path() / ".gitignore"}, false});
    record_fs_event(index.shared(), r,
                    {FsEvent::Kind::Other, {root / ".git" / "info" / "exclude"}, false});
    EXPECT_EQ(recorded(), std::make_pair(std::size_t{2}, false));
    EXPECT_TRUE(detect_changes(*r)) << "an ignore file above the root changed";
    FsEvent many{FsEvent::Kind::Other, {}, false};
    for (int i = 0; i < 1025; ++i)
        many.paths.push_back(root / ("n" + std::to_string(i)));
    record_fs_event(index.shared(), r, many);
    EXPECT_EQ(recorded(), std::make_pair(std::size_t{0}, true));
    EXPECT_TRUE(detect_changes(*r));
    EXPECT_EQ(recorded(), std::make_pair(std::size_t{0}, false));
    EXPECT_FALSE(detect_changes(*r)) << "nothing recorded, nothing changed";
}

// Watches: at most 128, an unchanged list changes nothing, a folder that is gone is skipped and
// one that left the list is no longer watched.
TEST_F(IndexTest, WatchesFollowTheList) {
    write_file(root / "a.txt", "x");
    auto lease = open("");
    dispatcher.run_until_parked();
    std::shared_ptr<RootIndex> r = lease->roots[0];
    std::vector<Path> list;
    for (int i = 0; i < 200; ++i) {
        fs::create_directories(root / ("d" + std::to_string(i)));
        list.push_back(root / ("d" + std::to_string(i)));
    }
    list.insert(list.begin() + 1, root / "missing");
    const auto added = update_watches(index.shared(), r, list);
    EXPECT_EQ(added.size(), 127u);
    EXPECT_EQ(watchers.watched.size(), 127u);
    EXPECT_TRUE(update_watches(index.shared(), r, list).empty());
    EXPECT_TRUE(update_watches(index.shared(), r, {root / "d0"}).empty());
    EXPECT_EQ(watchers.watched, (std::set<Path>{root / "d0"}));
    EXPECT_EQ(watchers.made, 1);
}

// Ranking: score, then depth, then the root's place, then the lowered name, the path, files
// before folders; a path reached through two roots is listed once; the preferred entry that
// falls off the twenty takes the last place.
TEST_F(IndexTest, QueryRankingAndThePreferredEntry) {
    for (const char* f : {"Main.cpp", "zeta.md", "src/main.cpp", "src/domain.cpp", "docs/main/x"})
        write_file(root / f, "x");
    for (int i = 0; i < 40; ++i)
        write_file(root / "many" / ("item" + std::to_string(i) + ".txt"), "x");
    write_file(root / "many" / "sub" / "item5.txt", "x");
    auto lease = open("main.cpp");
    dispatcher.run_until_parked();
    EXPECT_EQ(names(query_index(*lease, std::nullopt, {})),
              (std::vector<std::string>{"Main.cpp", "src/main.cpp", "src/domain.cpp"}));
    auto items = open("item");
    dispatcher.run_until_parked();
    const QueryResult top = query_index(*items, std::nullopt, {});
    ASSERT_EQ(top.paths.size(), 20u);
    const Path wanted = root / "many" / "item39.txt";
    const bool among =
        std::any_of(top.paths.begin(), top.paths.end(), [&](auto& p) { return p.first == wanted; });
    EXPECT_FALSE(among) << "names sort item0, item1, item10 … item19, item2, item20 …";
    const QueryResult with = query_index(*items, wanted, {});
    ASSERT_EQ(with.paths.size(), 20u);
    EXPECT_EQ(with.paths.back().first, wanted);
    EXPECT_EQ(with.paths[18], top.paths[18]);
    // One that ranks among the twenty changes nothing.
    EXPECT_EQ(query_index(*items, top.paths[6].first, {}).paths, top.paths);
    // One deeper than all of them is still found, named as the user's row names it.
    const Path deeper = root / "many" / "sub" / "item5.txt";
    for (const Path& asked : {deeper, root / "many" / "." / "sub" / "item5.txt"}) {
        const QueryResult found = query_index(*items, asked, {});
        ASSERT_EQ(found.paths.size(), 20u);
        EXPECT_EQ(found.paths.back().first.lexically_normal(), deeper) << asked;
    }
    gui::CancelToken cancelled;
    cancelled.cancel();
    const QueryResult none = query_index(*items, std::nullopt, cancelled);
    EXPECT_TRUE(none.paths.empty());
    EXPECT_TRUE(items->cursors.empty());
}

// An empty query looks only at the roots' own entries, by root, then name; files before folders
// on a tie.
TEST_F(IndexTest, AnEmptyQueryListsTheTopLevel) {
    for (const char* f : {"b.txt", "A.txt", "sub/inner.txt"})
        write_file(root / f, "x");
    auto lease = open("");
    dispatcher.run_until_parked();
    EXPECT_EQ(names(query_index(*lease, std::nullopt, {})),
              (std::vector<std::string>{"A.txt", "b.txt"}));
}

// Once the application lets its index go, work still on its way posts nothing more: a search
// that outlives the index ends quietly.
TEST_F(IndexTest, AClosedIndexPostsNothingMore) {
    write_file(root / "a.txt", "x");
    auto local = std::make_unique<SearchIndex>(SearchIndex::create(dispatcher));
    std::shared_ptr<IndexShared> shared = local->shared();
    SearchRequest request;
    request.roots = {root};
    request.query = "a";
    auto opened = open_search(shared, std::move(request));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<IndexLease>>(opened));
    dispatcher.run_until_parked();
    local.reset();
    std::shared_ptr<RootIndex> r = shared->roots.front();
    schedule_refresh(shared, r, MarkDirty::Yes);
    dispatcher.run_until_parked();
    dispatcher.advance_clock(10s);
    EXPECT_TRUE(r->dirty.load()) << "no refresh ran to take the mark";
}

// Cancelling during the first listing returns the lease without that root, and registers
// nothing for it.
TEST_F(IndexTest, CancellingReturnsTheLeaseSoFar) {
    write_file(root / "a.txt", "x");
    gui::CancelToken token;
    token.cancel();
    auto lease = open("a", false, {}, token);
    ASSERT_TRUE(lease);
    EXPECT_TRUE(lease->roots.empty());
    EXPECT_EQ(registered(), 0u);
}

// The refresh lists a tree's levels below the top on several threads at once: what it finds is
// still exactly what the walk rules give (ignore files at every level, hidden entries, no ".git",
// links listed and not followed, no pipes), each entry at its own depth.
TEST(IndexRefresh, ListingOnSeveralThreadsKeepsTheWalkRules) {
    TempDir dir{"index-threads"};
    ScopedEnv home{"HOME", (dir.path() / "home").string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir.path() / "xdg").string()};
    const fs::path root = dir.path() / "project";
    write_file(root / ".gitignore", "*.log\nbuild/\n");
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 5; ++b) {
            const fs::path folder = root / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
            write_file(folder / "keep.txt", "x");
            write_file(folder / "skip.log", "x");
            write_file(folder / ".hidden", "x");
            write_file(folder / "build" / "out.o", "x");
            write_file(folder / "c" / "d" / "deep.cpp", "x");
        }
    write_file(root / "a1" / ".gitignore", "secret*\n!secret-ok\n");
    write_file(root / "a1" / "b2" / "secret.txt", "x");
    write_file(root / "a1" / "b2" / "secret-ok", "x");
    write_file(root / "a2" / ".git" / "HEAD", "x");
    write_file(root / "a3" / "b1" / "c" / ".git", "x");
    fs::create_directory_symlink(root / "a0", root / "a4" / "b0" / "to-a0");
    fs::create_symlink(root / "a4" / "b0" / "keep.txt", root / "a4" / "b0" / "to-keep");
    fs::create_symlink(root / "nowhere", root / "a4" / "b0" / "dangling");
    ASSERT_EQ(::mkfifo((root / "a5" / "b3" / "pipe").c_str(), 0600), 0);

    const auto sorted = [](std::vector<IndexEntry> entries) {
        std::sort(entries.begin(), entries.end(),
                  [](const IndexEntry& x, const IndexEntry& y) { return x.path < y.path; });
        return entries;
    };
    std::vector<IndexEntry> walked;
    walk_folder(root, WalkOptions{std::nullopt, false, true}, [&](IndexEntry e) {
        walked.push_back(std::move(e));
        return true;
    });
    walked = sorted(std::move(walked));
    ASSERT_GT(walked.size(), 150u);

    gui::HeadlessDispatcher dispatcher(4);
    std::thread loop([&] { dispatcher.run(); });
    {
        SearchIndex index = SearchIndex::create(dispatcher, nullptr);
        SearchRequest request;
        request.roots = {root};
        request.query = "k";
        request.publish = [](QueryResult) {};
        auto opened = open_search(index.shared(), std::move(request));
        auto* lease = std::get_if<std::unique_ptr<IndexLease>>(&opened);
        ASSERT_TRUE(lease != nullptr && *lease);
        std::shared_ptr<RootIndex> indexed;
        {
            std::lock_guard lock(index.shared()->roots_mutex);
            ASSERT_EQ(index.shared()->roots.size(), 1u);
            indexed = index.shared()->roots.front();
        }
        // The walk runs on real worker threads.
        std::vector<IndexEntry> listed;
        (void)zephrin::testing::wait_until([&] {
            std::lock_guard lock(indexed->state_mutex);
            if (indexed->state->status == IndexStatus::Incomplete || indexed->state->partial)
                return false;
            EXPECT_EQ(indexed->state->status, IndexStatus::Complete);
            listed = indexed->state->entries();
            return true;
        });
        EXPECT_EQ(sorted(std::move(listed)), walked);
        lease->reset();
    }
    dispatcher.quit();
    loop.join();
}

}  // namespace
}  // namespace zephrin::file_search::index
