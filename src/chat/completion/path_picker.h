#pragma once

// The file search behind "@" mentions: each query searches the application's shared file index
// (the same one the file search uses) on the background executor, so a project of 100,000 files
// is walked once for every picker and never stalls typing. A query "src/ma" searches the folder
// "src" for "ma"; a query ending in "/" lists that folder's entries. Results are at most
// `kMaxRows`, best first.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/app/app.h"
#include "gui/executor/task.h"

namespace zephrin::file_search::index {
class LiveSearch;
}

namespace zephrin::chat::completion {

struct PathRow {
    std::filesystem::path path;  // absolute
    bool folder = false;
    friend bool operator==(const PathRow&, const PathRow&) = default;
};

// What a walk of a folder found: paths relative to it with "/" separators, folders without a
// trailing "/".
struct PathIndex {
    std::vector<std::string> paths;
    std::vector<bool> folders;
    bool unreadable = false;  // some folder could not be read
};

inline constexpr std::size_t kMaxRows = 100;
inline constexpr std::size_t kMaxIndexed = 500'000;

// Walks `root` (not following links; ".git" folders skipped). Blocks on the file system.
PathIndex walk_folder(const std::filesystem::path& root, std::size_t limit = kMaxIndexed);

// A typed path split into its parent part (through the last "/"; ".", "..", "./", "~" and paths
// ending in "/." or "/.." are wholly parent) and its final name.
std::pair<std::string, std::string> split_display_path(std::string_view typed);

// The indices of the index's entries matching `query`, best first, at most `limit`: under the
// query's parent part, entries whose rest matches its name fuzzily (equal scores: shorter, then
// by name); with an empty name, the parent's own entries by name.
std::vector<std::size_t> search_paths(const PathIndex& index, std::string_view query,
                                      std::size_t limit = kMaxRows);

class PathPicker {
public:
    PathPicker(std::filesystem::path root, gui::Context<PathPicker>& cx);
    PathPicker(PathPicker&&) noexcept = default;
    PathPicker& operator=(PathPicker&&) noexcept = default;
    ~PathPicker();

    // Restarts the search for a new query after `delay`; an unchanged query does nothing.
    void set_query(std::string query, gui::Duration delay, gui::Context<PathPicker>& cx);
    void select(std::size_t row, gui::Context<PathPicker>& cx);

    const std::vector<PathRow>& rows() const { return rows_; }
    std::optional<std::size_t> selected() const { return selected_; }
    const std::string& query() const { return query_; }
    // The folder the rows are relative to: the chat's folder joined with the query's parent part.
    std::filesystem::path root() const;
    const std::optional<std::string>& error() const { return error_; }
    bool searching() const { return searching_; }
    bool unreadable() const { return unreadable_; }
    // The rows are for an older query; a newer search is on its way.
    bool pending() const { return pending_; }
    bool first_row_special() const { return false; }

private:
    void start_search(gui::Duration delay, gui::Context<PathPicker>& cx);

    std::filesystem::path base_;
    std::string query_;
    std::vector<PathRow> rows_;
    std::optional<std::size_t> selected_;
    std::optional<std::string> error_;
    bool searching_ = false;
    bool unreadable_ = false;
    bool pending_ = true;
    // The search of the application's shared file index; replacing it cancels the old one.
    std::shared_ptr<file_search::index::LiveSearch> live_;
    std::optional<gui::Task<void>> search_;
};

}  // namespace zephrin::chat::completion
