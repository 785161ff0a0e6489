#pragma once

// Journal items and agent events that model tests and view tests build alike. Kept free of
// windows and widgets so the conversation tests need nothing of the UI to use them.

#include <string>
#include <utility>

#include "agent/updates/transcript_mirror.h"

namespace zephrin::chat::testing {

inline agent::ChatEvent entry_event(const agent::JournalItem& journal_item) {
    return agent::chat_event::Entry{agent::transcript_entry_from_item(journal_item)};
}

// A read of one file: the smallest tool call that still has a kind, a name and a target.
inline agent::journal_item::Tool tool(std::string id, bool done = false) {
    agent::journal_item::Tool t;
    t.id = std::move(id);
    t.name = "Read file";
    t.target = "src/main.cpp";
    t.done = done;
    t.kind = ToolKind::Read;
    return t;
}

}  // namespace zephrin::chat::testing
