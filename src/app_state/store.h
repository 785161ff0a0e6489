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
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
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
    std::mutex latest_mutex_;
    std::shared_ptr<const SessionState> latest_;
    std::optional<SessionWriter> writer_;
    CheckpointSource checkpoint_;
};

// The checkpoint source used until the window model's awake clock is wired in: the current awake
// time, this process run's identifier and revision 0.
IdleCheckpoint default_checkpoint();

}  // namespace zephrin::app_state
