#pragma once

// DocumentDraft: the unsaved state of a document pane, its edited text and its text as last saved.
// Both are ropes: the edited text is the editor's own rope and the saved text the document's saved
// snapshot, so taking a draft copies no text at all, and copies of it (the pane's saved record,
// the session writer's cache) share every chunk with the editor. An unchanged side is recognised
// by its storage without comparing bytes. The draft travels with the pane's saved record, but its
// texts are never part of the session JSON: the session store keeps them in its own tables.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "components/input/rope.h"

namespace zephrin::app_state {

using DraftText = components::Rope;

inline DraftText make_draft_text(std::string_view text) {
    return components::Rope(text);
}

struct DocumentDraft {
    DraftText text;   // edited
    DraftText saved;  // as last saved
    // The document's save mark when the draft was taken: how the draft stands to the saves the
    // document made, each of which notes its mark beside the file before it puts the file in
    // place (document/own_saves.h). Stored in the session JSON beside the pane ("draft_mark"), in
    // the same transaction as the draft's texts, so the two always belong together. Not part of
    // a draft's equality, which is that of its texts.
    std::optional<uint64_t> mark;

    DocumentDraft() = default;
    DocumentDraft(DraftText text_in, DraftText saved_in, std::optional<uint64_t> mark_in = {})
        : text(std::move(text_in)), saved(std::move(saved_in)), mark(mark_in) {}

    // Same storage, or equal bytes.
    static bool same_text(const DraftText& a, const DraftText& b) { return a == b; }
    friend bool operator==(const DocumentDraft& a, const DocumentDraft& b) {
        return same_text(a.text, b.text) && same_text(a.saved, b.saved);
    }
};

}  // namespace zephrin::app_state
