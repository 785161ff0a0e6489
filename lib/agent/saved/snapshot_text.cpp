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

// Appends the texts of `values` to `out`, comma-separated: an entry unchanged since the last call
// (and `reusable`) keeps its cached text, any other is written by `write` and cached. A failure
// part way leaves each cached entry as it was or replaced by its own, correct text.
template <class T, class Reusable, class Write>
Result<void> append_cached(std::vector<std::pair<T, std::string>>& cache,
                           const std::vector<T>& values, std::string& out, Reusable reusable,
                           Write write) {
    for (size_t i = 0; i < values.size(); ++i) {
        const bool known = i < cache.size() && reusable(values[i]) && cache[i].first == values[i];
        if (!known) {
            std::string text = ZTRY(write(values[i]));
            if (i < cache.size())
                cache[i] = {values[i], std::move(text)};
            else
                cache.emplace_back(values[i], std::move(text));
        }
        if (i > 0)
            out += ',';
        out += cache[i].second;
    }
    cache.resize(values.size());
    return ok();
}

}  // namespace

Result<std::string> SnapshotText::serialize(AgentStores& stores, const Snapshot& snapshot) {
    return serialize(stores, snapshot.items, snapshot.identity, snapshot);
}

Result<std::string> SnapshotText::serialize(AgentStores& stores,
                                            const std::vector<JournalItem>& items,
                                            const Identity& identity, const Snapshot& rest) {
    // A failure part way leaves the cache as it was before the call, entry for entry: each
    // entry is only ever replaced by its own, correct text (or dropped).
    std::string out;
    out.reserve(last_size_ + 1024);
    out += "{\"version\":" + std::to_string(rest.version) + ",\"items\":[";
    // A user entry with images is written anew each time: writing it stores the images.
    ZTRY(append_cached(
        items_, items, out, [](const JournalItem& item) { return !carries_images(item); },
        [&](const JournalItem& item) { return journal_item_text(stores, item); }));

    out += "],\"identity\":{\"messages\":[";
    ZTRY(append_cached(
        messages_, identity.messages, out, [](const Message&) { return true; },
        [](const Message& message) { return message_text(message); }));

    // Both maps are in key order, so one walk pairs each prompt with its cached text and drops
    // the cached prompts that are gone.
    out += "],\"prompts\":{";
    bool first = true;
    auto cached = prompts_.begin();
    for (const auto& [key, blocks] : identity.prompts) {
        while (cached != prompts_.end() && cached->first < key)
            cached = prompts_.erase(cached);
        if (cached == prompts_.end() || cached->first != key ||
            !same_blocks(cached->second.first, blocks)) {
            std::string text = ZTRY(dump_compact(Json(key)));
            text += ':';
            std::vector<Json> plain(blocks.begin(), blocks.end());
            text += ZTRY(dump_compact(Json(plain)));
            cached = prompts_.insert_or_assign(cached, key,
                                               std::make_pair(std::move(plain), std::move(text)));
        }
        if (!first)
            out += ',';
        first = false;
        out += cached->second.second;
        ++cached;
    }
    prompts_.erase(cached, prompts_.end());
    out += "},";

    // The small members after those are written whole.
    const std::string maps = ZTRY(dump_compact(identity_maps_json(identity)));
    out += members_of(maps);
    out += "},";
    const std::string tail = ZTRY(dump_compact(ZTRY(rest.run_and_work_json())));
    out += members_of(tail);
    out += '}';
    last_size_ = out.size();
    return out;
}

}  // namespace zephrin::agent
