#pragma once

// A chat controller for tests: the state and transitions that applying agent events uses, with no
// connection behind them.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/outbox/outbox.h"
#include "agent/records/chat_state.h"
#include "chat/model/controller_state.h"

namespace zephrin::chat {

template <typename Controller>
class EventApplier;

// The controller operations that applying events uses, without a connection; commands are kept
// instead of sent. A test arranges the state through the accessors below, which unlike the chat's
// own hand it out to change.
class FakeController : public ControllerState {
public:
    FakeController()
        : ControllerState(agent::ChatState::create("/home/dev/project"), ChatPhase::ready()) {}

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

    using ControllerState::error;
    using ControllerState::outbox;
    using ControllerState::phase;
    using ControllerState::settings_changed;
    using ControllerState::state;
    using ControllerState::wake_check;
    using ControllerState::wake_check_deferred;
    using ControllerState::wake_check_time;
    std::optional<std::string>& error() { return error_; }
    agent::Outbox& outbox() { return outbox_; }
    ChatPhase& phase() { return phase_; }
    bool& settings_changed() { return settings_changed_; }
    agent::ChatState& state() { return state_; }
    WakeCheck& wake_check() { return wake_check_; }
    bool& wake_check_deferred() { return wake_check_deferred_; }
    std::chrono::steady_clock::time_point& wake_check_time() { return wake_check_time_; }

    std::vector<agent::ChatCommand> sent;
    bool refuse = false;
    int wake_checks = 0;

private:
    template <typename>
    friend class EventApplier;
};

}  // namespace zephrin::chat
