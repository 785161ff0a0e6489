#pragma once

// app_state::Store: the application's handle on the session store: the session writer and, under
// its own lock, the last snapshot handed to it. Snapshots are taken on the main thread after every
// change of the window model; the writer's thread does the disk work.
//
// Lock order when a snapshot is saved: this store's `latest` lock, then the awake clock's lock
// (inside the checkpoint source), then the writer's lock. None is held during disk work.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app_state/session_store.h"

namespace zephrin::app_state {

class Store {
public:
    // Takes the awake clock's checkpoint; the window model provides the real one.
    using CheckpointSource = std::function<IdleCheckpoint()>;

    // A store with the opened writer, or none after a failed opening (every snapshot is then
    // dropped).
    Store(std::optional<SessionWriter> writer, CheckpointSource checkpoint);
    Store(Store&&) noexcept = default;
    Store& operator=(Store&&) = delete;
    // Process teardown without the quit sequence: hands in the last snapshot with a fresh
    // checkpoint, then flushes and closes the writer on this thread.
    ~Store();

    // Replaces `latest` and submits it with a checkpoint, all under the `latest` lock.
    void save_snapshot(std::shared_ptr<const SessionState> snapshot);

    // For the quit sequence: takes `latest` out, submits it once more with a fresh checkpoint and
    // the checkpoint forced, and moves the writer out (none when there is none).
    std::optional<SessionWriter> submit_session_with_checkpoint();

    bool has_writer() const { return writer_.has_value(); }
    persist::Receiver<std::string> failures() const;

private:
    // Boxed so the store can be moved into the application's globals.
    std::unique_ptr<std::mutex> latest_mutex_ = std::make_unique<std::mutex>();
    std::shared_ptr<const SessionState> latest_;
    std::optional<SessionWriter> writer_;
    CheckpointSource checkpoint_;
};

// What opening the session store at launch gives the start-up sequence.
struct LaunchedStore {
    Store store;
    std::optional<SessionState> session;         // restore it when present
    std::optional<IdleCheckpoint> checkpoint;    // for the awake clock's restore
    std::optional<std::string> restore_message;  // "Cannot restore session: …" after a failure
    std::vector<std::string> notices;            // what a partial restore left out
};

// Opens workspaces.sqlite3 in `state_dir` (main thread, before the window opens). A file whose
// contents cannot be read is set aside under a new name beside it (byte for byte, with its
// write-ahead log) and a fresh store takes its place, so that this run's window is saved again;
// the restore message says where the old one went. When the file itself cannot be used (a link, a
// missing state folder) or the fresh store fails too, the store has no writer for the rest of the
// run and nothing is written.
LaunchedStore open_store_at_launch(std::shared_ptr<agent::AgentStores> stores,
                                   const Result<std::filesystem::path>& state_dir,
                                   Store::CheckpointSource checkpoint, ChatStoreHooks hooks = {});

// Renames `path` (and its -wal and -shm files) to "<path>.rejected-<milliseconds>" beside it;
// returns the new name of the main file.
Result<std::filesystem::path> set_aside_rejected_store(const std::filesystem::path& path);

// The process awake clock's checkpoint.
IdleCheckpoint default_checkpoint();

}  // namespace zephrin::app_state
