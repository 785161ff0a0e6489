/*
 * Keeps saved copies of transcript items in the order their ids first appeared, with a map from id
 * to position for lookups. Events enter through apply, live user messages through put_user and
 * snapshots through restore or replace; new items and merges go through add, which decides by item
 * type what a repeated id means. Single items are not removed, so stored positions stay valid
 * until clear empties both containers together. The two free functions convert between chat
 * entries and saved items.
 */
#include "agent/updates/transcript_mirror.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace zephrin::agent {

namespace {

// done and failed come from the newer update even when false, while empty output, lines or target
// leave the stored values alone, so a bare status update loses nothing. The id, name and kind of
// the first item stay.
void merge_tool(journal_item::Tool& into, const journal_item::Tool& next) {
    into.done = next.done;
    into.failed = next.failed;
    if (!next.output.empty())
        into.output = next.output;
    if (next.lines)
        into.lines = next.lines;
    // title_only describes the target it came with, so the two change together or not at all.
    if (!next.target.empty()) {
        into.target = next.target;
        into.title_only = next.title_only;
    }
}

}  // namespace

std::optional<TranscriptItem> transcript_item_from_entry(const TranscriptEntry& entry) {
    if (entry.id.empty())
        return std::nullopt;
    switch (entry.kind) {
        case TranscriptEntry::Kind::User:
            return journal_item::User{entry.id, entry.text, entry.images};
        case TranscriptEntry::Kind::Tool: {
            // An entry without tool details still becomes a tool item, with its text as the name;
            // the entry's id wins over one inside the details.
            journal_item::Tool tool = entry.tool.value_or(journal_item::Tool{});
            tool.id = entry.id;
            if (!entry.tool)
                tool.name = entry.text;
            return tool;
        }
        case TranscriptEntry::Kind::Notice:
            // A completed compaction is a marker of its own; other notices are kept as text.
            if (entry.id.rfind("compaction-", 0) == 0)
                return journal_item::Notice{entry.id};
            return journal_item::Text{entry.id, entry.text};
        // Both kinds share one saved type. Only the id "plan" turns the item back into a Plan
        // entry later.
        case TranscriptEntry::Kind::Text:
        case TranscriptEntry::Kind::Plan:
            return journal_item::Text{entry.id, entry.text};
    }
    return std::nullopt;
}

TranscriptEntry transcript_entry_from_item(const TranscriptItem& item) {
    TranscriptEntry entry;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            entry.id = v.id;
            if constexpr (std::is_same_v<T, journal_item::User>) {
                entry.kind = TranscriptEntry::Kind::User;
                entry.text = v.text;
                entry.images = v.images;
            } else if constexpr (std::is_same_v<T, journal_item::Text>) {
                entry.kind =
                    v.id == "plan" ? TranscriptEntry::Kind::Plan : TranscriptEntry::Kind::Text;
                entry.text = v.text;
            } else if constexpr (std::is_same_v<T, journal_item::Tool>) {
                entry.kind = TranscriptEntry::Kind::Tool;
                entry.text = v.name;
                entry.tool = v;
            } else {
                // The marker is built from an id alone, so its text is fixed here.
                entry.kind = TranscriptEntry::Kind::Notice;
                entry.text = "Compacted";
            }
        },
        item);
    return entry;
}

void TranscriptMirror::replace(std::vector<TranscriptItem> items) {
    // The index has to be emptied with the items, or add would merge into positions that are gone.
    clear();
    for (auto& item : items)
        add(std::move(item));
}

void TranscriptMirror::clear() {
    items_.clear();
    index_.clear();
}

void TranscriptMirror::restore(TranscriptItem item) {
    add(std::move(item));
}

void TranscriptMirror::add(TranscriptItem item) {
    // The id may refer into item, so the lookup and the index insertion come before the move.
    const std::string& id = journal_item_id(item);
    auto found = index_.find(id);
    if (found == index_.end()) {
        // The size before push_back is the position the item will get: with two items stored, the
        // third is indexed as 2.
        index_.emplace(id, items_.size());
        items_.push_back(std::move(item));
        return;
    }
    TranscriptItem& existing = items_[found->second];
    if (auto* user = std::get_if<journal_item::User>(&item)) {
        // A replayed user message arrives in chunks under one id.
        if (auto* old = std::get_if<journal_item::User>(&existing)) {
            old->text += user->text;
            old->images.insert(old->images.end(), user->images.begin(), user->images.end());
        }
    } else if (auto* tool = std::get_if<journal_item::Tool>(&item)) {
        if (auto* old = std::get_if<journal_item::Tool>(&existing))
            merge_tool(*old, *tool);
    } else {
        // Text and notices replace whatever holds the id, in place; user and tool items above are
        // dropped when the stored type differs.
        existing = std::move(item);
    }
}

void TranscriptMirror::put_user(const TranscriptEntry& entry) {
    auto item = transcript_item_from_entry(entry);
    if (!item)
        return;
    auto found = index_.find(entry.id);
    // Assigned directly because add would join the new text to the old. A new id is appended by
    // add, and an id held by another type is left untouched.
    if (found != index_.end() &&
        std::holds_alternative<journal_item::User>(items_[found->second])) {
        items_[found->second] = std::move(*item);
        return;
    }
    add(std::move(*item));
}

void TranscriptMirror::apply(const ChatEvent& event) {
    if (const auto* e = std::get_if<chat_event::Entry>(&event)) {
        if (auto item = transcript_item_from_entry(e->entry))
            add(std::move(*item));
    } else if (const auto* t = std::get_if<chat_event::AgentText>(&event)) {
        auto found = index_.find(t->id);
        if (found == index_.end()) {
            if (!t->id.empty())
                add(journal_item::Text{t->id, t->text});
        } else if (auto* text = std::get_if<journal_item::Text>(&items_[found->second])) {
            // Chunks are deltas and are appended, whereas a Text entry with the same id replaces
            // the whole text.
            text->text += t->text;
        }
    } else if (const auto* o = std::get_if<chat_event::ToolOutput>(&event)) {
        auto found = index_.find(o->id);
        if (found == index_.end())
            return;
        if (auto* tool = std::get_if<journal_item::Tool>(&items_[found->second])) {
            tool->output += o->text;
        }
    }
}

}  // namespace zephrin::agent
