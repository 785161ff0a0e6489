#pragma once

// Keeps a store's write-ahead log small behind its writers. The conversation store commits in
// WAL mode with synchronous FULL, so every commit has synced the log when it returns and survives
// a crash of the whole machine. What would still cost a turn's commits time is folding a grown
// log back into the database (a checkpoint, which syncs twice): this thread does it, through a
// connection of its own, once a burst of commits pauses and the log has reached
// kCheckpointBytes; the writers' own checkpoints only start at a much larger log, should this
// thread fall behind. Before it looks at the log's size it syncs the log file, which after a FULL
// commit finds nothing left to write; `wait_durable` and `wait_settled` let a caller wait until
// the thread has caught up with every commit reported. Such a checkpoint leaves the log file at
// its largest size: once a burst of writing is over (a reply has ended, the application quits),
// the thread is asked to fold the whole log back and cut the file to nothing (`fold_back`).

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
    // A turn commits several times within a few milliseconds, and work on the log beside those
    // commits slows each of them: the thread looks at the log once the commits have paused this
    // long, or this long after the first one it has not seen, whichever comes first. A waiter is
    // served at once.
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
