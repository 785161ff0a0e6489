#pragma once

// Bringing back what a user had typed or queued when a chat comes back: the stored draft state of
// the chat and its durable queue.

#include <optional>

#include "agent/records/chat_state.h"
#include "agent/records/queue.h"
#include "base/result.h"

namespace zephrin::agent {

inline constexpr const char* kDeliveryUnconfirmed =
    "Connection lost; delivery is unconfirmed. Check native history before retrying.";

// Applies the stored draft state of the chat's draft key unless it is older than the chat's.
Result<void> load_saved_draft(AgentStores& stores, ChatState& chat);

// Updates `chat` from the store and returns its saved queue, with prompts that were being sent
// marked as failed. On error `chat` is unchanged.
Result<std::optional<Queue>> load_saved_input(AgentStores& stores, ChatState& chat);

}  // namespace zephrin::agent
