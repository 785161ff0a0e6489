#include "agent/saved/wal_sync.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "base/sqlite.h"

namespace zephrin::agent {

namespace {

// Syncs the log file at `log` and returns its size. A log that is gone was checkpointed into the
// database, which SQLite syncs itself before it drops the log.
uint64_t sync_log(const std::filesystem::path& log) {
    int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    while (::fdatasync(fd) != 0 && errno == EINTR) {
    }
    struct stat st {};
    uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
}

// The database whose log is `log` (the path without its "-wal").
std::filesystem::path database_of(const std::filesystem::path& log) {
    std::string text = log.string();
    return text.substr(0, text.size() - 4);
}

// How a checkpoint waits and what it leaves of the log file.
enum class Fold {
    // Without waiting for writers or readers: what they still hold is folded at a later try. The
    // file keeps its size, to be written over from its start.
    Passive,
    // All of it, and the file cut to nothing; but like Passive it never waits: a whole fold
    // holds the writers' lock while it waits for readers, so waiting would stall every save of
    // the store behind a reader. A log still in use is folded as far as it can be, and whole at
    // a later fold. It copies the log passively first: the cut holds the writers' lock for all
    // it copies and syncs, which a busy disk can stretch past the time a save waits for that
    // lock, and the save would fail; after the passive copy the cut has only what came
    // meanwhile to copy.
    Whole,
};

bool checkpoint(std::optional<sqlite::Database>& db, std::filesystem::path& opened,
                const std::filesystem::path& database, Fold fold) {
    if (!db || opened != database) {
        db.reset();
        auto fresh =
            sqlite::Database::open(database, sqlite::OpenMode::ReadWrite,
                                   sqlite::OpenOptions{.single_thread = true, .no_follow = true});
        if (!fresh.ok())
            return false;
        // Reading the database opens its log: until then a checkpoint finds none to fold.
        if (!fresh->exec("PRAGMA schema_version").ok())
            return false;
        db.emplace(std::move(*fresh));
        opened = database;
    }
    db->set_busy_timeout(0);
    // A connection that has not read the database yet has not found its log either, and its
    // checkpoint does nothing (and says the log has no frames, -1): the count of frames tells.
    auto fold_with = [&](int mode) {
        int log_frames = -1;
        return sqlite3_wal_checkpoint_v2(db->handle(), nullptr, mode, &log_frames, nullptr) ==
                   SQLITE_OK &&
               log_frames >= 0;
    };
    if (!fold_with(SQLITE_CHECKPOINT_PASSIVE))
        return false;
    return fold == Fold::Passive || fold_with(SQLITE_CHECKPOINT_TRUNCATE);
}

}  // namespace

WalSync::~WalSync() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void WalSync::committed(const std::filesystem::path& database) {
    {
        std::lock_guard lock(mutex_);
        std::filesystem::path log = database;
        log += "-wal";
        if (log != log_) {
            // Another store file (the state folder moved): what was committed to the old one is
            // synced first, since the thread only knows one log at a time.
            if (!log_.empty() && durable_ < committed_)
                sync_log(log_);
            durable_ = committed_;
            log_ = std::move(log);
        }
        ++committed_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void WalSync::wait_durable() {
    std::unique_lock lock(mutex_);
    uint64_t wanted = committed_;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return durable_ >= wanted || !thread_.joinable(); });
    --waiting_;
}

void WalSync::wait_settled() {
    std::unique_lock lock(mutex_);
    uint64_t wanted = committed_;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] {
        return (durable_ >= wanted && !checkpointing_ && !fold_wanted_) || !thread_.joinable();
    });
    --waiting_;
}

void WalSync::fold_back() {
    {
        std::lock_guard lock(mutex_);
        if (log_.empty() || stopping_)
            return;
        fold_wanted_ = true;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

uint64_t WalSync::syncs() const {
    std::lock_guard lock(mutex_);
    return syncs_;
}

uint64_t WalSync::checkpoints() const {
    std::lock_guard lock(mutex_);
    return checkpoints_;
}

void WalSync::run() {
    // Only this thread uses its connection; it closes when the thread ends.
    std::optional<sqlite::Database> db;
    std::filesystem::path opened;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || durable_ < committed_ || fold_wanted_; });
        if (durable_ >= committed_ && stopping_)
            return;
        // Lets a burst of commits finish first (see kQuiet).
        const auto longest = std::chrono::steady_clock::now() + kLongest;
        for (uint64_t seen = committed_; !stopping_ && waiting_ == 0;) {
            auto until = std::min(longest, std::chrono::steady_clock::now() + kQuiet);
            if (!changed_.wait_until(
                    lock, until, [&] { return stopping_ || waiting_ > 0 || committed_ != seen; }))
                break;
            if (std::chrono::steady_clock::now() >= longest)
                break;
            seen = committed_;
        }
        // Every commit counted so far is in the log; one sync covers them all.
        uint64_t covered = committed_;
        std::filesystem::path log = log_;
        lock.unlock();
        uint64_t size = sync_log(log);
        lock.lock();
        if (log == log_)
            durable_ = std::max(durable_, covered);
        ++syncs_;
        // Decided before the waiters wake, so one that waits for the thread to settle also waits
        // for the checkpoint.
        const Fold fold = fold_wanted_ ? Fold::Whole : Fold::Passive;
        fold_wanted_ = false;
        checkpointing_ = (fold == Fold::Whole ? size > 0 : size >= kCheckpointBytes) && !stopping_;
        changed_.notify_all();
        if (!checkpointing_)
            continue;
        lock.unlock();
        bool folded = checkpoint(db, opened, database_of(log), fold);
        lock.lock();
        if (folded)
            ++checkpoints_;
        checkpointing_ = false;
        changed_.notify_all();
    }
}

}  // namespace zephrin::agent
