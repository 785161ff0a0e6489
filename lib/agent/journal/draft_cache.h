#pragma once

// The text last saved or confirmed per draft row, so that saving an unchanged chat costs no
// database work. One per set of agent stores (see agent_stores.h).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "agent/journal/chat_input_store.h"

namespace zephrin::agent {

class DraftStateCache {
public:
    std::optional<std::string> get(const DraftKey& key);
    void set(const DraftKey& key, std::string text);
    // Forgets every entry whose key is not in `keys`.
    void retain_keys(const std::set<DraftKey>& keys);

private:
    std::mutex mutex_;
    std::map<DraftKey, std::string> texts_;
};

}  // namespace zephrin::agent
