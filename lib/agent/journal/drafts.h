#pragma once

// Saving a chat's draft state (its whole chat state) so that it survives closing, quitting and
// crashes, without ever letting an older version overwrite a newer or an already merged one.

#include "agent/records/chat_state.h"
#include "base/result.h"

namespace zephrin::agent {

// Stores the chat's state as its draft row, or decides it must not or need not.
Result<void> save_draft(AgentStores& stores, const ChatState& chat);

// Empties the chat's draft, edit and saved queue, durably.
Result<void> flush_recovery(AgentStores& stores, ChatState& chat);

// The `empty` column: no draft text, no draft images and no edit.
bool draft_is_empty(const ChatState& chat);

}  // namespace zephrin::agent
