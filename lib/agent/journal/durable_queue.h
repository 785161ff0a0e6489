#pragma once

// The durable queue: a chat's undelivered prompts in its `chat_queues` row. A prompt is recorded
// here before the connection sees it, and the row is only ever replaced whole, in one immediate
// transaction, never over a stored text this version cannot read.

#include <cstdint>
#include <optional>
#include <string>

#include "agent/journal/conversation_writer.h"
#include "agent/records/chat_state.h"
#include "agent/records/queue.h"
#include "base/result.h"
#include "base/sqlite.h"

namespace zephrin::agent {

inline constexpr uint64_t kMaxInputBytes = 8'388'608;

// Refuses input whose annotated images are still rendering, then input over 8 MiB.
Result<void> check_prompt_input(const Prompt& prompt);
// Text bytes plus image bytes, saturating.
uint64_t prompt_size(const Prompt& prompt);
// Same id, text, images, model, reasoning, permissions and speed tier.
bool same_input(const Prompt& a, const Prompt& b);

// Rewrites the chat's stored queue as `queue` plus the writer's in-flight prompts; deletes the row
// when that is empty and the chat has no session.
Result<void> save_queue(AgentStores& stores, const ChatState& chat, const Queue& queue,
                        ConversationWriter* writer);

enum class RecordOutcome { Recorded, AlreadyQueued };
// Records `prompt` as Queued in the writer's chat row and adds it to the in-flight list. An entry
// with the same id and the same input records nothing; one with other input is an error.
Result<RecordOutcome> record_prompt(AgentStores& stores, ConversationWriter& writer,
                                    const Prompt& prompt);
// Undoes `record_prompt` after the command could not be posted.
Result<void> take_back_prompt(AgentStores& stores, ConversationWriter& writer, uint64_t id);

// The stored queue of `id`, empty when there is none; fails when it was stored for another session.
Result<Queue> load_queue_for_session(AgentStores& stores, sqlite::Database& db,
                                     const std::string& id,
                                     const std::optional<std::string>& session);
Result<void> delete_queue(sqlite::Database& db, const std::string& id);

}  // namespace zephrin::agent
