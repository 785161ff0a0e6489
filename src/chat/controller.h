#pragma once

// The agent-facing core of one chat: its identity and settings, its models, the outbox with the
// running connection, the connection phase, the error shown, and the conversation. Every command
// the chat sends to its agent passes through here; the controller itself does no I/O (the outbox
// and the agent layer do). Main thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/outbox/outbox.h"
#include "agent/records/chat_state.h"
#include "agent/records/harness_diagnosis.h"
#include "agent/records/queue.h"
#include "agent/updates/chat_messages.h"
#include "chat/models/catalog.h"

namespace zephrin::agent {
class AgentContext;
}

namespace zephrin::chat {

class Conversation;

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

// What the chat says of an agent whose process ended under it (`stopped.exit` is set): how it
// ended, whether it cut a turn short, then the last lines of its error output.
std::string agent_stop_text(const agent::HarnessDiagnosis& stopped, agent::Harness harness,
                            bool interrupted);

// Where prompt ids of one run start: random, top bit clear, so runs never repeat ids.
uint64_t random_prompt_id_start();

class ChatController {
public:
    // `context` must outlive the controller. The conversation starts empty.
    ChatController(agent::AgentContext& context, agent::ChatState state);
    ~ChatController();
    ChatController(ChatController&&) noexcept;
    ChatController& operator=(ChatController&&) noexcept;

    Conversation& conversation() { return *conversation_; }
    const Conversation& conversation() const { return *conversation_; }
    agent::AgentContext& context() const { return *context_; }

    // Resets the connection state and opens a new connection; returns its event stream.
    std::shared_ptr<agent::Channel<agent::ChatEvent>> connect(const Catalog& catalog);
    // Hands a command to the outbox; a refusal becomes the error text.
    bool send_command(agent::ChatCommand command);
    // A queue edit; returns what the outbox answered (a prompt taken back), none on failure.
    std::optional<agent::Prompt> send_control(agent::QueueEdit edit);
    void set_error(const std::optional<std::string>& error);
    std::optional<std::string> service_tier() const;
    void set_service_tier(const std::string& tier);
    void reconcile_reasoning();
    void retarget_queue();
    bool submit_prompt(std::string text, std::vector<agent::ImageAttachment> images, bool queue,
                       const Catalog& catalog);
    std::optional<std::string> edit_block_reason(size_t entry) const;
    std::optional<std::string> edit_point(size_t entry) const;
    bool resend_edit(size_t entry, std::string text, std::vector<agent::ImageAttachment> images,
                     const Catalog& catalog);
    // After a system wake: asks a running turn whether it is still alive. True when a new check
    // went out.
    bool check_after_wake();

    // A prompt may be handed to the agent now.
    bool readiness() const;
    // Sending, prompts handed over and not started, or a turn running.
    bool busy() const;
    // The model whose id is the chat's model, or the first one when the chat has none.
    const Model* reference_model() const;

    std::optional<std::string> error;
    // The agent's process ended under the chat: how, and whether it cut a turn short. Kept while
    // the chat reconnects, until the next turn starts.
    std::optional<std::string> agent_stop;
    // The last turn ended failed or uncertain: an adapter that ends now cut it short.
    bool turn_failed = false;
    bool settings_changed = false;
    agent::ChatState state;
    std::vector<Model> models;
    agent::Outbox outbox;
    std::optional<std::string> deferred_error;
    std::optional<std::string> pending_model;
    SessionStatus session_status;
    ChatPhase phase = ChatPhase::disconnected(false);
    WakeCheck wake_check = WakeCheck::None;
    std::chrono::steady_clock::time_point wake_check_time;
    bool wake_check_deferred = false;
    bool thread_started = false;
    bool folder_missing = false;
    // The connection began before the harness's adapter was installed: while it connects, npm
    // installs it.
    bool installing_adapter = false;
    int applied_permission_mode = kNoPermissionMode;
    uint64_t next_prompt_id = 0;

private:
    // The harness of the last start, so that only a start of the same harness counts as a retry.
    std::optional<agent::Harness> started_harness_;
    agent::AgentContext* context_;
    std::unique_ptr<Conversation> conversation_;
};

}  // namespace zephrin::chat
