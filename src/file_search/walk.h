#pragma once

// How every folder walk of the file search goes: hidden entries only when asked, the ignore files
// (".gitignore" and ".ignore" in the walked folders and the folders above them, the repository's
// ".git/info/exclude" and the user's global git excludes) whether or not the folder is in a
// repository, no ".git" at all, links reported but never descended, and an optional depth. Entries
// come depth-first, a folder before its contents, each folder in the order the disk lists it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zephrin::file_search {

struct WalkOptions {
    // Levels below the start folder; none walks the whole tree.
    std::optional<std::size_t> max_depth;
    bool show_hidden = false;
    bool honour_ignore_files = true;
};

// One path under a root: its bytes relative to the root, 0 for the root's own children, and
// whether it is a folder (a link to a folder counts as one).
struct IndexEntry {
    std::string path;
    std::uint32_t depth = 0;
    bool directory = false;
    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// Set from another thread to stop a walk early.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct WalkOutcome {
    // The start folder itself could not be read: nothing was walked.
    std::optional<std::error_code> error;
    // Some folder below it could not be read.
    bool unreadable = false;
    // Stopped by the flag or by `limit` before the end.
    bool stopped = false;
};

// Walks `start` with `options`, giving each entry below it, as `entry_from_walk` would make it,
// to `visit`; `visit` returning false stops the walk. At most `limit` entries. Blocks on the disk.
WalkOutcome walk_folder(const std::filesystem::path& start, const WalkOptions& options,
                        const std::function<bool(IndexEntry)>& visit,
                        const CancelFlag& cancel = nullptr, std::size_t limit = SIZE_MAX);

// One gitignore-style rule set, exposed for its tests: patterns read from `text` apply to paths
// relative to `base`.
class IgnoreRules {
public:
    void add(const std::filesystem::path& base, std::string_view text);
    // Whether `path` (absolute, under the rules' bases) is ignored: the last matching rule decides,
    // a negated one keeps the path.
    bool ignored(const std::filesystem::path& path, bool directory) const;
    // True ignored, false kept by a negated rule, none when no rule speaks of the path.
    std::optional<bool> match(const std::filesystem::path& path, bool directory) const;
    bool empty() const { return rules_.empty(); }

private:
    struct Rule {
        std::filesystem::path base;
        std::vector<std::string> segments;
        bool negate = false;
        bool directory_only = false;
        // Matched against the whole relative path, not only the name.
        bool anchored = false;
    };
    std::vector<Rule> rules_;
};

}  // namespace zephrin::file_search
