#pragma once

// A one-shot client of the Codex command-line tool's app server (JSON lines over standard input
// and output), for the account questions the agent protocol does not cover. Each call starts a
// fresh server, performs the handshake, sends one request, returns its result and kills the
// server; nothing survives a call. Blocking for up to 30 seconds: background threads only.
//
// Outgoing lines: {"id":1,"method":"initialize","params":{"clientInfo":{"name":"zephrin",
// "version":"0.1.0"},"capabilities":{"experimentalApi":true}}}, then {"method":"initialized"},
// then {"id":2,"method":...,"params":...}. Incoming lines other than an object answering the
// awaited id are skipped.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "agent/agent_stores.h"
#include "agent/child_process.h"
#include "agent/limits/line_channel.h"
#include "agent/records/strict_json.h"
#include "agent/runtime/clock.h"
#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::agent {

inline constexpr std::chrono::seconds kAppServerDeadline{30};

// Installs the Codex adapter package when needed and asks its app server; `cancel` ends the
// install and the exchange.
Result<Json> codex_app_server_request(AgentStores& stores, std::string_view method,
                                      const Json& params, const ChildCancel& cancel,
                                      const Clock& clock = system_clock());

// The exchange with an app server started from `command` (tests start stand-ins this way).
Result<Json> app_server_exchange(const ChildCommand& command, std::string_view method,
                                 const Json& params, const ChildCancel& cancel, const Clock& clock);

// Writes one request to `stdin_fd` and waits for the answer with `id` until `deadline`.
Result<Json> app_server_call(SteadyTime deadline, const Clock& clock, LineChannel& lines,
                             int stdin_fd, std::uint64_t id, std::string_view method,
                             const Json& params);

}  // namespace zephrin::agent
