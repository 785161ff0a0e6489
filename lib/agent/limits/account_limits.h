#pragma once

// How much of its rate limits a harness's account has used. Codex answers through its app server
// ("account/rateLimits/read"), Claude through the "claude-usage" helper run against its SDK. Pi and
// orvik report no account usage and are refused. Blocking: background threads only.

#include <optional>
#include <string_view>

#include "agent/agent_stores.h"
#include "agent/child_process.h"
#include "agent/limits/usage.h"
#include "agent/records/harness.h"
#include "agent/runtime/clock.h"
#include "base/result.h"

namespace zephrin::agent {

// `cancel` ends the installs and helpers the read waits on.
Result<Usage> read_account_limits(AgentStores& stores, Harness harness, const ChildCancel& cancel,
                                  const Clock& clock = system_clock());

// The mapping of the app server's answer ("result" of "account/rateLimits/read").
Result<Usage> parse_codex_limits(const Json& result);
// The mapping of what "claude-usage" prints.
Result<Usage> parse_claude_usage(const Json& answer);

// An RFC 3339 date-time as whole seconds since the epoch in UTC, the fraction dropped.
std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text);

}  // namespace zephrin::agent
