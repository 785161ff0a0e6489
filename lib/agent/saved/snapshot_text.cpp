#include "agent/saved/snapshot_text.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "agent/records/strict_json.h"

namespace zephrin::agent {
namespace {

bool carries_images(const JournalItem& item) {
    const auto* user = std::get_if<journal_item::User>(&item);
    return user && !user->images.empty();
}

// The members of a dumped object without its braces, to splice into a larger object.
std::string_view members_of(const std::string& object) {
    return std::string_view(object).substr(1, object.size() - 2);
}

bool same_blocks(const std::vector<Json>& cached, const std::vector<JsonBox<Json>>& blocks) {
    return std::equal(cached.begin(), cached.end(), blocks.begin(), blocks.end(),
                      [](const Json& a, const JsonBox<Json>& b) { return a == *b; });
}

}  // namespace

Result<std::string> SnapshotText::serialize(AgentStores& stores, const Snapshot& snapshot) {
    // A failure part way leaves the cache as it was before the call, entry for entry: each
    // entry is only ever replaced by its own, correct text.
    std::string out = "{\"version\":" + std::to_string(snapshot.version) + ",\"items\":[";
    const auto& items = snapshot.items;
    for (size_t i = 0; i < items.size(); ++i) {
        bool known = i < items_.size() && !carries_images(items[i]) && items_[i].first == items[i];
        if (!known) {
            std::string text = ZTRY(journal_item_text(stores, items[i]));
            if (i < items_.size())
                items_[i] = {items[i], std::move(text)};
            else
                items_.emplace_back(items[i], std::move(text));
        }
        if (i > 0)
            out += ',';
        out += items_[i].second;
    }
    items_.resize(items.size());

    out += "],\"identity\":{\"messages\":[";
    const auto& messages = snapshot.identity.messages;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (i >= messages_.size() || !(messages_[i].first == messages[i])) {
            std::string text = ZTRY(message_text(messages[i]));
            if (i < messages_.size())
                messages_[i] = {messages[i], std::move(text)};
            else
                messages_.emplace_back(messages[i], std::move(text));
        }
        if (i > 0)
            out += ',';
        out += messages_[i].second;
    }
    messages_.resize(messages.size());

    out += "],\"prompts\":{";
    bool first = true;
    for (const auto& [key, blocks] : snapshot.identity.prompts) {
        auto cached = prompts_.find(key);
        if (cached == prompts_.end() || !same_blocks(cached->second.first, blocks)) {
            std::string text = ZTRY(dump_compact(Json(key)));
            text += ':';
            std::vector<Json> plain(blocks.begin(), blocks.end());
            text += ZTRY(dump_compact(Json(plain)));
            cached =
                prompts_.insert_or_assign(key, std::make_pair(std::move(plain), std::move(text)))
                    .first;
        }
        if (!first)
            out += ',';
        first = false;
        out += cached->second.second;
    }
    std::erase_if(prompts_, [&](const auto& entry) {
        return snapshot.identity.prompts.find(entry.first) == snapshot.identity.prompts.end();
    });
    out += "},";

    // The small members after those are written whole.
    const std::string maps = ZTRY(dump_compact(identity_maps_json(snapshot.identity)));
    out += members_of(maps);
    out += "},";
    const std::string rest = ZTRY(dump_compact(ZTRY(snapshot.run_and_work_json())));
    out += members_of(rest);
    out += '}';
    return out;
}

}  // namespace zephrin::agent
