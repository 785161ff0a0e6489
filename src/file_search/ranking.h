#pragma once

// Ranking the paths of one or more roots against a typed name: each entry's file name is scored
// with the fuzzy scorer, and matches are ordered by score, then shallower first, then the earlier
// root, then the lower-cased name, then the path, files before folders. A path reached through
// two roots is listed once, at its better place.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_search/walk.h"

namespace zephrin::file_search {

// The entries found under one root.
struct RootEntries {
    std::filesystem::path root;
    std::vector<IndexEntry> entries;
    // Some folder could not be read.
    bool unreadable = false;
};

enum class EntryKinds : std::uint8_t { Files, Folders, Both };

struct RankedPath {
    std::filesystem::path path;
    bool directory = false;
    friend bool operator==(const RankedPath&, const RankedPath&) = default;
};

// The best matches of `query` among the roots' entries, at most `limit`. `recursive` considers
// every entry; otherwise only the roots' own children are. An empty query matches every entry
// equally. Stops early, returning nothing, once `cancel` is set.
std::vector<RankedPath> rank_paths(const std::vector<const RootEntries*>& roots,
                                   std::string_view query, bool recursive, EntryKinds kinds,
                                   std::size_t limit, const CancelFlag& cancel = nullptr);

// The text in Unicode lower case; invalid UTF-8 becomes U+FFFD.
std::string lower_text(std::string_view text);

}  // namespace zephrin::file_search
