#pragma once

// Adapter errors as the errors callers report: statuses the user can act on are typed, so they
// are recognised after context has been added.

#include <string>

#include "agent/harness_status.h"
#include "agent/rpc/rpc_error.h"
#include "base/result.h"

namespace zephrin::agent {

// The error value that carries `status`: its text, with the status attached so that it is
// recognised after context has been added.
Error status_error(const HarnessStatus& status);
// The variant name, with the quoted text for Install and Stopped.
std::string harness_status_debug(const HarnessStatus& status);

// Carried by the error of a request about something the adapter does not know (a saved session
// an updated adapter no longer has).
struct UnknownToAdapter {};

// Turns an adapter's JSON-RPC error into the error callers report.
Error map_adapter_error(const RpcError& error);

}  // namespace zephrin::agent
