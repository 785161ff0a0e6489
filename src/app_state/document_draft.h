#pragma once

// DocumentDraft: the unsaved state of a document pane, its edited text and its text as last saved.
// Both are ropes: the edited text is the editor's own rope and the saved text the document's saved
// snapshot, so taking a draft copies no text at all, and copies of it (the pane's saved record,
// the session writer's cache) share every chunk with the editor. An unchanged side is recognised
// by its storage without comparing bytes. The draft travels with the pane's saved record but is
// never part of the session JSON; the session store keeps it in its own tables.

#include <string_view>

#include "components/input/rope.h"

namespace zephrin::app_state {

using DraftText = components::Rope;

inline DraftText make_draft_text(std::string_view text) {
    return components::Rope(text);
}

struct DocumentDraft {
    DraftText text;   // edited
    DraftText saved;  // as last saved

    // Same storage, or equal bytes.
    static bool same_text(const DraftText& a, const DraftText& b) { return a == b; }
    friend bool operator==(const DocumentDraft& a, const DocumentDraft& b) {
        return same_text(a.text, b.text) && same_text(a.saved, b.saved);
    }
};

}  // namespace zephrin::app_state
