#pragma once

// Adapter failures the user can act on, and the one mapping from adapter errors and start errors
// to a message and an optional remedy.

#include <optional>
#include <string>
#include <variant>

#include "agent/acp/rpc_error.h"
#include "agent/pool/harness.h"
#include "agent/pool/launcher.h"
#include "base/result.h"

namespace zephrin::agent {

struct HarnessStatus {
    enum class Kind { SignIn, NodeMissing, Install, Offline, Stopped };
    Kind kind = Kind::SignIn;
    std::string text;  // detail of Install, output of Stopped

    static HarnessStatus sign_in() { return {Kind::SignIn, {}}; }
    static HarnessStatus node_missing() { return {Kind::NodeMissing, {}}; }
    static HarnessStatus install(std::string d) { return {Kind::Install, std::move(d)}; }
    static HarnessStatus offline() { return {Kind::Offline, {}}; }
    static HarnessStatus stopped(std::string t) { return {Kind::Stopped, std::move(t)}; }

    // The text it shows as an error ("Authentication required", …).
    std::string message() const;
    // Variant name, with the quoted text for Install and Stopped.
    std::string debug() const;
    // The error value that carries it.
    Error to_error() const;
    friend bool operator==(const HarnessStatus&, const HarnessStatus&) = default;
};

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

// The harness's name inside user-facing messages.
std::string_view harness_display_name(Harness harness);

// Turns an adapter's JSON-RPC error into the error callers report.
Error map_adapter_error(const RpcError& error);

// Turns any start, connection or request error into a message and maybe a remedy.
HarnessDiagnosis diagnose_harness_failure(const Error& error, Harness harness);

}  // namespace zephrin::agent
