#pragma once

// The part of a chat's controller that follows what the agent reports: the connection phase, the
// error shown to the user, the model list, the wake check and the session status, together with
// the chat's state and its outbox. The conversation applies agent events to it; the controller
// owns it and acts on it through `ControllerHooks`.

#include <optional>
#include <string>
#include <vector>

#include "agent/acp/chat_connection.h"
#include "agent/outbox/outbox.h"
#include "agent/pool/diagnosis.h"
#include "agent/records/chat_state.h"
#include "agent/runtime/clock.h"
#include "base/result.h"
#include "chat/model_catalog.h"

namespace zephrin::chat {

struct ChatPhase {
    enum class Kind { Connecting, Ready, ModelChanging, Disconnected };
    Kind kind = Kind::Connecting;
    // The model being switched to (ModelChanging).
    std::string model;
    // The chat had been connected before it lost its connection (Disconnected).
    bool was_connected = false;

    static ChatPhase connecting() { return {}; }
    static ChatPhase ready() { return {Kind::Ready, {}, false}; }
    static ChatPhase model_changing(std::string model) {
        return {Kind::ModelChanging, std::move(model), false};
    }
    static ChatPhase disconnected(bool was_connected) {
        return {Kind::Disconnected, {}, was_connected};
    }
    bool is(Kind k) const { return kind == k; }
    friend bool operator==(const ChatPhase&, const ChatPhase&) = default;
};

// A check sent to the agent after the system woke: not answered yet, failed, or none running.
enum class WakeCheck { Sent, Failed, None };

struct ControllerState {
    agent::ChatState chat;
    agent::Outbox outbox;
    // Shown to the user; cleared when the agent recovers.
    std::optional<std::string> error;
    ChatPhase phase;
    std::vector<Model> models;
    // A model to switch to once the list is known.
    std::optional<std::string> pending_model;
    WakeCheck wake_check = WakeCheck::None;
    agent::SteadyTime wake_check_time{};
    bool wake_check_deferred = false;
    // The permission mode the running prompt was sent with; none before the first prompt.
    std::optional<agent::PermissionMode> applied_permission_mode;
    bool folder_missing = false;
    bool settings_changed = false;
    // The harness and account status; none on connect and after errors.
    std::optional<agent::HarnessDiagnosis> session_status;
};

// What applying an event asks of the controller.
class ControllerHooks {
public:
    virtual ~ControllerHooks() = default;
    // Hands a command to the outbox; an error when it was refused.
    virtual Result<void> send_command(agent::ChatCommand command) = 0;
    // Brings the chosen reasoning level in line with the chat's model.
    virtual void reconcile_reasoning() {}
    // Moves waiting prompts to the chat's current model choices.
    virtual void retarget_queue() {}
    // Sends the check deferred while the agent was asking the user something.
    virtual void check_after_wake() {}
};

}  // namespace zephrin::chat
