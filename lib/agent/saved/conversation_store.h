#pragma once

// The conversation store `conversations.sqlite3`: the latest snapshot of every conversation,
// keyed by harness, folder and session, plus a second copy of the images its user messages carry,
// from which missing image files are restored whenever a stored conversation is read.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/chat_state.h"
#include "agent/saved/snapshot.h"
#include "base/result.h"
#include "base/sqlite.h"

namespace zephrin::agent {

// The start of the error of a conversation store that cannot be read (the cause and "; original
// data has been retained" follow).
inline constexpr std::string_view kConversationsUnreadable = "Saved conversations are unreadable";

// What a running connection hands over to be saved.
struct TranscriptSource {
    const std::vector<JournalItem>* items = nullptr;
    const Identity* live = nullptr;
    // The identity of the snapshot the chat was reopened from, if any.
    const Identity* base = nullptr;
    RunStatus run;
    // Background tasks and child agents of the connection.
    std::vector<OwnedWork> work;
};

// Builds the snapshot to store from a connection's state (before any store work).
Snapshot build_snapshot(const TranscriptSource& source);

// Saves the conversation of (harness, folder, session); success without writing when the chat has
// no session yet. The entries and the identity are read where the connection keeps them: a chat
// saves several times a turn, and copying them for each save cost as much as writing them.
Result<void> save_transcript(AgentStores& stores, const ChatState& chat,
                             const TranscriptSource& source);
// Stores a built snapshot, applying the generation rule against the stored one.
Result<void> store_snapshot(AgentStores& stores, const ChatState& chat, Snapshot snapshot);
// None when the chat has no session or nothing is stored for it.
Result<std::optional<Snapshot>> load_transcript(AgentStores& stores, const ChatState& chat);

// Every 64-digit run of hexadecimal digits in `text`.
std::set<std::string> find_attachment_names(std::string_view text);

// Runs `work` on the stores' connection (opened when needed) under the store's lock. What it
// commits is in the store's log when it returns; the log reaches the disk just after, on the
// store's own thread.
Result<void> with_conversation_store(AgentStores& stores,
                                     const std::function<Result<void>(sqlite::Database&)>& work);
// Returns once everything committed so far is on the disk.
void wait_conversations_durable(AgentStores& stores);
// Returns once everything committed so far is on the disk and the store's thread has done what
// it does after a sync (folding a grown log).
void wait_conversations_settled(AgentStores& stores);
// Folds the store's log back into the database and cuts the log file to nothing, once what was
// committed so far is on the disk; returns when the store's thread has done so (or found the log
// in use). Blocks: for the quit's cleanup, never the main thread. A save that ends a reply asks
// for the same without waiting.
void fold_conversation_log(AgentStores& stores);
// How many times the store's log has been synced.
uint64_t conversation_log_syncs(AgentStores& stores);
// How many times the store's log has been checkpointed behind its writers.
uint64_t conversation_log_checkpoints(AgentStores& stores);

}  // namespace zephrin::agent
