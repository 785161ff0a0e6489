#pragma once

// The state that the agent layer's stores share between the chats of one agent context: the open
// store connections, the drafts' record of saved texts, the images known to be stored, the
// install locks. Each module keeps its own kind of state here, made on first use. The context
// owns one set and hands it to every store call; a test that runs the stores alone makes its own,
// so the stores of two contexts never mix.

#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/type_key.h"

namespace zephrin::agent {

class AgentStores {
public:
    AgentStores() = default;
    AgentStores(const AgentStores&) = delete;
    AgentStores& operator=(const AgentStores&) = delete;

    // The one `T` of this set, default-constructed at the first call. The reference stays valid
    // for the set's life.
    template <typename T>
    T& get() {
        std::lock_guard lock(mutex_);
        auto& slot = slots_[zephrin::TypeKey::of<T>()];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    std::mutex mutex_;
    std::unordered_map<zephrin::TypeKey, std::shared_ptr<void>> slots_;
};

}  // namespace zephrin::agent
