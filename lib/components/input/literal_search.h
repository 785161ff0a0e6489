#pragma once

// Literal search over ropes: a compiled single-literal matcher (optionally ignoring ASCII case)
// and a chunk searcher that reads the rope's chunks in place, carrying the last length-1 bytes
// across chunk ends so matches straddling chunks are found. Matches are non-overlapping and in
// text order; one call keeps at most a window of 10,000.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "components/input/rope.h"
#include "components/input/text_range.h"

namespace zephrin::components {

inline constexpr size_t kMatchWindowLimit = 10000;

struct LiteralMatcher {
    std::string needle;  // folded to lower case when case_insensitive
    bool case_insensitive{false};
};

struct MatchWindow {
    struct From {
        size_t start{0};
        size_t first_index{0};
    };
    struct Before {
        size_t end{0};
    };
    struct Around {
        size_t position{0};
    };
    std::variant<From, Before, Around> kind;
};

struct FoundMatches {
    std::vector<ByteRange> matches;
    size_t first_index{0};
    bool truncated{false};
};

struct LiteralSearch {
    Rope text;
    std::optional<size_t> current;
    std::optional<size_t> anchor;
    std::shared_ptr<const LiteralMatcher> matcher;
    std::shared_ptr<const std::vector<ByteRange>> matches =
        std::make_shared<const std::vector<ByteRange>>();
    size_t first_index{0};
    bool truncated{false};

    // Installs `ranges` and makes the first match at or after `anchor` current (else the first).
    void set_matches(std::vector<ByteRange> ranges, size_t anchor);
};

// Compiles `query` into the search (none for an empty query); clears its anchor.
void literal_search_matcher(LiteralSearch& search, std::string_view query, bool case_insensitive);

// The matches of `matcher` in the window's part of `text`. Safe on any thread; `cancel` ends it
// early with what was found so far.
FoundMatches rope_find_all(const Rope& text, const std::shared_ptr<const LiteralMatcher>& matcher,
                           const MatchWindow& window, const std::atomic<bool>& cancel);

// Calls `on_match(range)` for each match in start..end, in order; it returns false to stop.
// Returns false when cancelled.
bool scan_literal(const Rope& text, size_t start, size_t end, const LiteralMatcher& matcher,
                  const std::atomic<bool>& cancel, const std::function<bool(ByteRange)>& on_match);

}  // namespace zephrin::components
