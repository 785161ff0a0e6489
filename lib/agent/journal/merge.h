#pragma once

#include "agent/records/chat_state.h"
#include "base/result.h"

namespace zephrin::agent {

// Folds the unsent input of `duplicate` (another chat of the same harness conversation) into
// `target` without losing typed text: drafts and edits are combined, a draft that cannot be
// combined becomes a queued prompt, and the duplicate's queue moves behind the target's. On
// failure neither `target` nor the store changes.
Result<void> merge_duplicate_chat_inputs(AgentStores& stores, ChatState& target,
                                         const ChatState& duplicate);

}  // namespace zephrin::agent
