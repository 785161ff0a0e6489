#pragma once

// The saved form of one conversation: the transcript entries, the identity bookkeeping that ties
// them to the harness's own messages, and the state of the agent's runs and background work.
// Stored as versioned JSON; unknown top-level keys are kept, unknown keys inside records are not.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "agent/records/child.h"
#include "agent/records/image_attachment.h"
#include "agent/records/json_fwd.h"
#include "base/result.h"

namespace zephrin::agent {

enum class RunPhase { Idle, Dispatching, Running, Stopping };
enum class DeliveryState { Pending, Dispatched, Accepted };
enum class PromptOutcome { Completed, Stopped, Failed, Uncertain };

struct RunKey {
    uint64_t generation = 0;
    uint64_t prompt = 0;
    friend bool operator==(const RunKey&, const RunKey&) = default;
};

struct RunStatus {
    uint64_t generation = 0;
    std::optional<uint64_t> prompt;
    RunPhase phase = RunPhase::Idle;
    DeliveryState delivery = DeliveryState::Pending;
    std::optional<PromptOutcome> outcome;

    // Not at rest: still in a turn, or ended without a confirmed outcome.
    bool unresolved() const {
        return phase != RunPhase::Idle || outcome == PromptOutcome::Uncertain;
    }
    friend bool operator==(const RunStatus&, const RunStatus&) = default;
};

// A task the harness keeps running in the background.
struct Background {
    std::string id;
    std::optional<std::string> tool;
    std::string description;
    // Where the task's output goes.
    std::optional<std::filesystem::path> output;
    friend bool operator==(const Background&, const Background&) = default;
};

struct OwnedWork {
    std::string id;
    uint64_t generation = 0;
    std::optional<RunKey> owner;
    std::variant<Background, Child> activity;
    friend bool operator==(const OwnedWork&, const OwnedWork&) = default;
};

namespace journal_item {
struct User {
    std::string id;
    std::string text;
    std::vector<ImageAttachment> images;
    friend bool operator==(const User&, const User&) = default;
};
struct Text {
    std::string id;
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Tool {
    std::string id;
    std::string name;
    std::string target;
    bool title_only = false;
    std::string output;
    bool done = false;
    bool failed = false;
    std::optional<std::array<uint32_t, 2>> lines;
    std::optional<ToolKind> kind;
    friend bool operator==(const Tool&, const Tool&) = default;
};
// A marker in the transcript; the only kind is a compaction of the history.
struct Notice {
    std::string id;
    friend bool operator==(const Notice&, const Notice&) = default;
};
}  // namespace journal_item

using JournalItem =
    std::variant<journal_item::User, journal_item::Text, journal_item::Tool, journal_item::Notice>;
const std::string& journal_item_id(const JournalItem& item);

struct Message {
    std::string id;
    bool agent = false;
    std::optional<std::string> native;
    bool accepted = false;
    std::optional<RunKey> owner;
    friend bool operator==(const Message&, const Message&) = default;
};

struct Identity {
    std::vector<Message> messages;
    // "submitted-<n>" -> the content blocks as sent, image data replaced by "omitted".
    std::map<std::string, std::vector<JsonBox<Json>>> prompts;
    std::map<std::string, std::string> aliases;
    std::set<std::string> controls;
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct Snapshot {
    uint32_t version = 1;
    std::vector<JournalItem> items;
    Identity identity;
    std::optional<RunStatus> run;
    std::vector<OwnedWork> work;
    std::vector<OwnedWork> unconfirmed_work;
    std::vector<RunStatus> unresolved_runs;
    // Top-level keys this version does not know, in the order first met.
    JsonBox<Json> extra = JsonBox<Json>::object();

    // Compact JSON; stores the user entries' images in the image folder.
    Result<std::string> serialize(AgentStores& stores) const;
    Result<Json> to_json(AgentStores& stores) const;
    // The members after "identity", in their stored order: "run", the work lists, the unresolved
    // runs and the unknown keys.
    Result<Json> run_and_work_json() const;
};

// The compact JSON of one entry of "items" (storing a user entry's images in the image folder)
// and of one identity message, as `Snapshot::serialize` writes them.
Result<std::string> journal_item_text(AgentStores& stores, const JournalItem& item);
Result<std::string> message_text(const Message& message);
// The identity's members after "prompts": "aliases", and "controls" when there are any.
Json identity_maps_json(const Identity& identity);

// Reads a value that passed the version rule.
Result<Snapshot> snapshot_from_value(AgentStores& stores, const Json& value);

// The notice shown when a saved conversation is reopened, if any.
std::optional<std::string> reopen_notice(const Snapshot& snapshot);

Json run_status_to_json(const RunStatus& run);
Result<RunStatus> run_status_from_value(const RecordView& record);
Result<Json> owned_work_to_json(const OwnedWork& work);
Result<OwnedWork> owned_work_from_value(const RecordView& record);

}  // namespace zephrin::agent
