#pragma once

// The model of the file search: what the user typed, the rows found for it and the highlighted
// row. Each query change starts one background search after an optional delay; only the answer
// to the newest search of the current text is shown. A typed "src/ma" searches the folder src for
// "ma"; without a folder part the workspace folder (and, with the setting search_all_workspaces,
// every workspace's folder) is searched. The whole trees are walked once in the background when
// the picker opens; until that walk is in, a name is looked for among the folders' own entries.
// The searching goes through the application's shared file index (file_search/index.h), so
// opening the picker again, or another picker over the same folders, reads what is already
// known and only the changes are walked again.
// Confirming a row, or a typed path that names a file, emits `Picked`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "file_search/ranking.h"

namespace zephrin::file_search::index {
class LiveSearch;
}
#include "gui/app/app.h"
#include "gui/executor/task.h"

namespace zephrin::path_search {

using Path = std::filesystem::path;

// What the picker lists and accepts: files to open, or folders to choose.
enum class PickKind : std::uint8_t { Files, Folders };

struct PathEntry {
    Path path;
    bool directory = false;
    friend bool operator==(const PathEntry&, const PathEntry&) = default;
};

// A typed query resolved against the folder it is relative to.
struct QueryTarget {
    // The folder to search.
    Path folder;
    // What follows the last "/".
    std::string name;
    bool has_folder_part = false;
};
// Leading blanks are dropped; ".", "..", "~", "/." and texts ending in "/." or "/.." are all
// folder; a leading "~" is `home` (none: "Home directory is unavailable"); a relative folder part
// is joined to `root`.
std::variant<QueryTarget, std::string> resolve_query_target(std::string_view query,
                                                            const Path& root,
                                                            const std::optional<Path>& home);

// The answer to a typed path confirmed with Enter: the file (or, for `Folders`, the folder) to
// take, nothing (take the highlighted row instead), or why it cannot be taken. Blocking: reads the
// disk.
std::variant<std::monostate, Path, std::string> confirm_typed_path(std::string_view query,
                                                                   const Path& root, bool matches,
                                                                   const std::optional<Path>& home,
                                                                   PickKind kind = PickKind::Files);

// Whether the path's final name, lower-cased, begins with `needle` (already lower case); false for
// an empty needle.
bool file_name_starts_with(const Path& path, std::string_view needle);

class PathPicker {
public:
    struct Picked {
        Path path;
    };
    enum class Status : std::uint8_t { Searching = 0, Complete = 1, SomeUnreadable = 2 };

    // A file search over `root` and, when the scope says so, `workspace_roots`; it starts at once.
    // A folder search (`Folders`) lists only folders, below `root` alone.
    PathPicker(Path root, std::vector<Path> workspace_roots, gui::Context<PathPicker>& cx,
               PickKind kind = PickKind::Files);
    PathPicker(PathPicker&&) noexcept = default;
    PathPicker& operator=(PathPicker&&) noexcept = default;
    ~PathPicker();

    // A new text searches again after `delay`; the same text does nothing.
    void set_query(std::string text, gui::Duration delay, gui::Context<PathPicker>& cx);
    // Highlights a row for the user (out of range clears the highlight); ignored while the rows
    // are for an older query.
    void select(std::optional<std::size_t> row, gui::Context<PathPicker>& cx);
    void confirm(gui::Context<PathPicker>& cx);
    // The search scope changed: the current query is searched again at once in the folders it
    // now covers, keeping the highlighted row.
    void scope_changed(gui::Context<PathPicker>& cx) { search(gui::Duration{0}, true, cx); }

    const std::string& query() const { return query_; }
    const std::vector<PathEntry>& results() const { return results_; }
    std::optional<std::size_t> selected() const { return selected_; }
    Status status() const { return status_; }
    bool show_searching() const { return show_searching_; }
    bool stale() const { return stale_; }
    const std::optional<std::string>& error() const { return error_; }
    // The lower-cased name the shown rows answer, for highlighting.
    const std::string& results_needle() const { return results_needle_; }
    const Path& root() const { return root_; }
    PickKind kind() const { return kind_; }
    // The folders the shown rows were searched in, the first being the one their labels are
    // relative to.
    const std::vector<Path>& results_roots() const { return results_roots_; }
    // The row's folder for display: below the searched folder it belongs to, prefixed with that
    // folder's name when it is not the first; none for a row directly in the first folder.
    std::optional<std::string> parent_label(std::size_t row) const;

private:
    void search(gui::Duration delay, bool keep, gui::Context<PathPicker>& cx);
    std::vector<Path> scope_roots(const gui::App& app) const;

    Path root_;
    std::vector<Path> workspace_roots_;
    PickKind kind_ = PickKind::Files;
    std::string query_;
    std::vector<PathEntry> results_;
    std::optional<std::size_t> selected_;
    std::string results_query_;
    std::string results_needle_;
    std::vector<Path> results_roots_;
    std::optional<std::string> error_;
    Status status_ = Status::Searching;
    bool show_searching_ = false;
    bool stale_ = false;
    bool user_selected_ = false;
    std::uint64_t generation_ = 0;
    // The running search of the shared file index; replacing it cancels the old one.
    std::shared_ptr<file_search::index::LiveSearch> live_search_;
    gui::Task<void> search_task_;
    gui::Task<void> searching_timer_;
    gui::Task<void> confirm_task_;
    // A typed path is being checked on the disk.
    bool confirming_ = false;
};

}  // namespace zephrin::path_search
