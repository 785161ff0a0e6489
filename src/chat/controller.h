#pragma once

// The agent-facing core of one chat: its identity and settings, its models, the outbox with the
// running connection, the connection phase, the error shown, and the conversation. Every command
// the chat sends to its agent passes through here; the controller itself does no I/O (the outbox
// and the agent layer do). Its state is read by anyone and changed only through its named
// transitions: those below for the chat's view, those of `ControllerState` for its own code and
// for applying the connection's events. Main thread only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/outbox/outbox.h"
#include "agent/records/chat_state.h"
#include "agent/records/harness_diagnosis.h"
#include "agent/records/queue.h"
#include "agent/updates/chat_messages.h"
#include "chat/composer/delivery.h"
#include "chat/model/controller_state.h"
#include "chat/models/catalog.h"

namespace zephrin::agent {
class AgentContext;
}

namespace zephrin::chat {

class Conversation;
struct EventOutcome;
template <typename Controller>
class EventApplier;
struct ControllerPeer;

// What the chat says of an agent whose process ended under it (`stopped.exit` is set): how it
// ended, whether it cut a turn short, then the last lines of its error output.
std::string agent_stop_text(const agent::HarnessDiagnosis& stopped, agent::Harness harness,
                            bool interrupted);

// Where prompt ids of one run start: random, top bit clear, so runs never repeat ids.
uint64_t random_prompt_id_start();

class ChatController : public ControllerState {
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
    // A new connection in place of the running one: no prompt has a permission mode on it yet and
    // the conversation starts again from what the agent replays.
    std::shared_ptr<agent::Channel<agent::ChatEvent>> reconnect(const Catalog& catalog);
    // The agent's start failed: it starts again over the same outbox, its failure kept on screen
    // until the new start gets further.
    std::shared_ptr<agent::Channel<agent::ChatEvent>> retry_start();
    // One event of the connection: the chat's state and its conversation follow it.
    EventOutcome apply(agent::ChatEvent event, Catalog& catalog);
    // Hands a command to the outbox; a refusal becomes the error text.
    bool send_command(agent::ChatCommand command);
    // A queue edit; returns what the outbox answered (a prompt taken back), none on failure.
    std::optional<agent::Prompt> send_control(agent::QueueEdit edit);
    void set_error(const std::optional<std::string>& error);
    std::optional<std::string> service_tier() const;
    void set_service_tier(const std::string& tier);
    void reconcile_reasoning();
    void retarget_queue();
    // A prompt of `text` and `images` to the agent, sent now or queued behind the running turn (a
    // changed permission mode queues it while a turn runs).
    bool submit_prompt(std::string text, std::vector<agent::ImageAttachment> images,
                       composer::Delivery delivery, const Catalog& catalog);
    std::optional<std::string> edit_block_reason(size_t entry) const;
    std::optional<std::string> edit_point(size_t entry) const;
    bool resend_edit(size_t entry, std::string text, std::vector<agent::ImageAttachment> images,
                     const Catalog& catalog);
    // After a system wake: asks a running turn whether it is still alive. True when a new check
    // went out.
    bool check_after_wake();

    // A prompt may be handed to the agent now.
    bool readiness() const;
    // Connected, and no turn, prompt in flight or undelivered prompt.
    bool idle() const;
    // The agent waits for the user's answer to a permission or question request.
    bool needs_attention() const;
    // Sending, prompts handed over and not started, or a turn running.
    bool busy() const;
    // The model whose id is the chat's model, or the first one when the chat has none.
    const Model* reference_model() const;

    // The chat's thread has started: it was built with a session, or a prompt of it was
    // accepted. Never cleared; while it holds, the chat keeps its harness and its folder (unless
    // the folder went missing).
    bool thread_started() const { return thread_started_; }
    bool installing_adapter() const { return installing_adapter_; }

    // ---- what the chat's view does to it ----

    // The chat opens on `state` and connects once its stores are read.
    void begin_loading(agent::ChatState state);
    // The stores were read: the chat goes on from what they held.
    void restore(agent::ChatState state);
    void restore_queue(std::vector<agent::PendingPrompt> prompts, bool paused);
    // An error of the restore, shown once the chat connects.
    void defer_error(std::string text);
    // The view closes: prompts still being sent are not known to have arrived, and the running
    // connection goes.
    void mark_unconfirmed();
    void drop_connection();
    // The user changed a setting while a turn runs: the next prompt carries it.
    void mark_settings_changed();
    // The chat runs on another harness from now on, with `model` and a session of its own.
    void switch_harness(agent::Harness harness, std::optional<std::string> model);
    // The user chose `model`: the running session switches to it, or a starting one once it
    // is up.
    void choose_model(const std::string& model);
    void choose_reasoning(const std::string& level);
    // The chat works in `directory` from now on, in a new session there unless its folder had gone
    // missing under the session it keeps.
    void move_to_folder(std::filesystem::path directory);
    // The error shown goes if it is `text`.
    void dismiss_error(std::string_view text);
    // The running turn did not answer its wake check in time.
    void fail_wake_check();

private:
    template <typename>
    friend class EventApplier;
    friend struct ControllerPeer;

    std::optional<std::string> deferred_error_;
    bool thread_started_ = false;
    // The connection began before the harness's adapter was installed: while it connects, npm
    // installs it.
    bool installing_adapter_ = false;
    uint64_t next_prompt_id_ = 0;
    // The harness of the last start, so that only a start of the same harness counts as a retry.
    std::optional<agent::Harness> started_harness_;
    agent::AgentContext* context_;
    std::unique_ptr<Conversation> conversation_;
};

}  // namespace zephrin::chat
