#pragma once

// The two closed sets of messages between a chat view and its connection: commands in, events
// out, and the records they carry (run status, transcript entries). Every chat view includes it, so
// it names the runtime's channel without including it: the views never parse the runtime.

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/records/account_status.h"
#include "agent/records/chat_state.h"
#include "agent/records/harness_diagnosis.h"
#include "agent/records/queue.h"
#include "agent/runtime/clock.h"
#include "agent/saved/snapshot.h"
#include "agent/updates/agent_request.h"

namespace zephrin::agent {

template <typename T>
class Channel;

// ---- run status of a turn ----
// `RunKey`, `RunPhase`, `PromptOutcome` and the published `RunStatus` are the saved
// conversation's records.
using RunDelivery = DeliveryState;

// ---- transcript ----

// One item of the conversation as the chat view shows it.
// - User: a user message (`text`, `images`).
// - Text: agent text or a session failure notice (`text`).
// - Plan: the agent's plan, always id "plan", one "- [x] " or "- [ ] " line per step (`text`).
// - Notice: a notice ("notice-<n>") or a compaction marker ("compaction-<id>", text "Compacted").
// - Tool: a tool call; `tool` holds its complete current description and `text` its name. A later
//   entry with the same id describes the same call again: keep the first name and kind, take done
//   and failed, and take output, lines and target when the new entry has them (non-empty).
struct TranscriptEntry {
    enum class Kind { User, Text, Tool, Notice, Plan };
    Kind kind = Kind::Text;
    std::string id;
    std::string text;
    std::vector<ImageAttachment> images;  // user messages
    // Tool calls: id, name, target (command line, path, pattern, URL, query or code; the title
    // when `title_only`), output, done, failed, diff lines (added, removed) and kind.
    std::optional<journal_item::Tool> tool;
};

struct AvailableCommand {
    std::string name;
    std::string description;
    std::optional<std::string> skill_path;
};

struct UsageLimitReport {
    enum class Window { Session, Week, Unspecified };
    Window window = Window::Unspecified;
    float percent = 0;
    std::optional<std::int64_t> resets_at;
    std::optional<std::string> scope;  // model family or allowance, as reported
};

// ---- commands ----

namespace chat_command {
struct AwaitActivity {
    SteadyTime since;
};
struct Edit {
    std::string session_id;
    std::string message_id;
    Prompt prompt;
};
struct Submit {
    Prompt prompt;
    bool queue = false;
};
struct EditQueue {
    QueueEdit edit;
};
struct Dispatch {
    std::uint64_t prompt_id = 0;
};
struct ResumeQueue {};
struct SetModel {
    std::string model;
};
struct RefreshModels {};
struct Stop {};
struct StopTask {
    std::string task_id;
};
struct AnswerRequest {
    std::string request_id;
    bool accepted = false;
    std::map<std::string, std::vector<std::string>> answers;
};
struct ListSessions {
    std::shared_ptr<Channel<Result<std::vector<ChatState>>>> reply;
};
}  // namespace chat_command

using ChatCommand =
    std::variant<chat_command::AwaitActivity, chat_command::Edit, chat_command::Submit,
                 chat_command::EditQueue, chat_command::Dispatch, chat_command::ResumeQueue,
                 chat_command::SetModel, chat_command::RefreshModels, chat_command::Stop,
                 chat_command::StopTask, chat_command::AnswerRequest, chat_command::ListSessions>;

// ---- events ----

// What the connection tells its chat view, in the order it happened. Transcript-shaping events:
// - Entry: an item was added or replaced (see `TranscriptEntry`).
// - AgentText: a chunk of agent text to append to the Text item `id` (created by the first chunk).
// - ToolOutput: text to append to the output of the Tool item `id` (streamed command output,
//   terminal output); nothing when no such tool is shown.
// Background work:
// - Background: the whole list of running background tasks, each an object {"id", "description",
//   "tool" (tool call id or null), "output" (output file path or null)}; replaces the previous
//   list.
// - TaskFinished: a background task ended; `summary` is the harness's summary when not blank,
//   `failed` tells a failure from a completion. A Background without the task follows.
// - Child: one sub-agent's whole record (`Child::to_json`: id, parent, label, status, output, up to
//   three latest steps, calls, lines); replaces the earlier record of that id.
// Turn end: Busy{false} ends a turn; Run carries the run status (outcome Completed, Stopped,
// Failed or Uncertain); a failed delivery comes as Diagnosis then Error.
namespace chat_event {
struct Activity {
    SteadyTime at;
};
struct Account {
    AccountStatus status;
};
struct Models {
    JsonBox<nlohmann::json> models;
};
struct Commands {
    std::vector<AvailableCommand> commands;
};
struct Child {
    JsonBox<nlohmann::json> child;
};
struct Model {
    JsonBox<nlohmann::json> model;
};
struct QueueChanged {
    std::vector<PendingPrompt> prompts;
    bool paused = false;
};
struct Sent {
    Prompt prompt;
};
struct Taken {
    Prompt prompt;
};
struct SessionId {
    std::string session_id;
};
struct Title {
    std::string title;
};
struct Goal {
    std::optional<JsonBox<nlohmann::json>> goal;
};
struct Forked {
    std::string session_id;
    std::vector<TranscriptEntry> entries;
};
struct EditDone {
    std::uint64_t prompt_id = 0;
    bool ok = false;
};
struct Transcript {
    std::vector<TranscriptEntry> entries;
};
enum class EditMode { Unavailable, Blocked, Allowed };
struct EditAvailability {
    EditMode mode = EditMode::Unavailable;
    std::optional<std::string> reason;
    std::vector<std::string> ids;
};
struct Run {
    RunStatus status;
};
struct Entry {
    TranscriptEntry entry;
};
struct AgentText {
    std::string id;
    std::string text;
};
struct ToolOutput {
    std::string id;
    std::string text;
};
struct Busy {
    bool busy = false;
};
struct Connecting {
    bool connecting = false;
};
struct Background {
    JsonBox<nlohmann::json> items;
};
struct TaskFinished {
    std::string task_id;
    std::optional<std::string> summary;
    bool failed = false;
};
struct Request {
    AgentRequest request;
};
struct RequestClosed {
    std::string id;
};
struct UsageLimits {
    std::vector<UsageLimitReport> limits;
};
struct Error {
    std::string text;
};
struct Diagnosis {
    HarnessDiagnosis diagnosis;
};
struct FolderMissing {};
struct Closed {};
}  // namespace chat_event

using ChatEvent = std::variant<
    chat_event::Activity, chat_event::Account, chat_event::Models, chat_event::Commands,
    chat_event::Child, chat_event::Model, chat_event::QueueChanged, chat_event::Sent,
    chat_event::Taken, chat_event::SessionId, chat_event::Title, chat_event::Goal,
    chat_event::Forked, chat_event::EditDone, chat_event::Transcript, chat_event::EditAvailability,
    chat_event::Run, chat_event::Entry, chat_event::AgentText, chat_event::ToolOutput,
    chat_event::Busy, chat_event::Connecting, chat_event::Background, chat_event::TaskFinished,
    chat_event::Request, chat_event::RequestClosed, chat_event::UsageLimits, chat_event::Error,
    chat_event::Diagnosis, chat_event::FolderMissing, chat_event::Closed>;

}  // namespace zephrin::agent
