#include "agent/updates/transcript_mirror.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace zephrin::agent {

namespace {

using nlohmann::json;

std::optional<std::string> string_member(const json& object, const char* name) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Tool output as the harness reports it: the text of its content blocks, in order.
std::string tool_output(const json& update) {
    std::string out;
    if (!update.is_object())
        return out;
    auto content = update.find("content");
    if (content == update.end() || !content->is_array())
        return out;
    for (const json& block : *content) {
        if (!block.is_object())
            continue;
        const json* inner = &block;
        if (auto c = block.find("content"); c != block.end() && c->is_object())
            inner = &*c;
        if (auto text = string_member(*inner, "text"))
            out += *text;
    }
    return out;
}

ToolKind tool_kind(const std::string& kind) {
    if (kind == "read")
        return ToolKind::Read;
    if (kind == "search")
        return ToolKind::Search;
    if (kind == "edit" || kind == "delete" || kind == "move")
        return ToolKind::Edit;
    if (kind == "execute")
        return ToolKind::Run;
    return ToolKind::Other;
}

journal_item::Tool tool_from_entry(const TranscriptEntry& entry) {
    journal_item::Tool tool;
    tool.id = entry.id;
    tool.name = entry.text;
    const json& d = entry.data;
    tool.output = tool_output(d);
    auto status = string_member(d, "status");
    tool.done = status == "completed" || status == "failed";
    tool.failed = status == "failed";
    if (d.is_object()) {
        if (auto locs = d.find("locations");
            locs != d.end() && locs->is_array() && !locs->empty()) {
            const json& first = locs->front();
            if (auto p = string_member(first, "path"))
                tool.target = *p;
            if (first.is_object()) {
                auto line = first.find("line");
                if (line != first.end() && line->is_number_integer() &&
                    line->get<std::int64_t>() >= 0 && line->get<std::int64_t>() <= UINT32_MAX) {
                    auto n = static_cast<std::uint32_t>(line->get<std::int64_t>());
                    tool.lines = std::array<std::uint32_t, 2>{n, n};
                }
            }
        }
        if (auto k = string_member(d, "kind"))
            tool.kind = tool_kind(*k);
    }
    tool.title_only = tool.target.empty();
    return tool;
}

void merge_tool(journal_item::Tool& into, const journal_item::Tool& next) {
    into.done = next.done;
    into.failed = next.failed;
    if (!next.output.empty())
        into.output = next.output;
    if (next.lines)
        into.lines = next.lines;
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
        case TranscriptEntry::Kind::Tool:
            return tool_from_entry(entry);
        case TranscriptEntry::Kind::Notice:
            // A completed compaction is a marker of its own; other notices are kept as text.
            if (entry.id.rfind("compaction-", 0) == 0)
                return journal_item::Notice{entry.id};
            return journal_item::Text{entry.id, entry.text};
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
                entry.kind = v.id == "plan" ? TranscriptEntry::Kind::Plan : TranscriptEntry::Kind::Text;
                entry.text = v.text;
            } else if constexpr (std::is_same_v<T, journal_item::Tool>) {
                static constexpr const char* kKinds[] = {"read", "search", "edit", "execute", "other"};
                entry.kind = TranscriptEntry::Kind::Tool;
                entry.text = v.name;
                json d = json::object();
                d["sessionUpdate"] = "tool_call";
                d["toolCallId"] = v.id;
                d["title"] = v.name;
                d["status"] = v.failed ? "failed" : v.done ? "completed" : "in_progress";
                if (v.kind) d["kind"] = kKinds[static_cast<int>(*v.kind)];
                if (!v.target.empty()) {
                    json location = {{"path", v.target}};
                    if (v.lines) location["line"] = (*v.lines)[0];
                    d["locations"] = json::array({location});
                }
                if (!v.output.empty()) {
                    d["content"] = json::array(
                        {{{"type", "content"}, {"content", {{"type", "text"}, {"text", v.output}}}}});
                }
                entry.data = std::move(d);
            } else {
                entry.kind = TranscriptEntry::Kind::Notice;
                entry.text = "Compacted";
            }
        },
        item);
    return entry;
}

void TranscriptMirror::replace(std::vector<TranscriptItem> items) {
    clear();
    for (auto& item : items) add(std::move(item));
}

void TranscriptMirror::clear() {
    items_.clear();
    index_.clear();
}

void TranscriptMirror::restore(TranscriptItem item) { add(std::move(item)); }

void TranscriptMirror::add(TranscriptItem item) {
    const std::string& id = journal_item_id(item);
    auto found = index_.find(id);
    if (found == index_.end()) {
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
        existing = std::move(item);
    }
}

void TranscriptMirror::put_user(const TranscriptEntry& entry) {
    auto item = transcript_item_from_entry(entry);
    if (!item)
        return;
    auto found = index_.find(entry.id);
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
