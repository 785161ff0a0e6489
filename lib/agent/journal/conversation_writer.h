#pragma once

// The part of a running chat connection that the chat input store shares: which chat it writes
// for, the prompts posted but not yet settled, and whether the connection handle that owns it is
// still the chat's current one (a superseded connection must not write).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/queue.h"

namespace zephrin::agent {

struct ConversationWriter {
    ConversationWriter(std::string recovery_id, std::optional<std::string> session)
        : id(std::move(recovery_id)), session(std::move(session)) {}

    const std::string id;
    const std::optional<std::string> session;
    std::mutex mutex;
    // Recorded and posted, not yet settled; guarded by `mutex`.
    std::vector<Prompt> in_flight_prompts;
    // Cleared when the owning connection handle is dropped or replaced.
    std::atomic<bool> attached{true};
    // Set once another connection took this conversation over: from then on only that one
    // writes it. A connection whose handle was merely dropped still saves what it holds.
    std::atomic<bool> superseded{false};
};

// Removes every in-flight entry with `id`, keeping the order of the rest.
void remove_inflight_prompt(ConversationWriter& writer, uint64_t id);

}  // namespace zephrin::agent
