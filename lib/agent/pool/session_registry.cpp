/*
 * Keeps each session of a harness with one live owner at a time. A SessionOwner claims an id in
 * the shared registry and gets the session's lock, then gives the id up by release or on
 * destruction. The registry's mutex guards both the entries and each owner's own list.
 */
#include "agent/pool/session_registry.h"

#include <algorithm>

#include "agent/pool/adapter_pool.h"
#include "agent/rpc/texts.h"

namespace zephrin::agent {

namespace {
bool owner_live(const std::weak_ptr<ChannelBase>& owner) {
    auto o = owner.lock();
    return o && !o->closed();
}
}  // namespace

// An unset or expired adapter counts as not alive, so an unconfirmed mark lapses by itself once
// the adapter's connection closes.
bool adapter_alive(const std::weak_ptr<AdapterHandle>& adapter) {
    auto a = adapter.lock();
    return a && a->connection && !a->connection->closed();
}

void SessionRegistry::mark_unconfirmed(Harness harness, const std::string& session_id,
                                       const std::shared_ptr<AdapterHandle>& adapter) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({harness, session_id});
    if (it != entries_.end())
        it->second.unconfirmed_adapter = adapter;
}

bool SessionRegistry::has_entry(Harness harness, const std::string& session_id) {
    std::lock_guard lock(mutex_);
    return entries_.count({harness, session_id}) > 0;
}

SessionOwner::~SessionOwner() {
    // Iterates over a copy, because release takes the mutex itself and erases from the list.
    for (const std::string& id : owned())
        release(id);
}

std::vector<std::string> SessionOwner::owned() const {
    std::lock_guard lock(registry_->mutex());
    return owned_;
}

Result<std::shared_ptr<SessionLock>> SessionOwner::claim(const std::string& session_id) {
    SessionRegistry& reg = *registry_;
    std::lock_guard lock(reg.mutex());
    auto& entries = reg.entries();
    // A use count of 1 means only the entry holds the lock. While someone else still holds it the
    // entry stays, so the next claimant shares that same lock instead of getting a new one.
    std::erase_if(entries, [](const auto& kv) {
        const SessionEntry& e = kv.second;
        return !owner_live(e.owner) && e.lock.use_count() == 1 &&
               !adapter_alive(e.unconfirmed_adapter);
    });
    if (!live())
        return Error(std::string(texts::kConversationClosed));
    SessionEntry& entry = entries[{harness_, session_id}];
    if (adapter_alive(entry.unconfirmed_adapter))
        return Error(std::string(texts::kUnconfirmedClose));
    auto current = entry.owner.lock();
    // Claiming again by the same owner succeeds, and the id is listed once.
    if (current && !current->closed() && current != identity_) {
        return Error(std::string(texts::kOpenInAnotherTab));
    }
    entry.owner = identity_;
    if (std::find(owned_.begin(), owned_.end(), session_id) == owned_.end()) {
        owned_.push_back(session_id);
    }
    return entry.lock;
}

void SessionOwner::release(const std::string& session_id) {
    SessionRegistry& reg = *registry_;
    std::lock_guard lock(reg.mutex());
    auto& entries = reg.entries();
    auto it = entries.find({harness_, session_id});
    // If another owner has taken the session over, its entry is untouched and only this owner's
    // list changes.
    if (it != entries.end() && it->second.owner.lock() == identity_) {
        it->second.owner.reset();
        if (it->second.lock.use_count() == 1 && !adapter_alive(it->second.unconfirmed_adapter)) {
            entries.erase(it);
        }
    }
    std::erase(owned_, session_id);
}

}  // namespace zephrin::agent
