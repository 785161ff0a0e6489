#pragma once

// Finding a literal query in the texts of a list's items. `search_sources` is the background
// work (pure, over copies); `TextSearch` keeps the query, the sources, the matches and the match
// the user is on, and decides what a finished search changes.
//
// How a host steps through a search: it owns one `gui::Entity<TextSearch>` (with `list` set to
// its list's scroll state), links every item's text view to it (`TextViewState::set_search(search,
// item)`), calls `search_set_sources` whenever the items' texts change and `search_set_query` as
// the user types; a search runs 80 ms after the last change, on a background thread. Find next
// and previous are `search_select_next` / `search_select_previous`: they make the match current,
// scroll its item into view, and the item's inline text then scrolls the match's line into view
// and paints it lighter than the other matches.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/text/node.h"
#include "components/text/plain_text.h"
#include "components/text/source.h"
#include "gui/app/app.h"
#include "gui/element/list.h"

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
    std::shared_ptr<const PlainText> plain_text;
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
    // The host list's scroll state: where a chosen match's item is brought into view.
    std::optional<gui::ListState> list;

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

inline constexpr std::chrono::milliseconds kSearchPause{80};

// The host's side, on the main thread: each changes the search and notifies its observers.
void search_set_query(const gui::Entity<TextSearch>& search, std::string query, gui::App& app);
void search_set_sources(const gui::Entity<TextSearch>& search,
                        std::map<uint64_t, TextSource> sources, gui::App& app);
void search_select_next(const gui::Entity<TextSearch>& search, gui::App& app);
void search_select_previous(const gui::Entity<TextSearch>& search, gui::App& app);
// Brings the item of the active match into view: not at all when it is in view, else just enough,
// else (not laid out yet) it becomes the list's top item.
void reveal_match_item(TextSearch& search);

}  // namespace zephrin::components::text
