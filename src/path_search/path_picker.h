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
#include <system_error>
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

// A folder as the user reads it: the home folder as "~" (below it "~/…"), "/private/tmp" as
// "/tmp"; invalid UTF-8 replaced.
std::string display_folder(const Path& folder, const std::optional<Path>& home);

// The folder "Create folder" would make for a typed `name` in `folder`: offered when nothing of
// that name exists and the nearest existing ancestor is a folder. Blocking: reads the disk.
std::optional<Path> folder_to_create(const Path& folder, std::string_view name);

// The recent folders that fit a folder query, newest first, at most 8: inside the typed folder
// (when a folder part was typed away from the start text), never the search root or the typed
// folder itself, with a name the typed name matches. `typed_folder` and `search_root` are
// canonical. Blocking only through `fs::canonical` of the caller.
std::vector<PathEntry> recent_folder_matches(const std::vector<Path>& recent, bool at_prefix,
                                             bool has_folder_part, const Path& typed_folder,
                                             const Path& search_root, std::string_view needle);

// In the folder picker, a "/~" (followed by "/" or the end) starts the path again from home: the
// text from that tilde on; none when the text has no such tilde.
std::optional<std::string> restart_at_home(std::string_view text);

// Why a folder to search cannot be listed, in the user's words: below a file, that file's name
// and " is a file, not a folder"; otherwise the words of the search failure.
std::string folder_error_text(const Path& folder, const std::error_code& error);

// What the search job finds on the disk before it asks the index: the workspace folders as they
// really are (those that are gone left out, and named), and a typed path that names a file.
struct SearchPreparation {
    std::vector<Path> other_roots;
    std::vector<std::string> missing;
    std::optional<Path> typed_file;
};
// Blocking. `typed` is the typed path joined to its folder, none when no name was typed.
SearchPreparation prepare_search(const Path& root, const std::vector<Path>& others,
                                 const std::optional<Path>& typed);

enum class PickerStatus : std::uint8_t { Searching = 0, Complete = 1, SomeUnreadable = 2 };

// Which row a batch of results leaves highlighted.
struct SelectionInputs {
    // The highlighted row was chosen by the user.
    bool user_selected = false;
    // The row highlighted before the batch, when the rows were for the same query.
    std::optional<PathEntry> previous;
    // The search re-runs the same query (the scope changed, recent folders came in).
    bool keep = false;
    // No batch of this query had been shown yet.
    bool was_stale = false;
    PickerStatus status = PickerStatus::Searching;
    // The user's row as the search saw it when it last asked the index.
    std::optional<Path> kept_selection;
    PickKind kind = PickKind::Files;
    bool has_folder_part = false;
    std::string needle;
    // The folder the rows are listed from.
    Path listed;
};
struct SelectionChoice {
    std::optional<std::size_t> selected;
    // The user's row is gone: the search stops keeping it.
    bool forget_user_row = false;
};
// The user's row stays highlighted, at the end of `entries` when a running search no longer
// lists it (dropped once the finished search that kept it no longer does); a highlighted row of
// the same query stays where it went; a new query highlights its first row, or in the folder
// picker the child folder named exactly, or after a typed folder the row named (or begun) by the
// typed name.
SelectionChoice choose_selection(const SelectionInputs& in, std::vector<PathEntry>& entries);

class PathPicker {
public:
    struct Picked {
        Path path;
    };
    // One complete set of rows from the search job.
    struct Batch;
    using Status = PickerStatus;

    // A file search over `root` and, when the scope says so, `workspace_roots`; it starts at once.
    // A folder search (`Folders`) lists only folders, below `root` alone; its query starts as the
    // root's display form followed by "/", listing the root itself and the folders in it.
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

    const std::string& query() const { return query_; }
    const std::vector<PathEntry>& results() const { return results_; }
    std::optional<std::size_t> selected() const { return selected_; }
    Status status() const { return status_; }
    bool show_searching() const { return show_searching_; }
    bool stale() const { return stale_; }
    const std::optional<std::string>& error() const { return error_; }
    // The workspace folders the shown rows could not search, one line each.
    const std::vector<std::string>& missing_roots() const { return missing_roots_; }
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
    // Folder search: the text the query starts with (the root's display form and "/").
    const std::optional<std::string>& prefix() const { return prefix_; }
    // Folder search: a typed folder that does not exist yet and could be made.
    const std::optional<Path>& create_candidate() const { return create_candidate_; }
    // Row 0 is the typed folder itself (a query naming a folder and no name in it).
    bool typed_folder_row() const { return typed_folder_row_; }
    // How many recent folders head the rows, after the typed folder's.
    std::size_t recent_count() const { return recent_count_; }
    // The folder the shown rows are listed from, for display ("~", "~/src", "/tmp").
    std::string directory_label() const;
    // What Tab puts into the query for a row: its display path, with "/" after a folder; none
    // while the rows are for an older query or past the end.
    std::optional<std::string> completion(std::size_t row) const;
    // Makes the folder to create with every missing parent and picks it; a failure is shown as
    // the error line.
    void create_folder(gui::Context<PathPicker>& cx);
    // Whether a confirmation would take something: a typed query, or a highlighted row.
    bool can_accept() const;
    // The scope of the file search changed: the indexes of the folders the rows came from are
    // refreshed, and the query is searched again at once in the folders the scope now covers,
    // keeping the error line and the highlighted row.
    void scope_toggled(gui::Context<PathPicker>& cx);

private:
    // What one search was started for: its batches are shown only while it is the newest search
    // of the current text.
    struct Job {
        std::uint64_t generation = 0;
        std::string query;
        std::string needle;
        bool has_folder_part = false;
        bool keep = false;
    };
    void search(gui::Duration delay, bool keep, gui::Context<PathPicker>& cx);
    bool current(const Job& job) const;
    void apply_batch(Batch& batch, const Job& job, gui::Context<PathPicker>& cx);
    // The workspace folders the scope adds to `root_`.
    std::vector<Path> other_scope_roots(const gui::App& app) const;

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
    // The error line is a search's answer, which the next batch of the same query replaces.
    bool error_from_search_ = false;
    std::vector<std::string> missing_roots_;
    std::optional<std::string> prefix_;
    std::optional<Path> create_candidate_;
    bool typed_folder_row_ = false;
    // Folder search: the recent folders, asked for once (absent until then, empty until the
    // answer), and how many of them head the rows (after the typed folder's).
    std::optional<std::vector<Path>> recent_folders_;
    std::size_t recent_count_ = 0;
    gui::Task<void> recent_task_;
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
