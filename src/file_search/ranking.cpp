/*
 * Scores the last path component of each entry that passes the depth and kind filters, keeping the
 * best in one sorted, bounded list while it scans the roots. Duplicate paths are removed only
 * after the scan, so that list may hold more than `limit`. The order in ranks_before decides both
 * where a match is inserted and which copy of a duplicate survives.
 */
#include "file_search/ranking.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

#include "base/lowercase.h"
#include "file_search/fuzzy.h"

namespace zephrin::file_search {

namespace fs = std::filesystem;

namespace {

struct PathMatch {
    std::string lowered_name;
    fs::path path;
    std::uint32_t depth = 0;
    // Position in the `roots` argument, so the caller's order breaks ties.
    std::size_t root = 0;
    std::uint16_t score = 0;
    bool directory = false;
};

// True when `a` ranks before `b`.
bool ranks_before(const PathMatch& a, const PathMatch& b) {
    if (a.score != b.score)
        return a.score > b.score;
    if (a.depth != b.depth)
        return a.depth < b.depth;
    if (a.root != b.root)
        return a.root < b.root;
    if (int c = a.lowered_name.compare(b.lowered_name); c != 0)
        return c < 0;
    if (int c = a.path.lexically_normal().compare(b.path.lexically_normal()); c != 0)
        return c < 0;
    // Reached only when the normalized paths are equal too. Equal kinds give false both ways, as
    // the strict ordering for upper_bound requires.
    return !a.directory && b.directory;
}

std::string_view final_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string lower_text(std::string_view text) {
    return lowercase(text);
}

std::vector<RankedPath> rank_paths(const std::vector<const RootEntries*>& roots,
                                   std::string_view query, bool recursive, EntryKinds kinds,
                                   std::size_t limit, const CancelFlag& cancel) {
    const FuzzyAtom atom = query_atom(query);
    // Sorted best first. With a limit of 10 and 3 roots, `room` is 30, so ten paths that each turn
    // up under all three roots still yield ten results.
    std::vector<PathMatch> kept;
    // Room for the same path reached through every root, which the end lists once.
    const std::size_t room = limit * std::max<std::size_t>(roots.size(), 1);
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    // An empty query lists just the entries of depth 0, even when `recursive` is set.
    const bool full = recursive && !query.empty();
    for (std::size_t r = 0; r < roots.size(); ++r) {
        for (const IndexEntry& entry : roots[r]->entries) {
            if (cancelled())
                return {};
            if (!full && entry.depth != 0)
                continue;
            if ((kinds == EntryKinds::Files && entry.directory) ||
                (kinds == EntryKinds::Folders && !entry.directory))
                continue;
            const std::string_view name = final_name(entry.path);
            const FuzzyScore score = fuzzy_atom_score(atom, name);
            if (!score.matched)
                continue;
            PathMatch match{lower_text(name), roots[r]->root / entry.path,
                            entry.depth,      r,
                            score.score,      entry.directory};
            // Only the best `limit` are kept, by binary insertion; equals go after those already
            // in.
            auto at = std::upper_bound(kept.begin(), kept.end(), match, ranks_before);
            // With 30 kept and `room` 30, position 30 is worse than everything held and is
            // dropped; position 12 is inserted and the last one falls off.
            if (static_cast<std::size_t>(at - kept.begin()) >= room)
                continue;
            kept.insert(at, std::move(match));
            if (kept.size() > room)
                kept.pop_back();
        }
    }
    std::vector<RankedPath> out;
    std::unordered_set<std::string> seen;
    for (const PathMatch& match : kept) {
        if (!seen.insert(match.path.lexically_normal().string()).second)
            continue;
        out.push_back({match.path, match.directory});
        if (out.size() == limit)
            break;
    }
    return out;
}

}  // namespace zephrin::file_search
