#pragma once

// An adapter failure the user can act on: its message and an optional remedy. Apart from the
// diagnosis that builds it (agent/pool/diagnosis.h), so that the chat's vocabulary carries it
// without the adapter pool and its runtime.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/rpc/launch_command.h"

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
    // An adapter process that ended: how ("exit status 3", "signal 9") and the last lines it
    // wrote to its error output, secrets already redacted, oldest first.
    std::optional<std::string> exit = std::nullopt;
    std::vector<std::string> error_lines = {};
};

}  // namespace zephrin::agent
