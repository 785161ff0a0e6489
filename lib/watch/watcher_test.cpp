#include "watch/watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/files.h"
#include "base/testing/wait.h"

namespace zephrin::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zephrin::testing::append_file;

// A temporary folder removed at the end of the test.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zephrin-watch-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The ids of this process's threads named `name`.
std::set<pid_t> threads_named(const std::string& name) {
    std::set<pid_t> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            out.insert(static_cast<pid_t>(std::stol(task.path().filename().string())));
    }
    return out;
}

// Whether thread `tid` of this process is blocked in a poll.
bool waits_in_poll(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (in >> number) && (number == SYS_poll || number == SYS_ppoll);
}

// The scheduler's state letter of thread `tid` ('S' asleep, 'R' running or runnable).
char thread_state(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return '?';
    const auto end_of_name = line.rfind(')');
    return end_of_name == std::string::npos || end_of_name + 2 >= line.size()
               ? '?'
               : line[end_of_name + 2];
}

// Whether thread `tid` is blocked in a poll without a timeout. The kernel reports the arguments of
// a blocked thread's call only, but a thread woken on a busy machine may wait a while for a CPU
// while its call still reads as blocked; it then reads as runnable in its state, so the state is
// asked before and after the call.
bool waits_in_poll_for_ever(pid_t tid) {
    if (thread_state(tid) != 'S')
        return false;
    const bool polls = [&] {
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        std::string fds, count, timeout;
        if (!(in >> number >> fds >> count >> timeout))
            return false;
        const unsigned long long value = std::stoull(timeout, nullptr, 16);
        if (number == SYS_poll)
            return (value & 0xffffffffULL) == 0xffffffffULL;  // a timeout of -1
        return number == SYS_ppoll && value == 0;             // no timeout given
    }();
    return polls && thread_state(tid) == 'S';
}

// Whether every watcher thread of the process is waiting for the kernel with nothing left to
// read or deliver: the kernel queues a file's events before the call that made them returns, and
// a queued event wakes the thread, so once this holds after an action, its events have all been
// handed out and no more of them will come.
bool watchers_idle() {
    const std::set<pid_t> threads = threads_named("zephrin-watch");
    return !threads.empty() && std::all_of(threads.begin(), threads.end(), waits_in_poll_for_ever);
}

// The CPU time thread `tid` has used so far, in clock ticks; nothing once the thread has ended.
std::optional<long> cpu_ticks(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    const auto end_of_name = line.rfind(')');
    if (end_of_name == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(end_of_name + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields 3 to 13 (state to cmajflt), then utime and stime.
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    if (!(fields >> utime >> stime))
        return std::nullopt;
    return utime + stime;
}

std::string kind_name(EventKind kind) {
    switch (kind) {
        case EventKind::Created:
            return "Created";
        case EventKind::Deleted:
            return "Deleted";
        case EventKind::Modified:
            return "Modified";
        case EventKind::Moved:
            return "Moved";
        case EventKind::Rescan:
            return "Rescan";
        case EventKind::Error:
            return "Error";
    }
    return "unknown";
}

// Collects the events of one subscription; the test waits for the one it expects.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> seen;

    Callback callback() {
        return [this](const Event& e) {
            std::lock_guard lock(mutex);
            seen.push_back(e);
            changed.notify_all();
        };
    }

    // The first event matching. The wait ends at once when the watcher has handed out
    // everything the kernel had without it (see watchers_idle), and the bound only keeps a
    // watcher that never settles from hanging the test.
    std::optional<Event> wait_for(const std::function<bool(const Event&)>& match,
                                  const std::string& awaited = "the event") {
        const auto give_up =
            std::chrono::steady_clock::now() + zephrin::testing::kRealThreadDeadline;
        std::unique_lock lock(mutex);
        auto find = [&]() -> std::optional<Event> {
            for (const auto& e : seen)
                if (match(e))
                    return e;
            return std::nullopt;
        };
        for (;;) {
            if (auto found = find())
                return found;
            if (std::chrono::steady_clock::now() >= give_up) {
                ADD_FAILURE() << awaited << " did not come within the bound";
                return std::nullopt;
            }
            lock.unlock();
            const bool idle = watchers_idle();
            lock.lock();
            if (idle) {
                if (auto found = find())
                    return found;
                ADD_FAILURE() << awaited
                              << " never came: the watcher handed out all the kernel had";
                return std::nullopt;
            }
            changed.wait_for(lock, 5ms);
        }
    }

    std::optional<Event> wait_for(EventKind kind, const fs::path& path) {
        return wait_for([&](const Event& e) { return e.kind == kind && e.path == path; },
                        "a " + kind_name(kind) + " event for " + path.string());
    }

    std::size_t count_of(EventKind kind, const fs::path& path) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(),
                          [&](const Event& e) { return e.kind == kind && e.path == path; }));
    }

    std::size_t count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

// A started watcher whose dropping is watched: dropping joins its thread, which must end at once.
// A thread that keeps running or waits on instead would hang the test at its end, so the drop
// fails as soon as the thread shows it will not end, and leaves it behind.
class TestWatcher {
public:
    TestWatcher() {
        const std::set<pid_t> before = threads_named("zephrin-watch");
        auto started = Watcher::start();
        EXPECT_TRUE(started.ok()) << started.error().to_string();
        if (!started.ok())
            return;
        watcher_ = *started;
        // The thread names itself once it runs.
        EXPECT_TRUE(zephrin::testing::wait_until([&] {
            for (pid_t tid : threads_named("zephrin-watch"))
                if (!before.count(tid))
                    thread_ = tid;
            return thread_ != 0;
        })) << "the watcher's thread never started";
    }
    ~TestWatcher() { reset(); }
    TestWatcher(const TestWatcher&) = delete;
    TestWatcher& operator=(const TestWatcher&) = delete;

    Watcher* operator->() const { return watcher_.get(); }

    void reset() {
        if (!watcher_)
            return;
        auto dropped = std::make_shared<std::atomic<bool>>(false);
        std::thread dropping([watcher = std::move(watcher_), dropped]() mutable {
            watcher.reset();
            *dropped = true;
        });
        // Ending takes the thread microseconds: one that has used a second of processor time
        // since is going round instead of ending.
        const std::optional<long> ticks_before = cpu_ticks(thread_);
        const long per_second = ::sysconf(_SC_CLK_TCK);
        bool spinning = false;
        (void)zephrin::testing::wait_until([&] {
            const std::optional<long> ticks = cpu_ticks(thread_);
            spinning = ticks && ticks_before && *ticks - *ticks_before >= per_second;
            return *dropped || spinning;
        });
        if (*dropped) {
            dropping.join();
            return;
        }
        ADD_FAILURE() << "the watcher's thread "
                      << (spinning ? "kept running for a second of processor time"
                                   : "did not end within the bound")
                      << " after its watcher was dropped";
        dropping.detach();
    }

private:
    std::shared_ptr<Watcher> watcher_;
    pid_t thread_ = 0;
};

TEST(Watcher, EntriesOfAWatchedFolderArriveWithTheirPaths) {
    TempFolder dir;
    TestWatcher watcher;
    Events events;
    auto sub = watcher->subscribe(dir.path, events.callback());
    ASSERT_TRUE(sub.ok()) << sub.error().to_string();

    append_file(dir.path / "a.txt", "one");
    EXPECT_TRUE(events.wait_for(EventKind::Created, dir.path / "a.txt"));
    EXPECT_TRUE(events.wait_for(EventKind::Modified, dir.path / "a.txt"));

    fs::rename(dir.path / "a.txt", dir.path / "b.txt");
    auto moved = events.wait_for(EventKind::Moved, dir.path / "a.txt");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->to, dir.path / "b.txt");

    fs::create_directory(dir.path / "sub");
    auto created = events.wait_for(EventKind::Created, dir.path / "sub");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->entry, EntryKind::Folder);

    fs::remove(dir.path / "b.txt");
    EXPECT_TRUE(events.wait_for(EventKind::Deleted, dir.path / "b.txt"));
}

TEST(Watcher, AMoveBetweenTwoWatchedFoldersIsOneMoveForBoth) {
    TempFolder dir;
    fs::create_directory(dir.path / "x");
    fs::create_directory(dir.path / "y");
    append_file(dir.path / "x" / "f", "1");
    TestWatcher watcher;
    Events from, to;
    auto a = watcher->subscribe(dir.path / "x", from.callback());
    auto b = watcher->subscribe(dir.path / "y", to.callback());
    ASSERT_TRUE(a.ok() && b.ok());

    fs::rename(dir.path / "x" / "f", dir.path / "y" / "g");
    auto seen_from = from.wait_for(EventKind::Moved, dir.path / "x" / "f");
    auto seen_to = to.wait_for(EventKind::Moved, dir.path / "x" / "f");
    ASSERT_TRUE(seen_from && seen_to);
    EXPECT_EQ(seen_from->to, dir.path / "y" / "g");
    EXPECT_EQ(seen_to->to, dir.path / "y" / "g");
}

TEST(Watcher, AMoveOutOfSightIsADeletionAndAMoveInACreation) {
    TempFolder dir;
    fs::create_directory(dir.path / "watched");
    fs::create_directory(dir.path / "elsewhere");
    append_file(dir.path / "watched" / "out", "1");
    append_file(dir.path / "elsewhere" / "in", "1");
    TestWatcher watcher;
    Events events;
    auto sub = watcher->subscribe(dir.path / "watched", events.callback());
    ASSERT_TRUE(sub.ok());

    fs::rename(dir.path / "watched" / "out", dir.path / "elsewhere" / "out");
    fs::rename(dir.path / "elsewhere" / "in", dir.path / "watched" / "in");
    EXPECT_TRUE(events.wait_for(EventKind::Deleted, dir.path / "watched" / "out"));
    EXPECT_TRUE(events.wait_for(EventKind::Created, dir.path / "watched" / "in"));
    // The entry that went out of sight is said gone once, whatever comes after it.
    append_file(dir.path / "watched" / "later", "1");
    EXPECT_TRUE(events.wait_for(EventKind::Modified, dir.path / "watched" / "later"));
    EXPECT_EQ(events.count_of(EventKind::Deleted, dir.path / "watched" / "out"), 1u);
}

TEST(Watcher, AWatchedFileReportsItsOwnContentChanges) {
    TempFolder dir;
    append_file(dir.path / "f", "1");
    TestWatcher watcher;
    Events events;
    auto sub = watcher->subscribe(dir.path / "f", events.callback());
    ASSERT_TRUE(sub.ok());
    append_file(dir.path / "f", "2");
    EXPECT_TRUE(events.wait_for(EventKind::Modified, dir.path / "f"));
}

TEST(Watcher, SubscriptionsToOneInodeShareOneWatchUntilTheLastGoes) {
    TempFolder dir;
    fs::create_directory(dir.path / "real");
    fs::create_directory_symlink(dir.path / "real", dir.path / "link");
    TestWatcher watcher;
    Events first, second, third;
    auto a = watcher->subscribe(dir.path / "real", first.callback());
    auto b = watcher->subscribe(dir.path / "real", second.callback());
    auto c = watcher->subscribe(dir.path / "link", third.callback());
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_EQ(watcher->watch_count(), 1u);

    // Each subscriber sees the entry under the path it subscribed with.
    append_file(dir.path / "real" / "f", "1");
    EXPECT_TRUE(first.wait_for(EventKind::Created, dir.path / "real" / "f"));
    EXPECT_TRUE(third.wait_for(EventKind::Created, dir.path / "link" / "f"));

    a->reset();
    EXPECT_FALSE(a->active());
    EXPECT_EQ(watcher->watch_count(), 1u);
    append_file(dir.path / "real" / "g", "1");
    append_file(dir.path / "real" / "h", "1");
    // Deliveries go out in order on one thread: once "h" reached a subscriber, a delivery of "g"
    // to the dropped one would have happened already.
    EXPECT_TRUE(second.wait_for(EventKind::Created, dir.path / "real" / "h"));
    {
        std::lock_guard lock(first.mutex);
        for (const auto& e : first.seen)
            EXPECT_NE(e.path.filename(), "g");
    }

    b->reset();
    c->reset();
    EXPECT_EQ(watcher->watch_count(), 0u);
}

TEST(Watcher, ADeletedFolderEndsItsWatchAndARecreatedOneCanBeWatchedAgain) {
    TempFolder dir;
    fs::create_directory(dir.path / "gone");
    TestWatcher watcher;
    Events events;
    auto sub = watcher->subscribe(dir.path / "gone", events.callback());
    ASSERT_TRUE(sub.ok());

    fs::remove(dir.path / "gone");
    auto error = events.wait_for(EventKind::Error, dir.path / "gone");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->end, WatchEnd::Deleted);
    EXPECT_EQ(error->message, "Watched folder was deleted: " + (dir.path / "gone").string());
    EXPECT_FALSE(sub->active());
    EXPECT_EQ(watcher->watch_count(), 0u);

    fs::create_directory(dir.path / "gone");
    Events again;
    auto renewed = watcher->subscribe(dir.path / "gone", again.callback());
    ASSERT_TRUE(renewed.ok());
    append_file(dir.path / "gone" / "f", "1");
    EXPECT_TRUE(again.wait_for(EventKind::Created, dir.path / "gone" / "f"));
}

TEST(Watcher, AMovedFileEndsItsWatch) {
    TempFolder dir;
    append_file(dir.path / "f", "1");
    TestWatcher watcher;
    Events events;
    auto sub = watcher->subscribe(dir.path / "f", events.callback());
    ASSERT_TRUE(sub.ok());
    fs::rename(dir.path / "f", dir.path / "g");
    auto error = events.wait_for(EventKind::Error, dir.path / "f");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->end, WatchEnd::Moved);
    EXPECT_EQ(error->message, "Watched file was moved: " + (dir.path / "f").string());
    EXPECT_EQ(watcher->watch_count(), 0u);
}

TEST(Watcher, ACallbackMayDropItsOwnSubscription) {
    TempFolder dir;
    TestWatcher watcher;
    Events after;
    std::optional<Subscription> self;
    std::mutex mutex;
    auto sub = watcher->subscribe(dir.path, [&](const Event&) {
        std::lock_guard lock(mutex);
        if (self)
            self->reset();
    });
    ASSERT_TRUE(sub.ok());
    {
        std::lock_guard lock(mutex);
        self = std::move(*sub);
    }
    append_file(dir.path / "f", "1");
    // The watcher goes on: a later subscription still hears.
    auto other = watcher->subscribe(dir.path, after.callback());
    ASSERT_TRUE(other.ok());
    append_file(dir.path / "g", "1");
    EXPECT_TRUE(after.wait_for(EventKind::Created, dir.path / "g"));
    std::lock_guard lock(mutex);
    EXPECT_FALSE(self->active());
}

TEST(Watcher, NoCallbackRunsAfterResetReturns) {
    TempFolder dir;
    TestWatcher watcher;
    std::atomic<bool> reset_done{false};
    std::atomic<bool> called_after{false};
    auto sub = watcher->subscribe(dir.path, [&](const Event&) {
        if (reset_done)
            called_after = true;
        // Holds the watcher thread in each callback, so the reset below lands while one runs.
        std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(sub.ok());
    for (int i = 0; i < 50; ++i)
        append_file(dir.path / ("f" + std::to_string(i)), "1");
    sub->reset();
    reset_done = true;
    Events sentinel;
    auto other = watcher->subscribe(dir.path, sentinel.callback());
    append_file(dir.path / "last", "1");
    EXPECT_TRUE(sentinel.wait_for(EventKind::Created, dir.path / "last"));
    EXPECT_FALSE(called_after);
}

TEST(Watcher, LostEventsAskForARescan) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    limit_file >> limit;
    if (limit <= 0 || limit > 200000)
        GTEST_SKIP() << "queue limit " << limit << " too large to overflow here";
    TempFolder dir;
    TestWatcher watcher;
    std::mutex gate;
    std::unique_lock hold(gate);
    Events events;
    std::promise<void> entered;
    std::atomic<bool> told{false};
    auto sub = watcher->subscribe(dir.path, [&](const Event& e) {
        if (!told.exchange(true))
            entered.set_value();
        // The first call holds the watcher thread while the kernel's queue fills.
        std::lock_guard wait(gate);
        events.callback()(e);
    });
    ASSERT_TRUE(sub.ok());
    append_file(dir.path / "first", "");
    // The queue fills only once the watcher thread is held in that first call.
    // A watcher back waiting for the kernel without having called it never will.
    auto in_call = entered.get_future();
    ASSERT_TRUE(zephrin::testing::wait_until(
        [&] { return in_call.wait_for(0s) == std::future_status::ready || watchers_idle(); }));
    ASSERT_EQ(in_call.wait_for(0s), std::future_status::ready)
        << "the first event's call never came: the watcher handed out all the kernel had";
    for (long i = 0; i < limit + 100; ++i) {
        std::ofstream(dir.path / ("n" + std::to_string(i)));
    }
    hold.unlock();
    EXPECT_TRUE(events.wait_for(EventKind::Rescan, dir.path));
}

// A signal caught while the watcher thread waits (a child process ending, say) interrupts its
// wait; the watching goes on.
TEST(Watcher, ASignalInterruptingTheWaitDoesNotEndTheWatching) {
    struct sigaction caught {
    }, before{};
    caught.sa_handler = [](int) {};
    sigemptyset(&caught.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &caught, &before), 0);
    struct Restore {
        struct sigaction action;
        ~Restore() { ::sigaction(SIGUSR1, &action, nullptr); }
    } restore{before};

    TempFolder dir;
    const std::set<pid_t> others = threads_named("zephrin-watch");
    TestWatcher watcher;
    Events events;
    auto sub = watcher->subscribe(dir.path, events.callback());
    ASSERT_TRUE(sub.ok()) << sub.error().to_string();
    std::optional<pid_t> thread;
    ASSERT_TRUE(zephrin::testing::wait_until([&] {
        for (pid_t tid : threads_named("zephrin-watch"))
            if (!others.count(tid) && waits_in_poll(tid))
                thread = tid;
        return thread.has_value();
    })) << "the watcher thread never waited";
    ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), *thread, SIGUSR1), 0);
    append_file(dir.path / "after", "1");
    EXPECT_TRUE(events.wait_for(EventKind::Created, dir.path / "after"));
}

TEST(Watcher, AMissingPathCannotBeWatched) {
    TempFolder dir;
    TestWatcher watcher;
    auto sub = watcher->subscribe(dir.path / "missing", [](const Event&) {});
    ASSERT_FALSE(sub.ok());
    EXPECT_EQ(sub.error().to_string(),
              "Cannot watch " + (dir.path / "missing").string() + ": No such file or directory");
}

TEST(Watcher, RunningOutOfWatchesNamesTheLimit) {
    auto error = watch_error("/p", ENOSPC).to_string();
    EXPECT_TRUE(
        error.starts_with("Cannot watch /p: the limit of watched files and folders is reached "
                          "(fs.inotify.max_user_watches = "))
        << error;
}

TEST(Watcher, SubscriptionsOutlivingTheWatcherGoQuiet) {
    TempFolder dir;
    TestWatcher watcher;
    auto sub = watcher->subscribe(dir.path, [](const Event&) {});
    ASSERT_TRUE(sub.ok());
    watcher.reset();
    sub->reset();
    EXPECT_FALSE(sub->active());
}

}  // namespace
}  // namespace zephrin::watch
