#pragma once

// A chat's waiting input: prompts with their delivery status, the queue that orders them and the
// edits the user makes to it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/records/harness.h"
#include "agent/records/image_attachment.h"
#include "agent/records/json_fwd.h"
#include "base/result.h"

namespace zephrin::agent {

struct Prompt {
    // Unique within the chat for its whole life.
    uint64_t id = 0;
    std::string text;
    std::vector<ImageAttachment> images;
    std::string model;
    std::optional<std::string> reasoning;
    std::optional<PermissionMode> permissions;
    std::optional<std::string> service_tier;

    // Copies texts; image bytes are shared.
    Prompt clone() const { return *this; }
    // Stores the images' bytes.
    Result<Json> to_json(AgentStores& stores) const;
    static Result<Prompt> deserialize(AgentStores& stores, const RecordView& record);
    friend bool operator==(const Prompt&, const Prompt&) = default;
};

struct PromptStatus {
    enum class Kind { Queued, Sending, Failed };
    Kind kind = Kind::Queued;
    // The reason shown to the user when delivery failed.
    std::string error;

    static PromptStatus queued() { return {Kind::Queued, {}}; }
    static PromptStatus sending() { return {Kind::Sending, {}}; }
    static PromptStatus failed(std::string reason) { return {Kind::Failed, std::move(reason)}; }
    bool is_sending() const { return kind == Kind::Sending; }

    Json to_json() const;
    static Result<PromptStatus> deserialize(const Json& value);
    friend bool operator==(const PromptStatus&, const PromptStatus&) = default;
};

struct PendingPrompt {
    Prompt prompt;
    PromptStatus status;

    Result<Json> to_json(AgentStores& stores) const;
    static Result<PendingPrompt> deserialize(AgentStores& stores, const RecordView& record);
    friend bool operator==(const PendingPrompt&, const PendingPrompt&) = default;
};

namespace queue_edit {
struct Clear {};
struct Take {
    uint64_t id;
};
struct Remove {
    uint64_t id;
};
struct Move {
    uint64_t id;
    uint64_t target;
    bool after;
};
struct ApplySelection {
    std::string model;
    std::optional<std::string> reasoning;
    std::optional<std::string> service_tier;
};
}  // namespace queue_edit

using QueueEdit = std::variant<queue_edit::Clear, queue_edit::Take, queue_edit::Remove,
                               queue_edit::Move, queue_edit::ApplySelection>;

struct QueueEditResult {
    // The prompt a Take handed back.
    std::optional<Prompt> taken;
    bool changed = false;
};

struct Queue {
    std::vector<PendingPrompt> prompts;
    // While set, queued prompts are held back.
    bool paused = false;

    // Appends unless an entry with the prompt's id is there; returns whether it appended.
    static bool push_unique(std::vector<PendingPrompt>& list, Prompt prompt, PromptStatus status);
    static QueueEditResult apply_edit(std::vector<PendingPrompt>& list, const QueueEdit& edit);

    // The stored text. `previous` is the text stored for the same chat: keys it has that the new
    // record lacks are carried over (root, each entry and its prompt, matched by prompt id).
    // Stores the images' bytes; fails when one cannot be stored or `previous` is not JSON.
    Result<std::string> to_json(AgentStores& stores,
                                const std::optional<std::string>& previous) const;
    static Result<Queue> from_json(AgentStores& stores, std::string_view text);
    static Result<Queue> deserialize(AgentStores& stores, const RecordView& record);
    friend bool operator==(const Queue&, const Queue&) = default;
};

std::vector<PendingPrompt> clone_pending_prompts(const std::vector<PendingPrompt>& list);
std::optional<Prompt> take_pending_prompt(std::vector<PendingPrompt>& list, uint64_t id);
void set_prompt_status(std::vector<PendingPrompt>& list, uint64_t id, PromptStatus status);

// Carries keys of `old_value` missing from `new_value` over, at the levels a queue record keeps.
void carry_queue_extras(const Json& old_value, Json& new_value);

}  // namespace zephrin::agent
