#include "agent/saved/wal_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zephrin::agent {

namespace {

// Syncs the log file at `log`. A log that is gone was checkpointed into the database, which
// SQLite syncs itself before it drops the log.
void sync_log(const std::filesystem::path& log) {
    int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    while (::fdatasync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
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
    changed_.wait(lock, [&] { return durable_ >= wanted || !thread_.joinable(); });
}

uint64_t WalSync::syncs() const {
    std::lock_guard lock(mutex_);
    return syncs_;
}

void WalSync::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || durable_ < committed_; });
        if (durable_ >= committed_ && stopping_)
            return;
        // Every commit counted so far is in the log; one sync covers them all.
        uint64_t covered = committed_;
        std::filesystem::path log = log_;
        lock.unlock();
        sync_log(log);
        lock.lock();
        if (log == log_)
            durable_ = std::max(durable_, covered);
        ++syncs_;
        changed_.notify_all();
    }
}

}  // namespace zephrin::agent
