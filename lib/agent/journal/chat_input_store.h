#pragma once

// The chat input store `chats.sqlite3`: per chat, the input not yet delivered (the durable queue),
// the draft and recovery state, the bookkeeping of merged drafts and the recently sent messages.
// One connection per set of agent stores, behind one lock; it follows the state folder when that
// changes.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "agent/agent_stores.h"
#include "agent/records/chat_state.h"
#include "base/result.h"
#include "base/sqlite.h"

namespace zephrin::agent {

// Whole seconds since the Unix epoch; 0 before it.
int64_t unix_now();

// Opens `chats.sqlite3` in `state_dir`, creates its schema and purges input untouched for 30 days
// (empty drafts after a day). A file that is not a readable store is left as it is and named so:
// kChatInputUnreadable, the cause, "; original data has been retained".
inline constexpr std::string_view kChatInputUnreadable = "Saved chat input is unreadable";
Result<sqlite::Database> open_chat_input_store(const std::filesystem::path& state_dir);

// Runs `work` on the stores' connection for the current state folder, holding the store lock
// throughout.
Result<void> with_chat_input_store(AgentStores& stores,
                                   const std::function<Result<void>(sqlite::Database&)>& work);
// The same, also handing `work` the count of the store's opens (see StoreConnection::opened).
Result<void> with_chat_input_store(
    AgentStores& stores, const std::function<Result<void>(sqlite::Database&, uint64_t)>& work);

// The key of a chat's `chat_drafts` row: stored harness name, folder text, session (or "draft:"
// and the recovery id for a chat without one).
struct DraftKey {
    std::string harness;
    std::string directory;
    std::string session;
    friend auto operator<=>(const DraftKey&, const DraftKey&) = default;
};
std::optional<DraftKey> draft_key(const ChatState& chat);

// The periodic purge: deletes stale queues and drafts whose recovery id none of `referenced`
// (the recovery ids of the session's chat panes and closed chats) names, and merge records that
// nothing references any more and that are unchanged since the store was opened.
Result<void> purge_stale_chat_input(AgentStores& stores, const std::set<std::string>& referenced);

struct SentMessage {
    std::string label;
    ChatState chat;
    uint64_t sent_at = 0;
};
// Newest first; fails as a whole when one row cannot be read.
Result<std::vector<SentMessage>> load_sent_messages(AgentStores& stores);
// Records `label` as sent in the conversation of `chat` (only its harness, folder and session are
// kept) and keeps the newest 300 rows.
Result<void> record_sent_message(AgentStores& stores, const std::string& label,
                                 const ChatState& chat);

}  // namespace zephrin::agent
