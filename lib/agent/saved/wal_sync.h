#pragma once

// Makes a store's write-ahead log durable behind its writers. A commit in WAL mode with
// synchronous NORMAL is in the log when it returns: a killed application loses nothing of it,
// since the kernel holds the written pages. Only a crash of the whole machine can lose the newest
// commits until the log reaches the disk. That sync takes milliseconds, and a chat's turn commits
// several times, so it happens here, on a thread of its own, once a burst of commits pauses,
// instead of inside every commit on the turn's path. For the same reason the thread also
// folds a grown log back into the database (a checkpoint, which syncs twice), through a
// connection of its own; the writers' own checkpoints only start at a much larger log, should
// this thread fall behind. Such a checkpoint leaves the log file at its largest size: once a
// burst of writing is over (a reply has ended, the application quits), the thread is asked to
// fold the whole log back and cut the file to nothing.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

namespace zephrin::agent {

class WalSync {
public:
    WalSync() = default;
    WalSync(const WalSync&) = delete;
    WalSync& operator=(const WalSync&) = delete;
    // Syncs what was committed before and stops the thread.
    ~WalSync();

    // A commit of the store at `database` has returned; its log is synced soon after.
    void committed(const std::filesystem::path& database);
    // Returns once every commit reported before the call is on the disk.
    void wait_durable();
    // Returns once every commit reported before the call is on the disk and the thread is not
    // folding the log: what it was going to do for them is done.
    void wait_settled();
    // Asks the thread to fold the whole log into the database and cut the log file to nothing,
    // once the commits reported so far are synced; writers and readers are waited for a while,
    // and a log still in use is left for the next request. Nothing when nothing was committed.
    void fold_back();
    // How many syncs the thread has made (each may cover several commits).
    uint64_t syncs() const;
    // How many checkpoints the thread has made.
    uint64_t checkpoints() const;

    // The log size from which the thread checkpoints, and the one (in pages) from which a
    // writer does (for PRAGMA wal_autocheckpoint).
    static constexpr uint64_t kCheckpointBytes = 2 * 1024 * 1024;
    static constexpr int kWriterCheckpointPages = 16384;
    // A turn commits several times within a few milliseconds, and a sync beside those commits
    // slows each of them: the thread syncs once the commits have paused this long, or this long
    // after the first one it has not synced, whichever comes first. A waiter is served at once.
    static constexpr std::chrono::microseconds kQuiet{1500};
    static constexpr std::chrono::milliseconds kLongest{20};

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::filesystem::path log_;
    uint64_t committed_ = 0;
    uint64_t durable_ = 0;
    uint64_t syncs_ = 0;
    uint64_t checkpoints_ = 0;
    bool checkpointing_ = false;
    bool fold_wanted_ = false;
    int waiting_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zephrin::agent
