#pragma once

// Inside one chat connection: the state its task owns and the handlers that act on it, one file
// per concern (events and saves, sessions, sending, commands, adapter input, the update loop).
// Private to the chat connection; nothing outside `acp/` includes it.

// Asio's coroutine frames pair their own allocation and deallocation functions, which g++ 12
// cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <asio/this_coro.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>

#include "agent/acp/agent_context.h"
#include "agent/acp/goal_command.h"
#include "agent/acp/message_record.h"
#include "agent/acp/model_refresh.h"
#include "agent/acp/session_config.h"
#include "agent/acp/session_list.h"
#include "agent/acp/session_open.h"
#include "agent/acp/transcript_saves.h"
#include "agent/journal/chat_input_store.h"
#include "agent/journal/durable_queue.h"
#include "agent/journal/saved_input.h"
#include "agent/pool/adapter_pool.h"
#include "agent/pool/diagnosis.h"
#include "agent/pool/routing.h"
#include "agent/rpc/texts.h"
#include "agent/runtime/channel.h"
#include "agent/saved/conversation_store.h"
#include "agent/updates/background_work.h"
#include "agent/updates/session_update.h"
#include "agent/updates/transcript_mirror.h"

namespace zephrin::agent::connection {

using nlohmann::json;
using Unit = AsyncMutex::Unit;

inline constexpr std::string_view kUnconfirmedPrefix =
    "Delivery is unconfirmed. Review native history before retrying. ";
inline constexpr std::string_view kAlreadySubmitted =
    "This input was already submitted; delivery is unconfirmed. Review native history before "
    "retrying.";

// How long a command waits for the adapter's answer: a silent adapter must not hold Stop back.
inline constexpr std::chrono::seconds kAdapterAnswerBound{30};

inline std::string message_id(std::uint64_t prompt) {
    return submitted_message_id(prompt);
}

struct SteeringReply {
    Prompt prompt;
    std::shared_ptr<PendingReply> reply;
};

struct InFlightPrompt {
    std::optional<Prompt> prompt;
    RunKey key;
    std::shared_ptr<PendingReply> reply;
};

// An Orvik prompt request awaiting its reply, which ends its turn or settles its steered prompt.
struct OrvikReply {
    Prompt prompt;
    std::shared_ptr<PendingReply> reply;
};

// What became of a prompt handed to the adapter.
struct SendOutcome {
    enum class Kind {
        // The reply is awaited by the caller (the in-flight slot or the steering replies).
        ReplyPending,
        // Orvik: the request runs beside the loop; its reply ends the turn.
        Spawned,
        // Orvik steering: this input cannot be steered; it stays queued.
        MustWait,
    };
    Kind kind = Kind::ReplyPending;
    std::shared_ptr<PendingReply> reply;
};

// A request shown to the chat view, with the responder that answers it.
struct PendingAgentRequest {
    RequestForm form;
    std::shared_ptr<Responder> responder;
};

// Everything one running connection knows; owned by its task alone.
struct ConnectionState {
    AgentContext* context = nullptr;
    const Clock& clock() const { return context->clock(); }
    AgentStores& stores() const { return context->stores(); }
    ChatState chat;
    bool ephemeral = false;
    std::shared_ptr<ConversationWriter> writer;
    std::shared_ptr<Channel<ChatEvent>> events;
    std::shared_ptr<Channel<ChatCommand>> commands;
    std::shared_ptr<Channel<Unit>> close;

    Queue queue;
    std::unique_ptr<SessionOwner> owner;
    std::unique_ptr<AdapterLease> lease;
    // The session id, its configuration options, dispatch state and message record.
    SessionSlot current;
    bool attached = false;
    // While a model switch opens the session within its bound: the open's requests give up at
    // the bound instead of the adapter being ended (other chats may share it).
    std::optional<AnswerDeadline> open_deadline;
    // The adapter that was started to reach a catalog model its predecessor did not offer, and
    // that model: when the fresh adapter does not list it either, another one would not, so the
    // chat stays on it instead of starting an adapter before every turn.
    std::weak_ptr<AdapterHandle> switched_adapter;
    std::string switched_model;
    bool steering_supported = false;
    std::optional<std::string> history_session;
    // The identity of the saved conversation when its transcript was kept as it was.
    std::optional<Identity> base_identity;
    // Shown once the session is open: why the restored conversation may be incomplete.
    std::optional<std::string> pending_notice;

    std::uint64_t generation = 0;
    struct RunFields {
        std::optional<RunKey> current;
        std::optional<RunKey> last;
        RunPhase phase = RunPhase::Idle;
        RunDelivery delivery = RunDelivery::Pending;
        std::optional<PromptOutcome> outcome;
    } run;
    std::optional<RunStatus> published_run;

    // The items saved as the conversation snapshot.
    TranscriptMirror transcript;
    // Set while a loaded session's history is replayed: user messages then arrive in chunks.
    bool replaying = false;
    TranscriptSaves saves;
    std::vector<AvailableCommand> available_commands;
    ModelRefresh models;
    std::optional<nlohmann::json> model_catalog;

    std::vector<SteeringReply> steering;
    // Orvik: the prompt requests still awaiting their replies, in the order they were sent, and the
    // prompt whose request is the current turn's.
    std::vector<OrvikReply> orvik_replies;
    std::optional<std::uint64_t> orvik_tracked;
    // Session-list requests that wait until no Orvik prompt request is in flight.
    std::vector<std::shared_ptr<Channel<Result<std::vector<ChatState>>>>> session_list_waiters;
    std::map<std::string, PendingAgentRequest> requests;
    std::uint64_t next_request = 1;

    std::optional<SteadyTime> activity_mark;
    std::optional<SteadyTime> last_activity;

    // Events produced by a handler, sent (waiting for room) before the next wait.
    std::deque<ChatEvent> outgoing;

    // What the last edit availability was computed from; none when it must be sent afresh.
    struct EditInputs {
        std::uint64_t revision;
        RunPhase phase;
        bool busy_work;
        std::size_t replies;
        bool turn;
        friend bool operator==(const EditInputs&, const EditInputs&) = default;
    };
    std::optional<EditInputs> last_edit;
    bool fork_supported = false;

    // Background tasks and sub-agents still running, as the chat view was last told.
    std::set<std::string> running_tasks;
    std::set<std::string> running_children;
    bool background_busy() const { return !running_tasks.empty() || !running_children.empty(); }
};

void report_line(const std::string& prefix, const Error& error);
json prompt_blocks(const Prompt& prompt);
// The same with every "$" mention of a skill the harness knows written as a link to its file.
json prompt_blocks(const ConnectionState& s, const Prompt& prompt);
void refresh_edit_availability(ConnectionState& s);
void mirror_event(ConnectionState& s, const ChatEvent& event);
bool writer_unavailable(const ConnectionState& s);
ChatState chat_with_current_session(const ConnectionState& s);
Result<void> store_transcript(ConnectionState& s);
Result<void> save_transcript_now(ConnectionState& s);
void save_transcript_now_reporting(ConnectionState& s);
Result<void> save_conversation(ConnectionState& s);
void save_transcript_debounced(ConnectionState& s);
void save_transcript_finally(ConnectionState& s);
void emit(ConnectionState& s, ChatEvent event);
asio::awaitable<void> flush(ConnectionState& s);
void publish_run_status(ConnectionState& s);
void report_failure(ConnectionState& s, const Error& error);
void save_queue_and_publish(ConnectionState& s);
PendingPrompt* find_pending(ConnectionState& s, std::uint64_t id);
void record_message(ConnectionState& s, const std::string& id, bool agent,
                    std::optional<std::string> native, std::optional<RunKey> owner);
bool is_previously_submitted(const ConnectionState& s, std::uint64_t id);
std::optional<std::string> sent_message_label(const std::string& text);
void record_sent_message(ConnectionState& s, const Prompt& prompt);
void fail_prompt(ConnectionState& s, const Prompt& prompt, const Error& error, bool unconfirmed);
Result<void> next_conversation_generation(ConnectionState& s);
SessionLink session_link(ConnectionState& s);
bool is_non_human_user_message(const MessageRecord& record, const json& update);
// A session loaded and replayed into fresh records, for its caller to install.
struct LoadedSession {
    MessageRecord record;
    UpdateDispatchState dispatch;
    std::vector<TranscriptItem> transcript;
    std::vector<ChatEvent> events;
    json reply;
    std::optional<std::string> notice;
    // The saved identity, kept when the saved transcript stayed as it was.
    std::optional<Identity> base;
};
// Loads `id` on the adapter and rebuilds the conversation from what the harness replays (for
// Claude also from its own file, before the last compaction); with `restore`, reconciled with the
// saved conversation. Codex gets `model` back in force. Nothing of the connection changes. The
// agent's requests taken from the inbox meanwhile go to `held`, whether the load succeeds or not:
// they are the caller's to show and answer.
asio::awaitable<Result<LoadedSession>> acp_load_session(
    ConnectionState& s, std::string id, std::optional<std::string> model, bool restore,
    std::vector<RoutedRequest>& held,
    std::optional<std::vector<TranscriptItem>> boundary = std::nullopt);
// Claims and loads `id`, makes it the connection's session and, with `restore`, installs the
// loaded records; returns the transcript to show. A failed load leaves the records as they were.
// With a `boundary` (the items before an edited message), the session is a fork that must
// reproduce them.
asio::awaitable<Result<std::vector<TranscriptItem>>> load_chat_session(
    ConnectionState& s, std::string id, bool restore,
    std::optional<std::vector<TranscriptItem>> boundary = std::nullopt);

// The native ids of the previous reply's messages before the message at `position`, newest
// first; empty for the first message; an error when the reply left no saved edit point.
Result<std::vector<std::string>> previous_reply_edit_ids(const MessageRecord& record,
                                                         std::size_t position);
// The saved user messages that may be edited, in record order.
std::vector<std::string> editable_message_ids(const MessageRecord& record);
// Replaces an earlier message: branches the conversation just before it and sends the new text.
asio::awaitable<void> edit_message(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                                   chat_command::Edit command);
Result<SendOutcome> acp_send_prompt(ConnectionState& s, const Prompt& prompt, json blocks,
                                    bool steer);
// Orvik: the reply of one prompt request; ends the turn when it is the turn's request.
void handle_turn_end(ConnectionState& s, const RpcReply& reply, const Prompt& prompt);
bool finish_orvik_request(ConnectionState& s, std::uint64_t prompt_id);
void abandon_turn(ConnectionState& s, const RunKey& key, const Prompt& prompt, const Error& error);
void emit_transcript(ConnectionState& s, std::vector<TranscriptItem> items);
asio::awaitable<Result<void>> retire_earlier_attempt(ConnectionState& s, std::uint64_t id);
asio::awaitable<std::optional<InFlightPrompt>> submit_queued_prompt(ConnectionState& s,
                                                                    std::uint64_t id);
void steer_prompt(ConnectionState& s, const Prompt& prompt);
asio::awaitable<void> dispatch_prompt(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                                      std::uint64_t id);
asio::awaitable<void> handle_steering_reply(ConnectionState& s,
                                            std::optional<InFlightPrompt>& in_flight,
                                            const Prompt& prompt, const RpcReply& reply);
asio::awaitable<void> intake_submit(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                                    chat_command::Submit submit);
// Sets one configuration option by its id; nothing is sent when the session has no such option
// or it holds the value already.
asio::awaitable<Result<void>> acp_set_config_option(ConnectionState& s, std::string config_id,
                                                    nlohmann::json value);
// Sets the option for a setting ("model", "thought_level", "mode", "fast"); a catalog model the
// running adapter does not offer first moves the chat to a fresh adapter.
asio::awaitable<Result<void>> change_config_option(ConnectionState& s, std::string setting,
                                                   nlohmann::json value);
// Of a speed option's values: the first fast one when `want_fast`, else the first standard one.
std::optional<std::string> pick_speed_value(const std::vector<OptionValue>& values, bool want_fast);
// Brings the session in line with a prompt: model, speed check, reasoning, permission mode, speed.
asio::awaitable<Result<void>> configure_for_prompt(ConnectionState& s, const Prompt& prompt);
void answer_request(ConnectionState& s, const chat_command::AnswerRequest& answer);
void cancel_pending_requests(ConnectionState& s);
void handle_command(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                    ChatCommand command);
asio::awaitable<Result<json>> request_within_bound(ConnectionState& s, std::string method,
                                                   json params);
bool reply_outstanding(const ConnectionState& s, const std::optional<InFlightPrompt>& in_flight);
asio::awaitable<void> set_model(ConnectionState& s, const std::optional<InFlightPrompt>& in_flight,
                                chat_command::SetModel command);
asio::awaitable<void> list_sessions(ConnectionState& s, chat_command::ListSessions command);
// Serves the parked session-list requests once no Orvik prompt request is in flight.
asio::awaitable<void> serve_session_list_waiters(ConnectionState& s);
asio::awaitable<void> stop_background_task(ConnectionState& s, chat_command::StopTask command);
// The tasks and sub-agents still running, as saved with the conversation.
std::vector<OwnedWork> running_work(const ConnectionState& s);
asio::awaitable<void> serve_command(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                                    ChatCommand command);
void note_activity(ConnectionState& s, SteadyTime at);
void confirm_prompt(ConnectionState& s, std::uint64_t id);
void apply_session_update(ConnectionState& s, const RoutedSessionUpdate& u);
void handle_agent_request(ConnectionState& s, RoutedRequest r);
void handle_inbox_item(ConnectionState& s, RoutedItem item, bool note);
void complete_prompt(ConnectionState& s, InFlightPrompt done, const RpcReply& raw);
enum class LoopEnd { Idle, Closed };

bool is_idle(const ConnectionState& s, const std::optional<InFlightPrompt>& in_flight);
Error connection_lost(const ConnectionState& s);
asio::awaitable<Result<LoopEnd>> handle_session_update(ConnectionState& s,
                                                       std::optional<ChatCommand> first);

}  // namespace zephrin::agent::connection
