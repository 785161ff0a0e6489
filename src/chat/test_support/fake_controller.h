#pragma once

// A chat controller for tests: the fields and operations that applying agent events uses, with no
// connection behind them.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/outbox/outbox.h"
#include "agent/records/chat_state.h"
#include "chat/controller.h"
#include "chat/models/catalog.h"

namespace zephrin::chat {

// The controller fields and operations that applying events uses, without a connection.
struct FakeController {
    bool send_command(agent::ChatCommand command) {
        sent.push_back(std::move(command));
        return !refuse;
    }
    void reconcile_reasoning() {}
    void retarget_queue() {}
    bool check_after_wake() {
        ++wake_checks;
        return true;
    }

    std::optional<std::string> error;
    std::optional<std::string> agent_stop;
    bool turn_failed = false;
    bool settings_changed = false;
    agent::ChatState state = agent::ChatState::create("/home/dev/project");
    std::vector<Model> models;
    agent::Outbox outbox;
    std::optional<std::string> pending_model;
    SessionStatus session_status;
    ChatPhase phase = ChatPhase::ready();
    WakeCheck wake_check = WakeCheck::None;
    std::chrono::steady_clock::time_point wake_check_time;
    bool wake_check_deferred = false;
    bool folder_missing = false;
    int applied_permission_mode = kNoPermissionMode;

    std::vector<agent::ChatCommand> sent;
    bool refuse = false;
    int wake_checks = 0;
};

}  // namespace zephrin::chat
