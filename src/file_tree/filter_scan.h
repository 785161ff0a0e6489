#pragma once

// The filter scan of a tree: a walk of the root on the file-search workers with the search's walk
// rules (one folder level per job, ignore files, hidden entries only when shown, no ".git"), every
// name scored against the query with the shared fuzzy scorer on the workers, ZIP files searched
// inside by the scan's own thread, the best 256 matches kept, and the small tree of matches and
// the folders leading to them built from them (at most 4096 folders). Cancellation is
// cooperative: the workers check the token between entries.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "file_tree/folder_source.h"
#include "file_tree/tree_state.h"

namespace zephrin::file_tree {

inline constexpr size_t kMaxFilterMatches = 256;
inline constexpr size_t kMaxFilterFolders = 4096;

// The held matches: best first by score (higher), then depth (smaller), then path.
struct FilterMatches {
    struct Key {
        uint16_t score;
        uint64_t depth;
        Path path;
        bool operator<(const Key& o) const {
            if (score != o.score)
                return score > o.score;
            if (depth != o.depth)
                return depth < o.depth;
            return path < o.path;
        }
    };
    std::map<Key, FolderEntry> matches;
    bool limited{false};

    void insert(uint16_t score, uint64_t depth, FolderEntry entry);
};

// The filtered view of the held matches under `root`: each folder from the root down to each
// match's parent with the entries shown under it; the folders leading to strong matches (a score
// at least `strong`) open.
FilterResult build_filter_result(const Path& root, const FilterMatches& matches, uint16_t strong);

struct FilterScanInput {
    std::string query;
    SharedSource source;
    Dotfiles dotfiles{Dotfiles::Shown};
    bool folders_only{false};
    std::shared_ptr<std::atomic<bool>> cancelled;
    // Where the scan reads the time that paces its partial results; the steady clock when empty
    // (a test steps its own).
    std::function<std::chrono::steady_clock::time_point()> now{};
};

// Runs the scan (blocking); `progress` gets intermediate results at most every 100 ms. An
// unreadable root is the error.
Result<FilterResult> run_filter_scan(const FilterScanInput& input,
                                     const std::function<void(FilterResult)>& progress);

}  // namespace zephrin::file_tree
