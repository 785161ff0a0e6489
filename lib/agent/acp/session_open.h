#pragma once

// Opening a fresh session for a chat connection and making a session id the connection's own.
// The previous session is closed only after the new one has been claimed, so a refused claim
// leaves the connection where it was.

#include <asio/awaitable.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent/acp/message_record.h"
#include "agent/records/chat_state.h"
#include "agent/rpc/rpc_connection.h"
#include "agent/updates/session_update.h"
#include "base/result.h"

namespace zephrin::agent {

class AdapterLease;
class SessionOwner;

// The parts of a connection that belong to its current session.
struct SessionSlot {
    std::string id;
    // The session's configuration options as the adapter last listed them.
    nlohmann::json config_options = nlohmann::json::array();
    UpdateDispatchState dispatch;
    MessageRecord record;
};

// What a connection opens sessions through.
struct SessionLink {
    AdapterLease* lease = nullptr;
    SessionOwner* owner = nullptr;
    // Starts a new conversation generation; fails once the counter is exhausted.
    std::function<Result<void>()> next_generation{};
    // When set, the open's requests wait for their answers at most until then.
    std::optional<AnswerDeadline> deadline{};
};

// Claims `id` on the lease and records it as the slot's session. A different id than before
// starts a new generation, then closes and gives up the previous session.
asio::awaitable<Result<void>> adopt_session(SessionSlot& slot, SessionLink link, std::string id);

// Asks the adapter for a new session in the chat's folder and adopts it with fresh dispatch and
// message records; the chat's saved session id is cleared. On a failed request nothing changes.
asio::awaitable<Result<void>> acp_new_session(SessionSlot& slot, ChatState& chat, SessionLink link);

}  // namespace zephrin::agent
