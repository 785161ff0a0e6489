#pragma once

// Lets a test put a chat controller in a state directly, where reaching it through the agent's
// events would hide what the test is about. Tests only.

#include <optional>
#include <string>

#include "chat/controller.h"

namespace zephrin::chat {

struct ControllerPeer {
    ChatController& controller;

    std::optional<std::string>& error() { return controller.error_; }
    agent::ChatState& state() { return controller.state_; }
    agent::Outbox& outbox() { return controller.outbox_; }
    std::optional<std::string>& pending_model() { return controller.pending_model_; }
    SessionStatus& session_status() { return controller.session_status_; }
    ChatPhase& phase() { return controller.phase_; }
    bool& folder_missing() { return controller.folder_missing_; }
    bool& installing_adapter() { return controller.installing_adapter_; }
};

}  // namespace zephrin::chat
