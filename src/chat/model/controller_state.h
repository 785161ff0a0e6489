#pragma once

// The part of a chat controller that its agent connection's events change: the chat's identity
// and settings, its models, the outbox, the connection phase, the error shown, the wake check and
// the agent's status. Anyone reads it; only the controller built on it changes it, through the
// transitions below, which it keeps for its own code and for applying events. The chat's
// controller and the controllers of tests are both built on it, so that the rules for applying
// events are tested against the transitions the chat makes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/outbox/outbox.h"
#include "agent/records/chat_state.h"
#include "agent/records/harness_diagnosis.h"
#include "chat/models/catalog.h"

namespace zephrin::chat {

struct ChatPhase {
    enum class Kind { Connecting, Ready, ModelChanging, Disconnected };
    Kind kind = Kind::Disconnected;
    // ModelChanging: the model the agent was asked to switch to.
    std::string model;
    // Disconnected: the connection had come up before it was lost.
    bool was_connected = false;

    static ChatPhase connecting() { return {Kind::Connecting, {}, false}; }
    static ChatPhase ready() { return {Kind::Ready, {}, false}; }
    static ChatPhase model_changing(std::string id) {
        return {Kind::ModelChanging, std::move(id), false};
    }
    static ChatPhase disconnected(bool was_connected) {
        return {Kind::Disconnected, {}, was_connected};
    }
    bool is(Kind k) const { return kind == k; }
    friend bool operator==(const ChatPhase&, const ChatPhase&) = default;
};

enum class WakeCheck { Sent, Failed, None };

// Whether a chat counts as working for its pane's alerts: a busy chat whose agent stopped
// answering (its wake check failed) is not, and counts again once the agent answers.
inline bool counts_as_working(bool busy, WakeCheck wake_check) {
    return busy && wake_check != WakeCheck::Failed;
}

// The permission mode of no started prompt (after a restore, a disconnect or a reconnect).
inline constexpr int kNoPermissionMode = 9;

// The harness's and account's status as the agent layer last reported it; empty on connect and
// on every error.
using SessionStatus = std::optional<agent::HarnessDiagnosis>;

inline constexpr std::string_view kFolderNotFound = "Folder not found";

class ControllerState {
public:
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& agent_stop() const { return agent_stop_; }
    bool turn_failed() const { return turn_failed_; }
    bool settings_changed() const { return settings_changed_; }
    const agent::ChatState& state() const { return state_; }
    const std::vector<Model>& models() const { return models_; }
    const agent::Outbox& outbox() const { return outbox_; }
    const std::optional<std::string>& pending_model() const { return pending_model_; }
    const SessionStatus& session_status() const { return session_status_; }
    const ChatPhase& phase() const { return phase_; }
    WakeCheck wake_check() const { return wake_check_; }
    std::chrono::steady_clock::time_point wake_check_time() const { return wake_check_time_; }
    bool wake_check_deferred() const { return wake_check_deferred_; }
    bool folder_missing() const { return folder_missing_; }
    int applied_permission_mode() const { return applied_permission_mode_; }

    // The chat's folder was deleted or moved: the chat says so until it connects again.
    void lose_folder();

protected:
    ControllerState(agent::ChatState state, ChatPhase phase)
        : state_(std::move(state)), phase_(std::move(phase)) {}

    // ---- what applying the connection's events does ----

    void clear_wake_check() { wake_check_ = WakeCheck::None; }
    void note_permission_mode(int mode) { applied_permission_mode_ = mode; }
    void note_turn_failed(bool failed) { turn_failed_ = failed; }
    void note_agent_stop(std::optional<std::string> text) { agent_stop_ = std::move(text); }
    void set_session(std::optional<std::string> id) { state_.session = std::move(id); }
    void set_title(std::string title) { state_.title = std::move(title); }
    void set_model(std::string id) { state_.model = std::move(id); }
    void enter_phase(ChatPhase phase) { phase_ = std::move(phase); }
    void note_agent_error(std::optional<std::string> text) { error_ = std::move(text); }
    void note_models(std::vector<Model> models) { models_ = std::move(models); }
    void defer_model(std::string id) { pending_model_ = std::move(id); }
    std::optional<std::string> take_pending_model() { return std::exchange(pending_model_, {}); }
    void clear_settings_changed() { settings_changed_ = false; }
    void note_diagnosis(SessionStatus status) { session_status_ = std::move(status); }
    // The agent layer's queue as it now stands: the prompts it reports are pending, and those
    // still on their way to it stay behind them.
    void note_queue(std::vector<agent::PendingPrompt> prompts, bool paused);
    // The prompt `id` reached the agent: it is no longer on its way nor pending.
    void note_sent(uint64_t id);
    // The connection is gone: prompts it was delivering may or may not have reached the agent.
    void lose_deliveries();

    std::optional<std::string> error_;
    // The agent's process ended under the chat: how, and whether it cut a turn short. Kept while
    // the chat reconnects, until the next turn starts.
    std::optional<std::string> agent_stop_;
    // The last turn ended failed or uncertain: an adapter that ends now cut it short.
    bool turn_failed_ = false;
    bool settings_changed_ = false;
    agent::ChatState state_;
    std::vector<Model> models_;
    agent::Outbox outbox_;
    std::optional<std::string> pending_model_;
    SessionStatus session_status_;
    ChatPhase phase_;
    WakeCheck wake_check_ = WakeCheck::None;
    std::chrono::steady_clock::time_point wake_check_time_;
    bool wake_check_deferred_ = false;
    bool folder_missing_ = false;
    int applied_permission_mode_ = kNoPermissionMode;
};

}  // namespace zephrin::chat
