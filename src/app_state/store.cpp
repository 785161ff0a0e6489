/*
 * Hands session snapshots, each with a checkpoint, to an optional writer, and opens the store at
 * launch. Saving and the final submission share the latest snapshot and the writer under one
 * mutex; the final one takes both out, so later saves are only remembered. At launch a store with
 * unreadable contents is renamed and opening is tried once more; other failures give a Store
 * without a writer and a message.
 */
#include "app_state/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "app_state/awake_clock.h"
#include "app_state/texts.h"

namespace zephrin::app_state {

Store::Store(std::optional<SessionWriter> writer, CheckpointSource checkpoint)
    : writer_(std::move(writer)), checkpoint_(std::move(checkpoint)) {
    // Submitting calls checkpoint_ without testing it, so an empty source is replaced here.
    if (!checkpoint_)
        checkpoint_ = default_checkpoint;
}

Store::~Store() {
    if (!latest_mutex_)
        return;  // moved from
    // Empty if the writer was already taken; whoever took it has to flush it.
    if (auto writer = submit_session_with_checkpoint())
        writer->flush_and_close();
}

void Store::save_snapshot(std::shared_ptr<const SessionState> snapshot) {
    std::lock_guard lock(*latest_mutex_);
    // Kept even without a writer.
    latest_ = snapshot;
    if (!writer_)
        return;
    writer_->submit(SessionSubmission{checkpoint_(), std::move(snapshot), false});
}

std::optional<SessionWriter> Store::submit_session_with_checkpoint() {
    std::lock_guard lock(*latest_mutex_);
    std::shared_ptr<const SessionState> last = std::move(latest_);
    latest_.reset();
    if (!writer_)
        return std::nullopt;
    // Submits the latest snapshot again, with a fresh checkpoint, even if save_snapshot already
    // did.
    if (last)
        writer_->submit(SessionSubmission{checkpoint_(), std::move(last), true});
    std::optional<SessionWriter> out = std::move(writer_);
    // A moved-from optional still counts as filled; without the reset, later calls would use the
    // emptied writer.
    writer_.reset();
    return out;
}

persist::Receiver<std::string> Store::failures() const {
    return writer_ ? writer_->failures() : persist::Receiver<std::string>();
}

namespace {

// Mode 0600 on a regular file, never through a link.
void make_private(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe. The type is checked on the descriptor, so
    // check and chmod concern the same file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(fd, 0600);
    ::close(fd);
}

}  // namespace

Result<std::filesystem::path> set_aside_rejected_store(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    fs::path aside;
    std::error_code ec;
    for (int attempt = 0;; ++attempt) {
        aside = path;
        aside += std::string(texts::kRejectedSuffix) + std::to_string(ms + attempt);
        // symlink_status does not follow links, so a dangling link also counts as taken and the
        // next number is tried.
        if (!fs::exists(fs::symlink_status(aside, ec)))
            break;
    }
    // The log first: a main file moved without it would lose what the log still holds.
    for (const char* side : {"-wal", "-shm"}) {
        fs::path from = path;
        from += side;
        if (!fs::exists(fs::symlink_status(from, ec)))
            continue;
        // The suffix goes after the new name, since SQLite looks for the log under the database's
        // name.
        fs::path to = aside;
        to += side;
        fs::rename(from, to, ec);
        if (ec)
            return Error(ec.message());
    }
    fs::rename(path, aside, ec);
    if (ec)
        return Error(ec.message());
    // A store the user never made (planted, copied in, written by a wider umask) may be readable
    // by others; the copy kept for them is as private as the stores.
    for (const char* side : {"", "-wal", "-shm"}) {
        fs::path kept = aside;
        kept += side;
        make_private(kept);
    }
    return aside;
}

LaunchedStore open_store_at_launch(std::shared_ptr<agent::AgentStores> stores,
                                   const Result<std::filesystem::path>& state_dir,
                                   Store::CheckpointSource checkpoint, ChatStoreHooks hooks) {
    // Moves checkpoint out, so it may run only once; each use returns at once.
    auto failed = [&](std::string message) {
        return LaunchedStore{Store(std::nullopt, std::move(checkpoint)),
                             std::nullopt,
                             std::nullopt,
                             std::move(message),
                             {}};
    };
    if (!state_dir.ok())
        return failed(std::string(texts::kCannotRestoreSession) + state_dir.error().to_string());
    const auto path = *state_dir / texts::kStoreFileName;
    OpenFailure stage = OpenFailure::File;
    // hooks is not moved here because the retry below needs it.
    auto opened = open_session_store(stores, path, hooks, &stage);
    std::optional<std::string> message;
    if (!opened.ok()) {
        message = std::string(texts::kCannotRestoreSession) + opened.error().to_string();
        // Unreadable contents would otherwise leave every later run without a writer too.
        if (stage != OpenFailure::Contents)
            return failed(std::move(*message));
        auto aside = set_aside_rejected_store(path);
        if (!aside.ok())
            return failed(std::move(*message));
        *message += std::string(texts::kSessionKeptAs) + aside->string();
        opened = open_session_store(stores, path, std::move(hooks));
        if (!opened.ok())
            return failed(std::move(*message));
    }
    // After a successful retry the message is still set, so the caller gets a working store and
    // the notice of the renamed one.
    return LaunchedStore{Store(std::move(opened->writer), std::move(checkpoint)),
                         std::move(opened->session), std::move(opened->checkpoint),
                         std::move(message), std::move(opened->notices)};
}

IdleCheckpoint default_checkpoint() {
    return awake_clock().checkpoint();
}

}  // namespace zephrin::app_state
