#pragma once

// How every folder walk of the file search goes: hidden entries only when asked, the ignore files
// (".gitignore" and ".ignore" in the walked folders and the folders above them, the repository's
// ".git/info/exclude" and the user's global git excludes) whether or not the folder is in a
// repository, no ".git" at all, links reported but never descended, and an optional depth.
// Results come depth-first, a folder before its contents, each folder in the order the disk
// lists it, the start folder itself first (at depth 0).

#include <dirent.h>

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
#include <variant>
#include <vector>

namespace zephrin::ignore_rules {
class Scope;
}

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

// What the directory listing says an entry is, links not followed.
enum class FileType : std::uint8_t { Folder, File, Link, Other };

struct WalkItem {
    std::filesystem::path path;  // the start folder joined with the entry's relative path
    std::size_t depth = 0;       // 0 for the start folder itself
    FileType type = FileType::Other;
};

struct WalkError {
    std::filesystem::path path;
    std::error_code error;
    std::size_t depth = 0;  // of the folder that could not be read; 0 is the start folder
};

using WalkResult = std::variant<WalkItem, WalkError>;

// Whether a walk goes down the tree or reads only the start folder's own entries.
enum class WalkLevels : std::uint8_t { Tree, Single };

// A walk in progress: `next` reads on (blocking on the disk) and gives the next result, or none
// at the end. Holds open folders; dropping it ends the walk.
class Walker {
public:
    // `scope`: the rules already in force inside `start` (a walked folder's scope entered), so a
    // walk below a walked folder reads no ignore file above it again; none reads them.
    Walker(const WalkOptions& options, std::filesystem::path start,
           std::optional<std::size_t> depth,
           std::shared_ptr<const ignore_rules::Scope> scope = nullptr);
    ~Walker();
    Walker(Walker&&) noexcept;
    Walker& operator=(Walker&&) noexcept;

    std::optional<WalkResult> next();

private:
    struct Frame {
        DIR* dir = nullptr;
        std::filesystem::path folder;
        std::size_t depth = 0;
        std::shared_ptr<const ignore_rules::Scope> scope;
    };
    void open_folder(const std::filesystem::path& folder, std::size_t depth,
                     std::shared_ptr<const ignore_rules::Scope> scope);
    void close_all();

    WalkOptions options_;
    std::filesystem::path start_;
    std::shared_ptr<const ignore_rules::Scope> start_scope_;
    std::optional<std::size_t> depth_;
    bool started_ = false;
    std::vector<Frame> stack_;
    std::optional<WalkError> pending_error_;
};

// The walker for `start` with the rules above. `depth_offset` is taken off the options' max depth
// (for walks that start below the root); `Single` reads one level whatever the options say.
Walker configure_walk(const WalkOptions& options, const std::filesystem::path& start,
                      std::size_t depth_offset, WalkLevels levels,
                      std::shared_ptr<const ignore_rules::Scope> scope = nullptr);

// The walker's entry filter: false only for an entry named exactly ".git", which drops it and
// everything below it.
bool skip_git_entry(std::string_view name);

// An `IndexEntry` for a walk result, relative to `root`: none for errors, for the start folder
// itself, for links that lead nowhere or to something other than a file or folder, for pipes,
// sockets and devices, and for paths outside `root`.
std::optional<IndexEntry> entry_from_walk(const WalkResult& result,
                                          const std::filesystem::path& root);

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

// Walks `start` with `options`, giving each entry below it, as `entry_from_walk` makes it, to
// `visit`; `visit` returning false stops the walk. At most `limit` entries. Blocks on the disk.
WalkOutcome walk_folder(const std::filesystem::path& start, const WalkOptions& options,
                        const std::function<bool(IndexEntry)>& visit,
                        const CancelFlag& cancel = nullptr, std::size_t limit = SIZE_MAX);

}  // namespace zephrin::file_search
