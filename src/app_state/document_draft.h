#pragma once

// DocumentDraft: the unsaved state of a document pane, its edited text and its text as last saved.
// Texts are shared, immutable buffers: copies of a draft (the pane's saved record, the session
// writer's cache) share storage, so an unchanged side is recognised without comparing bytes. The
// draft travels with the pane's saved record but is never part of the session JSON; the session
// store keeps it in its own tables.

#include <memory>
#include <string>

namespace zephrin::app_state {

using DraftText = std::shared_ptr<const std::string>;

inline DraftText make_draft_text(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

struct DocumentDraft {
    DraftText text;   // edited
    DraftText saved;  // as last saved

    // Same storage, or equal bytes.
    static bool same_text(const DraftText& a, const DraftText& b) {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        return *a == *b;
    }
    friend bool operator==(const DocumentDraft& a, const DocumentDraft& b) {
        return same_text(a.text, b.text) && same_text(a.saved, b.saved);
    }
};

}  // namespace zephrin::app_state
