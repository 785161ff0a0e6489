#pragma once

// Why a harness adapter is not available. An ordinary error value: callers wrap and show it.

#include <optional>
#include <string>

#include "base/result.h"

namespace zephrin::agent {

struct HarnessStatus {
    enum class Kind { SignIn, NodeMissing, Install, Offline, Stopped };
    Kind kind;
    // The message that Install and Stopped carry.
    std::string message;

    static HarnessStatus sign_in() { return {Kind::SignIn, {}}; }
    static HarnessStatus node_missing() { return {Kind::NodeMissing, {}}; }
    static HarnessStatus install(std::string message) {
        return {Kind::Install, std::move(message)};
    }
    static HarnessStatus offline() { return {Kind::Offline, {}}; }
    static HarnessStatus stopped(std::string message) {
        return {Kind::Stopped, std::move(message)};
    }

    std::string text() const;
    Error to_error() const { return Error(text()); }
    // Recognises a status among an error's messages.
    static std::optional<HarnessStatus> find_in(const Error& error);
};

}  // namespace zephrin::agent
