#pragma once

// The connection's own copy of the conversation's items, kept in step with every event it emits,
// independent of any chat view. It is what the connection saves as the conversation snapshot.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/saved/snapshot.h"
#include "agent/updates/chat_messages.h"

namespace zephrin::agent {

using TranscriptItem = JournalItem;

// The saved form of an emitted entry; none for an entry without id.
std::optional<TranscriptItem> transcript_item_from_entry(const TranscriptEntry& entry);

// The entry the chat view is shown for a saved item (a tool call as the update that would make it).
TranscriptEntry transcript_entry_from_item(const TranscriptItem& item);

class TranscriptMirror {
public:
    // Consumes one event; only Entry, AgentText and ToolOutput change the mirror.
    void apply(const ChatEvent& event);
    // A live user message: replaces the item with its id, or is appended.
    void put_user(const TranscriptEntry& entry);
    bool contains(const std::string& id) const { return index_.count(id) != 0; }
    void clear();
    // Puts back an item of a saved snapshot.
    void restore(TranscriptItem item);
    // Replaces every item at once (a corrected or reloaded transcript).
    void replace(std::vector<TranscriptItem> items);

    const std::vector<TranscriptItem>& items() const { return items_; }

private:
    void add(TranscriptItem item);
    std::vector<TranscriptItem> items_;
    std::map<std::string, std::size_t> index_;
};

}  // namespace zephrin::agent
