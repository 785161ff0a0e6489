#pragma once

// Adapter failures the user can act on, and the one mapping from adapter errors and start errors
// to a message and an optional remedy.

#include <optional>
#include <string>
#include <variant>

#include "agent/acp/rpc_error.h"
#include "agent/harness_status.h"
#include "agent/records/harness.h"
#include "agent/pool/launcher.h"
#include "base/result.h"

namespace zephrin::agent {

// The error value that carries `status`: its text, with the status attached so that it is
// recognised after context has been added.
Error status_error(const HarnessStatus& status);
// The variant name, with the quoted text for Install and Stopped.
std::string harness_status_debug(const HarnessStatus& status);

struct LinkRemedy {
    std::string label;
    std::string address;
    friend bool operator==(const LinkRemedy&, const LinkRemedy&) = default;
};
using Remedy = std::variant<LinkRemedy, TerminalCommand>;

struct HarnessDiagnosis {
    std::string message;
    std::optional<Remedy> remedy;
};

// Turns an adapter's JSON-RPC error into the error callers report.
Error map_adapter_error(const RpcError& error);

// Turns any start, connection or request error into a message and maybe a remedy.
HarnessDiagnosis diagnose_harness_failure(const Error& error, Harness harness);

}  // namespace zephrin::agent
