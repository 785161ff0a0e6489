#pragma once

// Keeps every harness session in the hands of at most one chat connection at a time, across all
// adapters of the process.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/records/harness.h"
#include "agent/runtime/channel.h"
#include "base/result.h"

namespace zephrin::agent {

struct AdapterHandle;

// One permit per session: whoever holds it may route and drive the session.
using SessionLock = AsyncMutex;

// A held permit, with the lock it came from (counted as a holder while it lives).
struct SessionPermit {
    std::shared_ptr<SessionLock> lock;
    AsyncMutex::Guard guard;
};

struct SessionEntry {
    std::shared_ptr<SessionLock> lock = std::make_shared<SessionLock>();
    std::weak_ptr<ChannelBase> owner;  // the owning connection's command channel
    std::weak_ptr<AdapterHandle> unconfirmed_adapter;
};

// The record of which chat connection owns which session, across every adapter of one agent
// context.
class SessionRegistry {
public:
    using Key = std::pair<Harness, std::string>;

    std::mutex& mutex() { return mutex_; }
    std::map<Key, SessionEntry>& entries() { return entries_; }
    // Records that the last close of a session on `adapter` was not confirmed.
    void mark_unconfirmed(Harness harness, const std::string& session_id,
                          const std::shared_ptr<AdapterHandle>& adapter);
    bool has_entry(Harness harness, const std::string& session_id);

private:
    std::mutex mutex_;
    std::map<Key, SessionEntry> entries_;
};

// An unconfirmed adapter still counts while its handle lives and its connection is open.
bool adapter_alive(const std::weak_ptr<AdapterHandle>& adapter);

// One chat connection's claims. Its identity is the connection's command channel: the owner is
// live while that channel is open.
class SessionOwner {
public:
    SessionOwner(SessionRegistry& registry, Harness harness, std::shared_ptr<ChannelBase> identity)
        : registry_(&registry), harness_(harness), identity_(std::move(identity)) {}
    ~SessionOwner();
    SessionOwner(const SessionOwner&) = delete;
    SessionOwner& operator=(const SessionOwner&) = delete;

    // Makes this connection the owner; returns the session's lock (its permit is not taken).
    Result<std::shared_ptr<SessionLock>> claim(const std::string& session_id);
    void release(const std::string& session_id);

    bool live() const { return !identity_->closed(); }
    Harness harness() const { return harness_; }
    std::vector<std::string> owned() const;

private:
    SessionRegistry* registry_;
    Harness harness_;
    std::shared_ptr<ChannelBase> identity_;
    std::vector<std::string> owned_;  // guarded by the registry's lock
};

}  // namespace zephrin::agent
