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
    // A failure part way leaves the cache as it was before the call, entry for entry: each
    // entry is only ever replaced by its own, correct text.
    std::string out = "{\"version\":" + std::to_string(snapshot.version) + ",\"items\":[";
    // A user entry with images is written anew each time: writing it stores the images.
    ZTRY(append_cached(
        items_, snapshot.items, out, [](const JournalItem& item) { return !carries_images(item); },
        [&](const JournalItem& item) { return journal_item_text(stores, item); }));

    out += "],\"identity\":{\"messages\":[";
    ZTRY(append_cached(
        messages_, snapshot.identity.messages, out, [](const Message&) { return true; },
        [](const Message& message) { return message_text(message); }));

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
