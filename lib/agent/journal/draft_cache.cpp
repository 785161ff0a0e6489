/*
 * Keeps one text per draft row behind a mutex held for the whole of each method; get returns a
 * copy, so its result stays valid after the lock is released.
 */
#include "agent/journal/draft_cache.h"

namespace zephrin::agent {

std::optional<std::string> DraftStateCache::get(const DraftKey& key) {
    std::lock_guard lock(mutex_);
    auto it = texts_.find(key);
    if (it == texts_.end())
        return std::nullopt;
    return it->second;
}

void DraftStateCache::set(const DraftKey& key, std::string text) {
    std::lock_guard lock(mutex_);
    texts_[key] = std::move(text);
}

void DraftStateCache::retain_keys(const std::set<DraftKey>& keys) {
    std::lock_guard lock(mutex_);
    for (auto it = texts_.begin(); it != texts_.end();) {
        // erase returns the following iterator, which keeps the walk valid after a removal.
        it = keys.count(it->first) ? std::next(it) : texts_.erase(it);
    }
}

}  // namespace zephrin::agent
