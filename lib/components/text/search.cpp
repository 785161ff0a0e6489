/*
 * Searches the plain text of a set of items for a literal query and keeps the matches in step
 * while query and sources change. Every real change raises `generation`, and a new task is started
 * only if none is running. A running task compares generations when it finishes: a stale result
 * gives up its matches but keeps its cache, and the same task goes round again. `current` is an
 * index into `matches`, while `active` is a copy of the chosen match. The match list has to stay
 * sorted by item and offset, because matches are found again by binary search.
 */
#include "components/text/search.h"

#include <algorithm>

#include "base/lowercase.h"
#include "components/text/parse.h"
#include "gui/executor/task.h"

namespace zephrin::components::text {
namespace {}  // namespace

std::vector<ByteRange> find_literal(std::string_view text, std::string_view query) {
    std::vector<ByteRange> out;
    // An empty needle would be found at every position without moving forward, and the loop below
    // would not end.
    if (query.empty())
        return out;
    auto eq = [](char a, char b) { return ascii_lower(a) == ascii_lower(b); };
    auto it = text.begin();
    while (true) {
        it = std::search(it, text.end(), query.begin(), query.end(), eq);
        if (it == text.end())
            break;
        size_t start = static_cast<size_t>(it - text.begin());
        out.push_back({start, start + query.size()});
        // Going on behind the whole match is what rules out overlaps.
        it += static_cast<std::ptrdiff_t>(query.size());
    }
    return out;
}

// Works on a cache passed in by value and hands it back updated. An unchanged source with the same
// query keeps its matches, an unchanged source with a new query is only scanned again, and a new
// or changed source is parsed and scanned.
SearchResult search_sources(const std::map<uint64_t, TextSource>& sources, const std::string& query,
                            SearchCache cache, const SyntaxTheme& syntax) {
    // The result is collected from the cache at the end, so an entry of a removed item would still
    // yield matches.
    std::erase_if(cache.entries, [&](const auto& e) { return !sources.contains(e.first); });
    for (const auto& [key, source] : sources) {
        auto it = cache.entries.find(key);
        if (it != cache.entries.end() && it->second.source == source) {
            if (cache.query != query || !it->second.matches)
                it->second.matches = std::make_shared<const std::vector<ByteRange>>(
                    find_literal(it->second.plain_text->str(), query));
            continue;
        }
        ParseCache parse_cache;
        auto parsed = parse_content(parse_cache, source, TextViewStyle{}, syntax);
        SearchCacheEntry entry{source, std::make_shared<const PlainText>(), nullptr};
        // If parsing gives no document, the entry keeps its empty text. It is cached like the
        // others, so the item is not parsed again until its source changes.
        if (auto* doc = std::get_if<0>(&parsed))
            entry.plain_text = (*doc)->plain_text;
        entry.matches = std::make_shared<const std::vector<ByteRange>>(
            find_literal(entry.plain_text->str(), query));
        cache.entries[key] = std::move(entry);
    }
    // Set only after the loop, which compares the cached query with the new one to tell whether
    // old matches still hold.
    cache.query = query;
    SearchResult result;
    // The map goes through its keys in ascending order and `find_literal` returns ascending
    // offsets, so the list comes out sorted by item, then start.
    for (const auto& [key, entry] : cache.entries)
        for (const ByteRange& r : *entry.matches)
            result.matches.push_back({r.start, r.end, key});
    result.cache = std::move(cache);
    return result;
}

// The old matches go at once, as they belong to another query. False can mean no change, an empty
// query, or a running search that will see the new generation by itself.
bool TextSearch::set_query(std::string q) {
    if (q == query)
        return false;
    query = std::move(q);
    matches.clear();
    current.reset();
    active.reset();
    ++generation;
    return !query.empty() && !searching;
}

// Matches of items that remain are kept until the next search replaces them, so the list does not
// go blank while the texts grow.
bool TextSearch::set_sources(std::map<uint64_t, TextSource> next) {
    if (next == sources)
        return false;
    if (next.empty()) {
        matches.clear();
        current.reset();
        active.reset();
    } else if (std::any_of(matches.begin(), matches.end(),
                           [&](const TextMatch& m) { return !next.contains(m.item); })) {
        // Erasing shifts the indexes, so the current match is remembered by value and looked up
        // again afterwards.
        std::optional<TextMatch> kept = current ? std::optional(matches[*current]) : std::nullopt;
        std::erase_if(matches, [&](const TextMatch& m) { return !next.contains(m.item); });
        current.reset();
        if (kept) {
            auto it = std::lower_bound(matches.begin(), matches.end(), *kept);
            if (it != matches.end() && *it == *kept)
                current = static_cast<size_t>(it - matches.begin());
        }
        active.reset();
    }
    sources = std::move(next);
    ++generation;
    return !query.empty() && !searching;
}

void TextSearch::select_next() {
    if (matches.empty())
        return;
    current = current ? (*current + 1) % matches.size() : 0;
    select_current();
}

void TextSearch::select_previous() {
    if (matches.empty())
        return;
    size_t n = matches.size();
    // `n` is added before subtracting because the index is unsigned: from 0 of 3 matches, (0 + 3 -
    // 1) % 3 gives 2.
    current = current ? (*current + n - 1) % n : n - 1;
    select_current();
}

void TextSearch::select_current() {
    if (!current || *current >= matches.size()) {
        active.reset();
        return;
    }
    // A copy, so it stays readable when `matches` is replaced.
    active = matches[*current];
}

bool TextSearch::finish_search(SearchResult result, uint64_t ran_generation, uint64_t top_item) {
    searching = false;
    // Even a stale run's cache is worth keeping: its entries carry the source they were made from,
    // and the next run checks them against the new ones.
    cache = std::move(result.cache);
    if (generation != ran_generation)
        return !query.empty();
    // Saved by value before `matches` is replaced, since the old index means nothing in the new
    // list.
    std::optional<TextMatch> before =
        current && *current < matches.size() ? std::optional(matches[*current]) : std::nullopt;
    matches = std::move(result.matches);
    // Starts at the first match in or below the list's top item, and at the very first one when
    // all matches lie above it.
    auto first_from_top = [&] {
        auto it = std::find_if(matches.begin(), matches.end(),
                               [&](const TextMatch& m) { return m.item >= top_item; });
        return it == matches.end() ? size_t{0} : static_cast<size_t>(it - matches.begin());
    };
    if (matches.empty()) {
        current.reset();
    } else if (before) {
        auto it = std::lower_bound(matches.begin(), matches.end(), *before);
        current = (it != matches.end() && *it == *before)
                      ? static_cast<size_t>(it - matches.begin())
                      : first_from_top();
    } else {
        current = first_from_top();
        select_current();
    }
    return false;
}

}  // namespace zephrin::components::text

namespace zephrin::components::text {
namespace {

gui::Task<void> search_task(gui::WeakEntity<TextSearch> self, gui::App& app);

// `searching` is set before the task starts, so changes made during its pause only raise the
// generation and do not spawn another task.
void spawn_search(TextSearch& s, gui::Context<TextSearch>& cx) {
    s.searching = true;
    // Holds only a weak handle: a dropped search ends it at its next step.
    cx.spawn(search_task).detach();
}

gui::Task<void> search_task(gui::WeakEntity<TextSearch> self, gui::App& app) {
    while (true) {
        // The copies are taken after the pause, so several quick keystrokes end up in one search.
        co_await gui::timer(kSearchPause);
        struct Job {
            std::map<uint64_t, TextSource> sources;
            std::string query;
            SearchCache cache;
            SyntaxThemeRef syntax;
        };
        std::optional<Job> job;
        uint64_t generation = 0;
        auto taken = self.update(app, [&](TextSearch& s, gui::Context<TextSearch>&) {
            // Read in the same update as the copies, so a different value later means these copies
            // are out of date.
            generation = s.generation;
            job = Job{s.sources, s.query, s.cache, std::make_shared<const SyntaxTheme>()};
        });
        if (!taken || !job)
            co_return;
        // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
        auto work = [w = std::move(*job)]() mutable {
            return search_sources(w.sources, w.query, std::move(w.cache), *w.syntax);
        };
        gui::Task<SearchResult> running = app.background_spawn(std::move(work));
        SearchResult result = co_await running;
        bool again = false;
        auto finished = self.update(app, [&](TextSearch& s, gui::Context<TextSearch>& cx) {
            // Has to be read before `finish_search`, which may set a first current match.
            bool had_current = s.current.has_value();
            uint64_t top = s.list ? s.list->logical_scroll_top().item : 0;
            again = s.finish_search(std::move(result), generation, top);
            // A first current match is brought into view; a replaced one is left where it is.
            if (!again && !had_current && s.current)
                reveal_match_item(s);
            // `finish_search` has cleared the flag. Setting it again within the same update leaves
            // no gap in which a setter could start a second task.
            if (again)
                s.searching = true;
            cx.notify();
        });
        if (!finished || !again)
            co_return;
    }
}

}  // namespace

// The match's item key is used as the row index in the list, so a host that sets `list` has to key
// its sources by row.
void reveal_match_item(TextSearch& s) {
    if (!s.active || !s.list)
        return;
    gui::ListState& list = *s.list;
    size_t item = static_cast<size_t>(s.active->item);
    std::optional<gui::Bounds<>> bounds = list.bounds_for_item(item);
    std::optional<gui::Bounds<>> viewport = list.viewport_bounds();
    // An item that is only partly visible counts as in view.
    if (bounds && viewport && bounds->intersects(*viewport))
        return;
    if (bounds) {
        list.scroll_to_reveal_item(item);
        return;
    }
    list.scroll_to({std::min(item, list.item_count()), 0});
}

void search_set_query(const gui::Entity<TextSearch>& search, std::string query, gui::App& app) {
    app.update(search, [&](TextSearch& s, gui::Context<TextSearch>& cx) {
        // Checked here as well because `set_query` also returns false for changes that need no new
        // search, and those still have to notify.
        if (query == s.query)
            return;
        if (s.set_query(std::move(query)))
            spawn_search(s, cx);
        cx.notify();
    });
}

void search_set_sources(const gui::Entity<TextSearch>& search,
                        std::map<uint64_t, TextSource> sources, gui::App& app) {
    app.update(search, [&](TextSearch& s, gui::Context<TextSearch>& cx) {
        // As with the query, a changed set of sources notifies even when no search is started.
        if (sources == s.sources)
            return;
        if (s.set_sources(std::move(sources)))
            spawn_search(s, cx);
        cx.notify();
    });
}

void search_select_next(const gui::Entity<TextSearch>& search, gui::App& app) {
    app.update(search, [&](TextSearch& s, gui::Context<TextSearch>& cx) {
        if (s.matches.empty())
            return;
        // Selecting comes first: it sets `active`, which `reveal_match_item` reads.
        s.select_next();
        reveal_match_item(s);
        cx.notify();
    });
}

void search_select_previous(const gui::Entity<TextSearch>& search, gui::App& app) {
    app.update(search, [&](TextSearch& s, gui::Context<TextSearch>& cx) {
        if (s.matches.empty())
            return;
        s.select_previous();
        reveal_match_item(s);
        cx.notify();
    });
}

}  // namespace zephrin::components::text
