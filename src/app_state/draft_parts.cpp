#include "app_state/draft_parts.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace zephrin::app_state {
namespace {

using components::Rope;
constexpr size_t kNone = ~size_t{0};

// One chunk of the text stored before: where its bytes live and where it sat.
struct Chunk {
    const char* data{nullptr};
    size_t size{0};
    size_t at{0};
};

// The stretch x..y of `text` cut into exactly `count` parts of about equal size, each within the
// part limits; none when they cannot all be.
std::optional<std::vector<DraftPart>> cut_evenly(const Rope& text, size_t x, size_t y,
                                                 size_t count) {
    std::vector<DraftPart> out;
    size_t begin = x;
    for (size_t i = 1; i <= count; ++i) {
        size_t end = i == count ? y : text.clamp_to_char_boundary(x + (y - x) / count * i, true);
        if (end < begin || end - begin < kDraftPartMin || end - begin > kDraftPartMax)
            return std::nullopt;
        out.push_back({begin, end, true});
        begin = end;
    }
    return out;
}

}  // namespace

std::vector<DraftPart> cut_fresh_parts(const Rope& text, size_t from) {
    std::vector<DraftPart> out;
    size_t begin = from;
    size_t filled = 0;
    text.for_each_chunk(from, text.len(), [&](std::string_view piece, size_t at) {
        filled += piece.size();
        if (filled >= kDraftPartMin) {
            out.push_back({begin, at + piece.size(), true});
            begin = at + piece.size();
            filled = 0;
        }
        return true;
    });
    out.push_back({begin, text.len(), true});
    return out;
}

std::vector<DraftPart> plan_draft_parts(const Rope& before, const std::vector<size_t>& before_ends,
                                        const Rope& now) {
    if (before_ends.empty() || before_ends.back() != before.len() ||
        !std::is_sorted(before_ends.begin(), before_ends.end()))
        return cut_fresh_parts(now);

    // Where each chunk of the old text sits in the new one: chunks are immutable and shared, so a
    // chunk found by its storage holds the same bytes. The old text is alive (the caller holds
    // it), so no new chunk can have taken over a freed one's storage.
    std::vector<Chunk> old;
    std::unordered_map<const char*, size_t> index;
    before.for_each_chunk(0, before.len(), [&](std::string_view piece, size_t at) {
        if (!piece.empty()) {
            index.emplace(piece.data(), old.size());
            old.push_back({piece.data(), piece.size(), at});
        }
        return true;
    });
    std::vector<size_t> now_at(old.size(), kNone);
    now.for_each_chunk(0, now.len(), [&](std::string_view piece, size_t at) {
        auto found = index.find(piece.data());
        if (found != index.end() && old[found->second].size == piece.size())
            now_at[found->second] = at;
        return true;
    });
    // The chunk of the old text holding byte `offset`.
    auto chunk_of = [&](size_t offset) {
        auto it = std::upper_bound(old.begin(), old.end(), offset,
                                   [](size_t o, const Chunk& c) { return o < c.at; });
        return static_cast<size_t>(it - old.begin()) - 1;
    };

    // Where each old part's bytes sit, unchanged, in the new text (none: changed).
    const size_t count = before_ends.size();
    auto part_begin = [&](size_t j) { return j == 0 ? size_t{0} : before_ends[j - 1]; };
    auto part_len = [&](size_t j) { return before_ends[j] - part_begin(j); };
    std::vector<std::optional<size_t>> kept(count);
    for (size_t j = 0; j < count; ++j) {
        if (part_len(j) == 0)
            continue;
        const size_t first = chunk_of(part_begin(j));
        const size_t last = chunk_of(before_ends[j] - 1);
        bool same = now_at[first] != kNone;
        for (size_t k = first + 1; same && k <= last; ++k)
            same = now_at[k] != kNone && now_at[k] == now_at[k - 1] + old[k - 1].size;
        if (same)
            kept[j] = now_at[first] + (part_begin(j) - old[first].at);
    }

    std::vector<DraftPart> out;
    size_t cursor = 0;
    // An unchanged part stays where it is only as a part of the new text: in its place, and at
    // least the minimum size unless it still ends the text.
    auto keepable = [&](size_t j) {
        return kept[j] && *kept[j] >= cursor &&
               (part_len(j) >= kDraftPartMin ||
                (j + 1 == count && *kept[j] + part_len(j) == now.len()));
    };
    for (size_t j = 0; j < count;) {
        if (keepable(j) && *kept[j] == cursor) {
            out.push_back({cursor, cursor + part_len(j), false});
            cursor += part_len(j);
            ++j;
            continue;
        }
        // A changed stretch from part j: it takes in following parts until it fits the numbers
        // it spans, or reaches the end of the text.
        size_t e = j + 1;
        for (; e < count; ++e) {
            if (!keepable(e))
                continue;
            if (auto cut = cut_evenly(now, cursor, *kept[e], e - j)) {
                out.insert(out.end(), cut->begin(), cut->end());
                cursor = *kept[e];
                break;
            }
        }
        if (e == count) {
            auto rest = cut_fresh_parts(now, cursor);
            out.insert(out.end(), rest.begin(), rest.end());
            return out;
        }
        j = e;
    }
    if (cursor < now.len() || out.empty()) {
        auto rest = cut_fresh_parts(now, cursor);
        out.insert(out.end(), rest.begin(), rest.end());
    }
    return out;
}

}  // namespace zephrin::app_state
