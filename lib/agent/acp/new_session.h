#pragma once

// Reading the adapter's reply to `session/new`.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.h"

namespace zephrin::agent {

struct NewSessionReply {
    std::string session_id;
    // Present only when the reply carries a list; it then replaces the connection's options.
    std::optional<nlohmann::json> config_options;
};

// Fails when the reply names no session: prompts to an empty id could only be refused later.
Result<NewSessionReply> read_new_session_reply(const nlohmann::json& reply);

}  // namespace zephrin::agent
