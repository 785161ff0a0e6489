#pragma once

// Adapter failures the user can act on, and the one mapping from adapter errors and start errors
// to a message and an optional remedy.

#include <optional>
#include <string>
#include <variant>

#include "agent/pool/launcher.h"
#include "agent/records/harness.h"
#include "agent/rpc/adapter_error.h"
#include "base/result.h"

namespace zephrin::agent {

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

// Turns any start, connection or request error into a message and maybe a remedy; the remedies
// that run a command ask `launcher` for it (none without one).
HarnessDiagnosis diagnose_harness_failure(const Error& error, Harness harness,
                                          const HarnessLauncher* launcher);

}  // namespace zephrin::agent
