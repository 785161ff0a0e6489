#pragma once

// A chat controller for tests: what applying agent events reads and the transitions it makes, with
// no connection behind them.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/outbox/outbox.h"
#include "agent/records/chat_state.h"
#include "chat/controller.h"
#include "chat/model/outbox_rules.h"
#include "chat/models/catalog.h"

namespace zephrin::chat {

// The controller state and operations that applying events uses, without a connection. A test
// sets up and reads the state through the accessors, which unlike the chat's own hand out the
// state to change.
class FakeController {
public:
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
    void lose_folder() {
        folder_missing_ = true;
        error_ = std::string(kFolderNotFound);
    }

    // The transitions that applying an event makes.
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
    void note_queue(std::vector<agent::PendingPrompt> prompts, bool paused) {
        outbox_rules::take_queue(outbox_, std::move(prompts), paused);
    }
    void note_sent(uint64_t id) { outbox_rules::take_sent(outbox_, id); }
    void lose_deliveries() { outbox_rules::lose_deliveries(outbox_); }

    std::optional<std::string>& error() { return error_; }
    const std::optional<std::string>& error() const { return error_; }
    std::optional<std::string>& agent_stop() { return agent_stop_; }
    const std::optional<std::string>& agent_stop() const { return agent_stop_; }
    bool& turn_failed() { return turn_failed_; }
    bool turn_failed() const { return turn_failed_; }
    bool& settings_changed() { return settings_changed_; }
    bool settings_changed() const { return settings_changed_; }
    agent::ChatState& state() { return state_; }
    const agent::ChatState& state() const { return state_; }
    std::vector<Model>& models() { return models_; }
    const std::vector<Model>& models() const { return models_; }
    agent::Outbox& outbox() { return outbox_; }
    const agent::Outbox& outbox() const { return outbox_; }
    std::optional<std::string>& pending_model() { return pending_model_; }
    const std::optional<std::string>& pending_model() const { return pending_model_; }
    SessionStatus& session_status() { return session_status_; }
    const SessionStatus& session_status() const { return session_status_; }
    ChatPhase& phase() { return phase_; }
    const ChatPhase& phase() const { return phase_; }
    WakeCheck& wake_check() { return wake_check_; }
    WakeCheck wake_check() const { return wake_check_; }
    std::chrono::steady_clock::time_point& wake_check_time() { return wake_check_time_; }
    std::chrono::steady_clock::time_point wake_check_time() const { return wake_check_time_; }
    bool& wake_check_deferred() { return wake_check_deferred_; }
    bool wake_check_deferred() const { return wake_check_deferred_; }
    bool& folder_missing() { return folder_missing_; }
    bool folder_missing() const { return folder_missing_; }
    int& applied_permission_mode() { return applied_permission_mode_; }
    int applied_permission_mode() const { return applied_permission_mode_; }

    std::vector<agent::ChatCommand> sent;
    bool refuse = false;
    int wake_checks = 0;

private:
    std::optional<std::string> error_;
    std::optional<std::string> agent_stop_;
    bool turn_failed_ = false;
    bool settings_changed_ = false;
    agent::ChatState state_ = agent::ChatState::create("/home/dev/project");
    std::vector<Model> models_;
    agent::Outbox outbox_;
    std::optional<std::string> pending_model_;
    SessionStatus session_status_;
    ChatPhase phase_ = ChatPhase::ready();
    WakeCheck wake_check_ = WakeCheck::None;
    std::chrono::steady_clock::time_point wake_check_time_;
    bool wake_check_deferred_ = false;
    bool folder_missing_ = false;
    int applied_permission_mode_ = kNoPermissionMode;
};

}  // namespace zephrin::chat
