#pragma once

// Finding a literal query in the texts of a list's items. `search_sources` is the background
// work (pure, over copies); `TextSearch` keeps the query, the sources, the matches and the match
// the user is on, and decides what a finished search changes. The host runs `search_sources`
// off the main thread after a short pause and hands the result to `finish_search`.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/text/node.h"
#include "components/text/source.h"

namespace zephrin::components::text {

struct TextMatch {
    size_t start{};
    size_t end{};
    uint64_t item{};
    friend bool operator==(const TextMatch&, const TextMatch&) = default;
    friend auto operator<=>(const TextMatch& a, const TextMatch& b) {
        return std::tie(a.item, a.start, a.end) <=> std::tie(b.item, b.start, b.end);
    }
};

struct SearchCacheEntry {
    TextSource source;
    std::shared_ptr<const std::string> plain_text;
    std::shared_ptr<const std::vector<ByteRange>> matches;
};

struct SearchCache {
    std::string query;
    std::map<uint64_t, SearchCacheEntry> entries;
};

struct SearchResult {
    SearchCache cache;
    std::vector<TextMatch> matches;
};

// All non-overlapping occurrences of `query` in `text`, ASCII letters without regard to case.
std::vector<ByteRange> find_literal(std::string_view text, std::string_view query);

SearchResult search_sources(const std::map<uint64_t, TextSource>& sources, const std::string& query,
                            SearchCache cache, const SyntaxTheme& syntax);

class TextSearch {
public:
    std::optional<size_t> current;
    std::optional<TextMatch> active;
    std::string query;
    SearchCache cache;
    std::vector<TextMatch> matches;
    std::map<uint64_t, TextSource> sources;
    uint64_t generation{};
    bool searching{};

    // Each returns whether a search should be started.
    bool set_query(std::string q);
    bool set_sources(std::map<uint64_t, TextSource> next);
    void select_next();
    void select_previous();
    // Sets `active` to the current match (the host then brings its item into view).
    void select_current();
    // Takes a finished search run for `ran_generation`; `top_item` is the list's first visible
    // item. Returns whether another search must run because the query or sources changed since.
    bool finish_search(SearchResult result, uint64_t ran_generation, uint64_t top_item);
};

}  // namespace zephrin::components::text
