#pragma once

// Inside one chat connection: the `Connection` its task runs, with the state it owns and the
// handlers that act on it, defined one file per concern (events and saves, sessions, sending,
// commands, adapter input, the update loop). Private to the chat connection; nothing outside
// `acp/` includes it.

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

void report_line(const std::string& prefix, const Error& error);

json prompt_blocks(const Prompt& prompt);

std::optional<std::string> sent_message_label(const std::string& text);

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

// The native ids of the previous reply's messages before the message at `position`, newest
// first; empty for the first message; an error when the reply left no saved edit point.
Result<std::vector<std::string>> previous_reply_edit_ids(const MessageRecord& record,
                                                         std::size_t position);

// The saved user messages that may be edited, in record order.
std::vector<std::string> editable_message_ids(const MessageRecord& record);

// Of a speed option's values: the first fast one when `want_fast`, else the first standard one.
std::optional<std::string> pick_speed_value(const std::vector<OptionValue>& values, bool want_fast);

enum class LoopEnd { Idle, Closed };

// What a connection starts from: the chat, its saved prompts and the channels to its handle.
struct ConnectionInputs {
    AgentContext* context = nullptr;
    ChatState chat;
    std::vector<PendingPrompt> pending;
    std::shared_ptr<Channel<ChatEvent>> events;
    std::shared_ptr<Channel<ChatCommand>> commands;
    std::shared_ptr<Channel<Unit>> close;
    bool ephemeral = false;
    std::shared_ptr<ConversationWriter> writer;
};

// One running chat connection: everything it knows, owned by its task alone, and the handlers
// that act on it.
class Connection {
public:
    // Takes the inputs and reads the saved conversation; nothing is sent yet.
    explicit Connection(ConnectionInputs inputs);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Attaches, serves the chat until it closes (letting the adapter go while it is dormant),
    // then reports Closed and closes the event channel.
    asio::awaitable<void> run();

private:
    // The update loop's own state, what one of its handlers tells it (nothing to go on with the
    // next wait, or how the loop ends), and the sources it waits on.
    struct LoopState;
    using Step = std::optional<Result<LoopEnd>>;
    enum Source {
        Command,
        Idle,
        Steering,
        Inbox,
        Reply,
        AdapterEnd,
        Close,
        Refresh,
        Models,
        Save,
        TurnEnd,
        kSources
    };
    using SessionListReply = Result<std::vector<ChatState>>;
    // The visitors of the commands a dormant and a live connection serve.
    struct DormantCommands;
    struct LiveCommands;

    const Clock& clock() const { return context_->clock(); }
    AgentStores& stores() const { return context_->stores(); }
    bool background_busy() const { return !running_tasks_.empty() || !running_children_.empty(); }

    // The same with every "$" mention of a skill the harness knows written as a link to its file.
    json linked_prompt_blocks(const Prompt& prompt) const;
    void refresh_edit_availability();
    void mirror_event(const ChatEvent& event);
    bool writer_unavailable() const;
    ChatState chat_with_current_session() const;
    Result<void> store_transcript();
    Result<void> save_transcript_now();
    void save_transcript_now_reporting();
    Result<void> save_conversation();
    void save_transcript_debounced();
    void save_transcript_finally();
    void emit(ChatEvent event);
    asio::awaitable<void> flush();
    void publish_run_status();
    void report_failure(const Error& error);
    void save_queue_and_publish();
    PendingPrompt* find_pending(std::uint64_t id);
    void record_message(const std::string& id, bool agent, std::optional<std::string> native,
                        std::optional<RunKey> owner);
    bool is_previously_submitted(std::uint64_t id) const;
    void record_sent_message(const Prompt& prompt);
    void fail_prompt(const Prompt& prompt, const Error& error, bool unconfirmed);
    Result<void> next_conversation_generation();
    SessionLink session_link();
    // Loads `id` on the adapter and rebuilds the conversation from what the harness replays (for
    // Claude also from its own file, before the last compaction); with `restore`, reconciled with
    // the saved conversation. Codex gets `model` back in force. Nothing of the connection changes.
    // The agent's requests taken from the inbox meanwhile go to `held`, whether the load succeeds
    // or not: they are the caller's to show and answer.
    asio::awaitable<Result<LoadedSession>> acp_load_session(
        std::string id, std::optional<std::string> model, bool restore,
        std::vector<RoutedRequest>& held,
        std::optional<std::vector<TranscriptItem>> boundary = std::nullopt);
    // Claims and loads `id`, makes it the connection's session and, with `restore`, installs the
    // loaded records; returns the transcript to show. A failed load leaves the records as they
    // were. With a `boundary` (the items before an edited message), the session is a fork that must
    // reproduce them.
    asio::awaitable<Result<std::vector<TranscriptItem>>> load_chat_session(
        std::string id, bool restore,
        std::optional<std::vector<TranscriptItem>> boundary = std::nullopt);
    // Replaces an earlier message: branches the conversation just before it and sends the new text.
    asio::awaitable<void> edit_message(std::optional<InFlightPrompt>& in_flight,
                                       chat_command::Edit command);
    Result<SendOutcome> acp_send_prompt(const Prompt& prompt, json blocks, bool steer);
    // Orvik: the reply of one prompt request; ends the turn when it is the turn's request.
    void handle_turn_end(const RpcReply& reply, const Prompt& prompt);
    bool finish_orvik_request(std::uint64_t prompt_id);
    void abandon_turn(const RunKey& key, const Prompt& prompt, const Error& error);
    void emit_transcript(std::vector<TranscriptItem> items);
    asio::awaitable<Result<void>> retire_earlier_attempt(std::uint64_t id);
    asio::awaitable<std::optional<InFlightPrompt>> submit_queued_prompt(std::uint64_t id);
    void steer_prompt(const Prompt& prompt);
    asio::awaitable<void> dispatch_prompt(std::optional<InFlightPrompt>& in_flight,
                                          std::uint64_t id);
    asio::awaitable<void> handle_steering_reply(std::optional<InFlightPrompt>& in_flight,
                                                const Prompt& prompt, const RpcReply& reply);
    asio::awaitable<void> intake_submit(std::optional<InFlightPrompt>& in_flight,
                                        chat_command::Submit submit);
    // Sets one configuration option by its id; nothing is sent when the session has no such option
    // or it holds the value already.
    asio::awaitable<Result<void>> acp_set_config_option(std::string config_id,
                                                        nlohmann::json value);
    // Sets the option for a setting ("model", "thought_level", "mode", "fast"); a catalog model the
    // running adapter does not offer first moves the chat to a fresh adapter.
    asio::awaitable<Result<void>> change_config_option(std::string setting, nlohmann::json value);
    // Brings the session in line with a prompt: model, speed check, reasoning, permission mode,
    // speed.
    asio::awaitable<Result<void>> configure_for_prompt(const Prompt& prompt);
    void answer_request(const chat_command::AnswerRequest& answer);
    void cancel_pending_requests();
    void handle_command(std::optional<InFlightPrompt>& in_flight, ChatCommand command);
    asio::awaitable<Result<json>> request_within_bound(std::string method, json params);
    bool reply_outstanding(const std::optional<InFlightPrompt>& in_flight) const;
    asio::awaitable<void> set_model(const std::optional<InFlightPrompt>& in_flight,
                                    chat_command::SetModel command);
    asio::awaitable<void> list_sessions(chat_command::ListSessions command);
    // Serves the parked session-list requests once no Orvik prompt request is in flight.
    asio::awaitable<void> serve_session_list_waiters();
    asio::awaitable<void> stop_background_task(chat_command::StopTask command);
    // The tasks and sub-agents still running, as saved with the conversation.
    std::vector<OwnedWork> running_work() const;
    asio::awaitable<void> serve_command(std::optional<InFlightPrompt>& in_flight,
                                        ChatCommand command);
    void note_activity(SteadyTime at);
    void confirm_prompt(std::uint64_t id);
    void apply_session_update(const RoutedSessionUpdate& u);
    void handle_agent_request(RoutedRequest r);
    void handle_inbox_item(RoutedItem item, bool note);
    void complete_prompt(InFlightPrompt done, const RpcReply& raw);
    bool is_idle(const std::optional<InFlightPrompt>& in_flight) const;
    Error connection_lost() const;
    asio::awaitable<Result<LoopEnd>> handle_session_update(std::optional<ChatCommand> first);

    // Commands.
    void stop_turn();
    asio::awaitable<SessionListReply> fetch_session_list();
    bool orvik_request_in_flight() const;

    // Session configuration.
    bool catalog_lists(const std::string& model) const;
    bool has_background_work() const;
    asio::awaitable<Result<void>> open_chat_session();
    asio::awaitable<std::optional<Result<void>>> open_chat_session_within_bound();
    void take_adapter_flags();
    asio::awaitable<Result<void>> switch_adapter();

    // Editing an earlier message.
    std::optional<std::string> edit_blocked(const std::optional<InFlightPrompt>& in_flight) const;
    asio::awaitable<Result<std::vector<TranscriptItem>>> start_over(
        std::vector<TranscriptItem> kept);
    asio::awaitable<Result<std::vector<TranscriptItem>>> acp_fork_for_edit(
        const std::optional<InFlightPrompt>& in_flight, std::string message);

    // The update loop's handlers, one per source, and its polling.
    asio::awaitable<Step> on_command(LoopState& l);
    asio::awaitable<Step> on_idle(LoopState&);
    asio::awaitable<Step> on_steering(LoopState& l);
    asio::awaitable<Step> on_inbox(LoopState&);
    asio::awaitable<Step> on_reply(LoopState& l);
    asio::awaitable<Step> on_adapter_end(LoopState&);
    asio::awaitable<Step> on_close(LoopState&);
    asio::awaitable<Step> on_refresh(LoopState& l);
    asio::awaitable<Step> on_models(LoopState& l);
    asio::awaitable<Step> on_save(LoopState&);
    asio::awaitable<Step> on_turn_end(LoopState&);
    asio::awaitable<void> start_next_prompt(LoopState& l);
    void poll_sources(LoopState& l, const std::optional<SteadyTime>& idle_deadline,
                      const std::optional<SteadyTime>& refresh_at,
                      const std::optional<SteadyTime>& save_at, bool (&ready)[kSources]);

    // Sending.
    Result<SendOutcome> send_orvik_prompt(const Prompt& prompt, json blocks, bool steer);

    // Sessions.
    asio::awaitable<Result<bool>> restore_model(const std::string& session, json& reply,
                                                const std::string& model);
    // Runs `work` on the runtime's blocking pool.
    template <typename F>
    asio::awaitable<decltype(std::declval<F>()())> blocking(F work);

    // Attaching to the adapter and letting it go.
    bool close_requested() const;
    asio::awaitable<void> until_close_requested();
    asio::awaitable<std::optional<Result<void>>> attach_unless_closed(bool reopening);
    asio::awaitable<Result<void>> attach(bool reopening);
    void detach();

    AgentContext* context_ = nullptr;
    ChatState chat_;
    bool ephemeral_ = false;
    std::shared_ptr<ConversationWriter> writer_;
    std::shared_ptr<Channel<ChatEvent>> events_;
    std::shared_ptr<Channel<ChatCommand>> commands_;
    std::shared_ptr<Channel<Unit>> close_;

    Queue queue_;
    std::unique_ptr<SessionOwner> owner_;
    std::unique_ptr<AdapterLease> lease_;
    // The session id, its configuration options, dispatch state and message record.
    SessionSlot current_;
    bool attached_ = false;
    // While a model switch opens the session within its bound: the open's requests give up at
    // the bound instead of the adapter being ended (other chats may share it).
    std::optional<AnswerDeadline> open_deadline_;
    // The adapter that was started to reach a catalog model its predecessor did not offer, and
    // that model: when the fresh adapter does not list it either, another one would not, so the
    // chat stays on it instead of starting an adapter before every turn.
    std::weak_ptr<AdapterHandle> switched_adapter_;
    std::string switched_model_;
    bool steering_supported_ = false;
    std::optional<std::string> history_session_;
    // The identity of the saved conversation when its transcript was kept as it was.
    std::optional<Identity> base_identity_;
    // Shown once the session is open: why the restored conversation may be incomplete.
    std::optional<std::string> pending_notice_;
    // Said once the chat has its models: the chat view clears what it showed while it started.
    std::optional<std::string> notice_after_models_;

    std::uint64_t generation_ = 0;
    struct RunFields {
        std::optional<RunKey> current;
        std::optional<RunKey> last;
        RunPhase phase = RunPhase::Idle;
        RunDelivery delivery = RunDelivery::Pending;
        std::optional<PromptOutcome> outcome;
    } run_;
    std::optional<RunStatus> published_run_;

    // The items saved as the conversation snapshot.
    TranscriptMirror transcript_;
    // Set while a loaded session's history is replayed: user messages then arrive in chunks.
    bool replaying_ = false;
    TranscriptSaves saves_;
    std::vector<AvailableCommand> available_commands_;
    ModelRefresh models_;
    std::optional<nlohmann::json> model_catalog_;
    // Whether this connection has told the chat its model list yet.
    bool models_published_ = false;

    std::vector<SteeringReply> steering_;
    // Orvik: the prompt requests still awaiting their replies, in the order they were sent, and the
    // prompt whose request is the current turn's.
    std::vector<OrvikReply> orvik_replies_;
    std::optional<std::uint64_t> orvik_tracked_;
    // Session-list requests that wait until no Orvik prompt request is in flight.
    std::vector<std::shared_ptr<Channel<Result<std::vector<ChatState>>>>> session_list_waiters_;
    std::map<std::string, PendingAgentRequest> requests_;
    std::uint64_t next_request_ = 1;

    std::optional<SteadyTime> activity_mark_;
    std::optional<SteadyTime> last_activity_;

    // Events produced by a handler, sent (waiting for room) before the next wait.
    std::deque<ChatEvent> outgoing_;

    // What the last edit availability was computed from; none when it must be sent afresh.
    struct EditInputs {
        std::uint64_t revision;
        RunPhase phase;
        bool busy_work;
        std::size_t replies;
        bool turn;
        friend bool operator==(const EditInputs&, const EditInputs&) = default;
    };
    std::optional<EditInputs> last_edit_;
    bool fork_supported_ = false;

    // Background tasks and sub-agents still running, as the chat view was last told.
    std::set<std::string> running_tasks_;
    std::set<std::string> running_children_;
};

}  // namespace zephrin::agent::connection
