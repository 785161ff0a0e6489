/*
 * Turns the text typed in a file or folder picker into rows, a highlighted row and, once accepted,
 * a Picked event. Each new query or refresh goes through search(), which raises the generation,
 * resolves the text to a folder and a name, and spawns a task that follows a live index search.
 * Index pages become whole batches that travel through a channel to apply_batch(), which replaces
 * the rows while choose_selection() decides what stays highlighted. The stale flag marks rows that
 * still answer an earlier query, and selecting, completing and creating refuse to act on them. The
 * free functions hold the path rules and take what they need as arguments, so the slow disk checks
 * can run in the background without touching the picker.
 */
#include "path_search/path_picker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "common/visible_name.h"
#include "diagnostics/report.h"
#include "document/file_errors.h"
#include "file_search/app_index.h"
#include "file_search/fuzzy.h"
#include "file_search/live_search.h"
#include "gui/executor/channel.h"
#include "gui/executor/executor.h"
#include "recent_directories/recent_directories.h"
#include "settings/settings_global.h"

namespace zephrin::path_search {

namespace fs = std::filesystem;
using file_search::EntryKinds;

namespace {

// A search that ends within this time never shows the searching indicator, so quick answers do not
// make it flicker.
constexpr auto kSearchingAfter = std::chrono::milliseconds(300);

// Read from the environment at each call, so a changed HOME counts from the next search on. Unset
// and empty both mean that there is no home.
std::optional<Path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::nullopt;
    return Path(home);
}

// A path without a usable last name comes back whole: "/" stays "/", and "src/" stays "src/"
// because its filename is empty.
std::string final_name_text(const Path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return path.string();
    return name;
}

// Why a folder cannot be searched, or a typed file opened, in the words the user reads.
std::string disk_error(std::string_view verb, const Path& path, int error) {
    // A line break or an override in the name would break or reorder the one-line message.
    const std::string name = common::visible_name(final_name_text(path));
    // ENOTDIR means that a part further up is a file, so nothing can exist at the path: to the
    // user it is simply not found.
    if (error == ENOENT || error == ENOTDIR)
        return name + " not found";
    if (error == EACCES || error == EPERM)
        return "Can\u2019t " + std::string(verb) + " " + name + ": no access";
    return "Can\u2019t " + std::string(verb) + " " + name + ": " + std::strerror(error);
}

// Compares part by part, not as text, so "/home/annex" is not inside "/home/ann". A folder counts
// as inside itself; callers that want only what lies below it test for equality as well. Links are
// not resolved.
bool inside(const Path& path, const Path& folder) {
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty())
            continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi)
            return false;
    }
    return true;
}

// The kind counts as well as the path: a folder and a file at the same path are different rows.
bool same_entry(const PathEntry& a, const PathEntry& b) {
    return a.directory == b.directory && a.path.lexically_normal() == b.path.lexically_normal();
}

// Upper limit of recent folders in one batch. They stand ahead of the index's rows, so this bounds
// how far those are pushed down.
constexpr std::size_t kRecentRows = 8;

// The typed folder as a row: without the trailing separator a typed "src/" leaves.
Path folder_row_path(const Path& folder) {
    // Normalizing keeps a trailing separator: "/w/src/" has an empty filename and the parent
    // "/w/src", which is the same folder. The root is left as it is.
    Path p = folder.lexically_normal();
    if (p.filename().empty() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    return p;
}

// The casts matter: isspace is undefined for negative values, which the bytes of non-ASCII text
// can be where char is signed.
std::string trim_blank(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}
}  // namespace

// One complete set of rows from the search job; it replaces the rows shown before.
struct PathPicker::Batch {
    // In display order: the typed folder or file first, then the recent folders, then what the
    // index found.
    std::vector<PathEntry> entries;
    // The folder searched comes first, then the other workspaces; parent_label() and
    // choose_selection() rely on that order.
    std::vector<Path> roots;
    PathPicker::Status status = PathPicker::Status::Complete;
    std::optional<Path> create_candidate;
    bool typed_folder_row = false;
    // How many rows right after the typed folder's row are recent folders. parent_label() finds
    // them by position alone, so the order set in put_head_rows() must hold.
    std::size_t recent_count = 0;
    // The preferred path the index had in mind for this result. choose_selection() compares it
    // with the user's row to tell "gone" from "not found yet".
    std::optional<Path> kept_selection;
    // One message for each other workspace folder that could not be resolved.
    std::vector<std::string> missing;
};

namespace {

using Batch = PathPicker::Batch;
using JobResult = std::variant<Batch, std::string>;

// The batch a query result becomes: files that went from the disk meanwhile are left out.
Batch batch_of(const file_search::index::QueryResult& result, std::vector<Path> roots) {
    // Folders are passed on unchecked; files are looked up with lstat, which does not follow
    // links, so a link whose target is missing still counts as present.
    Batch batch;
    batch.roots = std::move(roots);
    batch.kept_selection = result.kept_selection;
    for (const auto& [path, directory] : result.paths) {
        struct stat st {};
        if (!directory && ::lstat(path.c_str(), &st) != 0)
            continue;
        batch.entries.push_back({path, directory});
    }
    // An incomplete result keeps the picker searching, as more pages may follow; unreadable
    // folders end the search but are told apart from a clean finish.
    switch (result.status) {
        case file_search::IndexStatus::Incomplete:
            batch.status = PathPicker::Status::Searching;
            break;
        case file_search::IndexStatus::Complete:
            batch.status = PathPicker::Status::Complete;
            break;
        case file_search::IndexStatus::CompleteWithErrors:
            batch.status = PathPicker::Status::SomeUnreadable;
            break;
    }
    return batch;
}

std::string failure_text(const file_search::index::SearchFailure& failure) {
    return file_search::index::search_failure_text(failure);
}

file_search::index::SearchIndex search_index(gui::App& app) {
    return file_search::index::app_search_index(app);
}

}  // namespace

// Shortens a folder for display and for the query text: "/home/ann/src" reads "~/src" when home is
// "/home/ann", and "/private/tmp/x" reads "/tmp/x". Other paths are shown whole, without trailing
// separators.
std::string display_folder(const Path& folder, const std::optional<Path>& home) {
    const Path f = folder.lexically_normal();
    // Nothing for a folder outside the base, an empty string for the base itself; the two must
    // stay apart, since the base alone reads as "~" and not as a full path.
    auto below = [&](const Path& base) -> std::optional<std::string> {
        if (base.empty() || !inside(f, base))
            return std::nullopt;
        const Path rest = f.lexically_relative(base.lexically_normal());
        return rest.empty() || rest == "." ? std::string() : rest.generic_string();
    };
    std::optional<std::string> rest;
    std::string head;
    // The assignments inside the conditions leave the relative part in rest. Home is tried first,
    // so it wins where both bases fit.
    if (home && (rest = below(*home)))
        head = "~";
    else if ((rest = below("/private/tmp")))
        head = "/tmp";
    if (!rest) {
        std::string text = f.generic_string();
        // "/a/b/" reads as "/a/b"; the root stays "/".
        while (text.size() > 1 && text.ends_with('/'))
            text.pop_back();
        return diagnostics::utf8_lossy(text);
    }
    return diagnostics::utf8_lossy(rest->empty() ? head : head + "/" + *rest);
}

// Answers only when nothing has the name yet and the nearest existing part above it is a folder.
// With "/w" on disk and "/w/a" missing, "/w/a/b" and the name "c" give "/w/a/b/c", to be made with
// its parents.
std::optional<Path> folder_to_create(const Path& folder, std::string_view name) {
    if (name == "." || name == "..")
        return std::nullopt;
    // No name typed: the typed folder itself ("new/").
    const Path path = folder_row_path(name.empty() ? folder : folder / std::string(name));
    // The root can't be made, and an empty path names nothing.
    if (path.empty() || path == path.root_path())
        return std::nullopt;
    struct stat st {};
    // Only a plain "does not exist" lets the offer stand. Since lstat sees the link itself, a link
    // to a missing target still occupies the name; a refused or otherwise failed lookup leaves the
    // question open, so nothing is offered.
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT)
        return std::nullopt;
    // The nearest part of the path that exists must be a folder for the rest to be made in it.
    for (Path up = path.parent_path(); !up.empty(); up = up.parent_path()) {
        // Here links are followed: a link to a folder is as good a place to make the rest in as
        // the folder itself.
        if (::stat(up.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) ? std::optional<Path>(path) : std::nullopt;
        // The root is its own parent, so without this stop the loop would never end there.
        if (errno != ENOENT || up == up.root_path())
            return std::nullopt;
    }
    // Reached by a relative path that runs out of parents before one that exists is found.
    return std::nullopt;
}

// Picks recent folders in the order given. With the query untouched, or with no folder part typed,
// they may lie anywhere except at the search root; once a folder is typed, only those below it
// remain. Comparison is by text, so callers resolve links first, and the needle must already be
// lower case.
std::vector<PathEntry> recent_folder_matches(const std::vector<Path>& recent, bool at_prefix,
                                             bool has_folder_part, const Path& typed_folder,
                                             const Path& search_root, std::string_view needle) {
    std::vector<PathEntry> out;
    const file_search::FuzzyAtom atom = file_search::query_atom(needle);
    const Path typed = folder_row_path(typed_folder);
    const Path searched = folder_row_path(search_root);
    for (const Path& folder : recent) {
        if (out.size() >= kRecentRows)
            break;
        const Path p = folder_row_path(folder);
        const std::string last = p.filename().string();
        // A path without a real last name, such as the root, gets an empty name to match the
        // needle against.
        const std::string name = last.empty() || last == "." || last == ".."
                                     ? std::string()
                                     : file_search::lower_text(diagnostics::utf8_lossy(last));
        // inside() also accepts the folder itself, hence the extra comparison: with "/w" typed,
        // "/w/app" passes while "/w" and "/other/apple" do not.
        if (!at_prefix && has_folder_part) {
            if (!inside(p, typed) || p == typed || p == searched)
                continue;
        } else if (p == searched) {
            continue;
        }
        // Without a needle no scoring is done and the folders pass on their place alone.
        if (!needle.empty() && !file_search::fuzzy_atom_score(atom, name).matched)
            continue;
        out.push_back({p, true});
    }
    return out;
}

namespace {

// The folder picker's rows: the typed folder, then the recent folders that fit, then the index's
// rows without those already listed.
void put_head_rows(Batch& batch, const std::optional<Path>& typed_folder,
                   const std::vector<Path>& recent, bool at_prefix, bool has_folder_part,
                   const Path& folder, const Path& root, std::string_view needle) {
    // Rewrites the batch's entries and sets typed_folder_row and recent_count to match. The three
    // belong together: parent_label() and completion() read the positions from them.
    std::vector<PathEntry> head;
    if (typed_folder) {
        head.push_back(PathEntry{*typed_folder, true});
        batch.typed_folder_row = true;
    }
    if (!recent.empty()) {
        std::error_code ec;
        // The matching below compares paths as text, so links are resolved first. A folder that
        // can't be resolved, for instance because it does not exist, is compared as it was typed.
        Path typed = fs::canonical(folder, ec);
        if (ec)
            typed = folder;
        // A successful call clears the error code, so a failure of the first lookup does not carry
        // over to this one.
        Path searched = fs::canonical(root, ec);
        if (ec)
            searched = root;
        auto matches =
            recent_folder_matches(recent, at_prefix, has_folder_part, typed, searched, needle);
        batch.recent_count = matches.size();
        head.insert(head.end(), matches.begin(), matches.end());
    }
    // Nothing to put in front: the index's rows stay as they came.
    if (head.empty())
        return;
    // The list grows while it is being compared against, so an index row is dropped when it
    // repeats a head row and also when it repeats an earlier index row.
    for (PathEntry& e : batch.entries) {
        bool listed = false;
        for (const PathEntry& h : head)
            listed = listed || folder_row_path(h.path) == folder_row_path(e.path);
        if (!listed)
            head.push_back(std::move(e));
    }
    batch.entries = std::move(head);
}

}  // namespace

// Scans from the right, so the last "~" that is a whole path part wins: "a/~/b/~" gives "~", while
// "a/~b" gives nothing and the text can stay as typed.
std::optional<std::string> restart_at_home(std::string_view text) {
    // A match at position 0 ends the scan. Subtracting 1 there would wrap round to npos, and rfind
    // would start again from the end.
    for (std::size_t at = text.rfind("/~"); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : text.rfind("/~", at - 1)) {
        // In "a/~b/~/c" the last "/~" is at 4, so after is 6 and a "/" stands there: the result is
        // the text from 5 on, "~/c".
        const std::size_t after = at + 2;
        if (after == text.size() || text[after] == '/')
            return std::string(text.substr(at + 1));
    }
    return std::nullopt;
}

// For a path that runs through a file, the message names that file and not the last part typed:
// "/w/notes.txt/sub" gives "notes.txt is a file, not a folder". Other errors take the index's own
// wording.
std::string folder_error_text(const Path& folder, const std::error_code& error) {
    if (error == std::errc::not_a_directory) {
        // The part of the path that is a file, where the folders should go on.
        Path file = folder_row_path(folder);
        for (Path up = file; !up.empty(); up = up.parent_path()) {
            struct stat st {};
            // Anything below a file fails this lookup, so the walk from the full path upward first
            // succeeds at the file itself. If no file is found, the last name of the path is used.
            if (::stat(up.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                file = up;
                break;
            }
            if (up == up.root_path())
                break;
        }
        return common::visible_name(diagnostics::utf8_lossy(final_name_text(file))) +
               " is a file, not a folder";
    }
    return failure_text(
        file_search::index::SearchFailure{folder_row_path(folder), error, std::nullopt});
}

// Makes blocking disk calls, so search() runs it in the background. It resolves the other
// workspaces, drops repeated ones and checks whether the typed name is a file.
SearchPreparation prepare_search(const Path& root, const std::vector<Path>& others,
                                 const std::optional<Path>& typed) {
    SearchPreparation out;
    std::error_code ec;
    std::vector<Path> known;
    // The main root is listed first so that a workspace leading to the same folder is not searched
    // twice. If it can't be resolved, nothing is reported here; the caller searches it all the
    // same.
    if (Path canonical = fs::canonical(root, ec); !ec)
        known.push_back(std::move(canonical));
    for (const Path& other : others) {
        Path canonical = fs::canonical(other, ec);
        // A workspace that went missing costs a message, not the whole search.
        if (ec) {
            out.missing.push_back(disk_error("search", folder_row_path(other), ec.value()));
            continue;
        }
        // Compared after resolving links, which catches two workspace paths that lead to one
        // folder.
        if (std::find(known.begin(), known.end(), canonical) != known.end())
            continue;
        known.push_back(canonical);
        out.other_roots.push_back(std::move(canonical));
    }
    struct stat st {};
    // Follows links but takes regular files only, and keeps the path as it was typed instead of
    // the resolved one.
    if (typed && ::stat(typed->c_str(), &st) == 0 && S_ISREG(st.st_mode))
        out.typed_file = *typed;
    return out;
}

// Decides in three steps: a row the user chose is held on to, a refresh of the same query keeps
// its highlight, and a new query picks by name. It may append to entries, so the caller must store
// them after this call.
SelectionChoice choose_selection(const SelectionInputs& in, std::vector<PathEntry>& entries) {
    auto found = [&](const PathEntry& wanted) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (same_entry(entries[i], wanted))
                return i;
        return std::nullopt;
    };
    const auto first_row = [&]() -> std::optional<std::size_t> {
        return entries.empty() ? std::nullopt : std::optional<std::size_t>(0);
    };
    SelectionChoice out;
    // Without a previous row there is nothing to hold on to, so the index is told to forget the
    // preference and no row is highlighted.
    if (in.user_selected) {
        if (!in.previous) {
            out.forget_user_row = true;
            return out;
        }
        // A finished search that knew the user's row and still does not list it: it is gone.
        if (in.status == PickerStatus::Complete && in.kept_selection &&
            in.kept_selection->lexically_normal() == in.previous->path.lexically_normal()) {
            out.selected = found(*in.previous);
            out.forget_user_row = !out.selected;
            return out;
        }
        // A search that is unfinished, or did not know of the user's row, may just not have listed
        // it yet. The row is then appended at the end, so that the highlight does not jump away
        // from it while pages come in.
        out.selected = found(*in.previous);
        if (!out.selected) {
            entries.push_back(*in.previous);
            out.selected = entries.size() - 1;
        }
        return out;
    }
    // Same query, newer rows: the highlight is found again by path and kind, as its index may have
    // shifted, and falls back to the first row. If the rows were still stale, this is skipped and
    // the query counts as new.
    if ((in.previous || in.keep) && !in.was_stale) {
        if (in.previous)
            if (auto at = found(*in.previous))
                return {at, false};
        out.selected = first_row();
        return out;
    }
    // A new query.
    const std::string& needle = in.needle;
    if (!in.has_folder_part || needle.empty()) {
        // A folder picker with no name typed takes the first row, which is the typed folder itself
        // when it is listed.
        if (in.kind == PickKind::Folders) {
            // The child folder named exactly, else the first row.
            const Path listed = folder_row_path(in.listed);
            for (std::size_t i = 0; i < entries.size() && !needle.empty(); ++i)
                if (folder_row_path(entries[i].path.parent_path()) == listed &&
                    file_search::lower_text(final_name_text(entries[i].path)) == needle)
                    return {i, false};
            out.selected = first_row();
            return out;
        }
        // In the file picker "src/" lists files but highlights none, because no name has been
        // typed to choose among them.
        if (!in.has_folder_part)
            out.selected = first_row();
        return out;
    }
    // An exact name beats a mere beginning wherever it stands: for "main", a row "main" wins over
    // an earlier "main.cpp". Rows that match in neither way are shown, but none is highlighted.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (file_search::lower_text(final_name_text(entries[i].path)) == needle)
            return {i, false};
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (file_name_starts_with(entries[i].path, needle))
            return {i, false};
    return out;
}

// Splits the query into the folder to search and the name to look for, without touching the disk.
// The one failure is a "~" with no home, answered with the message to show.
std::variant<QueryTarget, std::string> resolve_query_target(std::string_view query,
                                                            const Path& root,
                                                            const std::optional<Path>& home) {
    // Only leading blanks go; blanks at the end may belong to a name that is being typed.
    while (!query.empty() && (query.front() == ' ' || query.front() == '\t'))
        query.remove_prefix(1);
    std::string folder_part;
    std::string name;
    // These forms name a folder although no "/" follows them. Without this case "src/.." would be
    // searched for an entry called "..".
    if (query == "." || query == ".." || query == "~" || query == "/." || query.ends_with("/.") ||
        query.ends_with("/..")) {
        folder_part = std::string(query);
    } else if (const std::size_t slash = query.rfind('/'); slash != std::string_view::npos) {
        // Splits after the last "/": "src/ma" gives the folder part "src/" and the name "ma", and
        // "src/" leaves the name empty.
        folder_part = std::string(query.substr(0, slash + 1));
        name = std::string(query.substr(slash + 1));
    } else {
        name = std::string(query);
    }
    // A bare name keeps the root as its folder. The false flag is what lets search() add the other
    // workspaces.
    QueryTarget target{root, std::move(name), !folder_part.empty()};
    if (folder_part.empty())
        return target;
    if (folder_part == "~" || folder_part.starts_with("~/")) {
        if (!home)
            return std::string("Home directory is unavailable");
        // Both "~" and "~/" leave nothing after the tilde and mean home itself; "~/src/" leaves
        // "src/".
        const std::string rest = folder_part.size() > 2 ? folder_part.substr(2) : std::string();
        target.folder = rest.empty() ? *home : *home / rest;
        return target;
    }
    // Joining with an absolute path replaces the left side, so "/etc/" is searched as typed and
    // "src/" below the root.
    target.folder = root / folder_part;
    return target;
}

// Checks on disk what Enter should take. A path is picked, a string is shown as the error, and the
// empty answer leaves the choice to the highlighted row. Its disk calls can block, so confirm()
// runs it in the background.
std::variant<std::monostate, Path, std::string> confirm_typed_path(std::string_view query,
                                                                   const Path& root, bool matches,
                                                                   const std::optional<Path>& home,
                                                                   PickKind kind) {
    auto resolved = resolve_query_target(query, root, home);
    if (auto* text = std::get_if<std::string>(&resolved))
        return *text;
    const QueryTarget& target = std::get<QueryTarget>(resolved);
    const Path path = target.name.empty() ? target.folder : target.folder / target.name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        // A missing path is not an error while a row can answer for it: "src/ma" with "main.cpp"
        // highlighted falls back to that row. With no row beginning that way, "src/zz" says "zz
        // not found". A bare name that does not exist leaves the choice to the row in either case.
        if (error != ENOENT || (target.has_folder_part && !matches))
            return disk_error("open", path, error);
        return std::monostate{};
    }
    const bool wanted = kind == PickKind::Folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    // When the typed text is also the beginning of the highlighted row, something of the wrong
    // kind gives way to it: in the file picker a folder "src" does not stop Enter from taking
    // "src.cpp".
    if (matches && !wanted)
        return std::monostate{};
    if (!wanted) {
        if (kind == PickKind::Folders)
            return std::string("Choose a directory, not a file");
        // A pipe, socket or device is no directory either: it gets the reason the file tree
        // gives for it.
        return std::string(S_ISDIR(st.st_mode) ? "Choose a file, not a directory"
                                               : "Not a regular file");
    }
    std::error_code ec;
    Path canonical = fs::canonical(path, ec);
    if (ec)
        return disk_error("open", path, ec.value());
    return canonical;
}

// The needle must already be lower case; only the file name is lowered here. An empty needle
// matches nothing, so that no row counts as typed when no name is.
bool file_name_starts_with(const Path& path, std::string_view needle) {
    if (needle.empty())
        return false;
    return file_search::lower_text(final_name_text(path)).starts_with(needle);
}

// A folder picker starts with its folder as the query. The same text is kept as prefix_, which
// later tells an untouched query from an edited one. The first search starts at once, without a
// typing delay.
PathPicker::PathPicker(Path root, std::vector<Path> workspace_roots, gui::Context<PathPicker>& cx,
                       PickKind kind)
    : root_(std::move(root)), workspace_roots_(std::move(workspace_roots)), kind_(kind) {
    if (kind_ == PickKind::Folders) {
        std::string text = display_folder(root_, home_folder());
        // Removing the separators before adding one keeps the root at "/" instead of "//".
        while (text.ends_with('/'))
            text.pop_back();
        prefix_ = text + "/";
        query_ = *prefix_;
        results_query_ = *prefix_;
    }
    search(gui::Duration{0}, false, cx);
}

PathPicker::~PathPicker() = default;

std::vector<Path> PathPicker::other_scope_roots(const gui::App& app) const {
    std::vector<Path> roots;
    // A folder search chooses below its own folder; the workspace scope is the file search's.
    if (kind_ == PickKind::Folders || !settings::config_or_defaults(app).search_all_workspaces)
        return roots;
    for (const Path& other : workspace_roots_) {
        // Compares as text only; workspaces that are the same folder through links are sorted out
        // later by prepare_search().
        bool known = other.lexically_normal() == root_.lexically_normal();
        for (const Path& r : roots)
            known = known || r.lexically_normal() == other.lexically_normal();
        if (!known)
            roots.push_back(other);
    }
    return roots;
}

// Setting the same text again does nothing, so it does not restart the search or lose the
// highlight. A real change marks the rows stale before the new ones arrive and drops the user's
// choice, which belonged to the old query.
void PathPicker::set_query(std::string text, gui::Duration delay, gui::Context<PathPicker>& cx) {
    if (text == query_)
        return;
    query_ = std::move(text);
    stale_ = true;
    user_selected_ = false;
    search(delay, false, cx);
}

// Starts a search for query_ in place of the running one. With keep, the query is the same and
// only its rows are fetched again, so the rows, an error and a running confirmation stay
// meanwhile; without it they count as outdated.
void PathPicker::search(gui::Duration delay, bool keep, gui::Context<PathPicker>& cx) {
    live_search_.reset();
    search_task_ = {};
    // Results carry the generation they were started with, so answers of an earlier search that
    // still arrive are refused by current().
    ++generation_;
    status_ = Status::Searching;
    show_searching_ = false;
    searching_timer_ = cx.spawn([generation = generation_](gui::WeakEntity<PathPicker> weak,
                                                           gui::App& app) -> gui::Task<void> {
        co_await gui::timer(kSearchingAfter);
        (void)weak.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
            // The timer may fire after a newer search began or after this one finished; neither
            // may turn the indicator on.
            if (p.generation_ == generation && p.status_ == Status::Searching) {
                p.show_searching_ = true;
                pcx.notify();
            }
        });
    });
    // A new query voids the check of the old one, so its late answer can't pick a path that is no
    // longer typed.
    if (!keep) {
        confirm_task_ = {};
        confirming_ = false;
        error_.reset();
        error_from_search_ = false;
        stale_ = true;
    }
    cx.notify();

    const std::optional<Path> home = home_folder();
    auto resolved = resolve_query_target(query_, root_, home);
    // A query that can't be resolved ends here with its message. The status has to become
    // Complete, or the timer started above would show the searching indicator for a search that
    // does not exist.
    if (auto* text = std::get_if<std::string>(&resolved)) {
        results_.clear();
        selected_.reset();
        create_candidate_.reset();
        missing_roots_.clear();
        stale_ = false;
        error_ = *text;
        error_from_search_ = false;
        status_ = Status::Complete;
        return;
    }
    QueryTarget target = std::get<QueryTarget>(std::move(resolved));
    std::string needle = file_search::lower_text(target.name);
    // The folder picker offers recent folders too; the store is asked once, and its answer
    // searches again.
    if (kind_ == PickKind::Folders && !recent_folders_ &&
        cx.app().has_global<recent_directories::RecentDirectoriesGlobal>()) {
        // Filled before the request goes out, so that no later search asks again, even when there
        // is no service or the reply fails.
        recent_folders_.emplace();
        auto service = cx.app().global<recent_directories::RecentDirectoriesGlobal>().service;
        if (service) {
            auto [tx, rx] = gui::bounded_channel<recent_directories::ListReply>(1);
            service->list(std::move(tx));
            recent_task_ = cx.spawn([rx = std::move(rx)](gui::WeakEntity<PathPicker> weak,
                                                         gui::App& app) mutable -> gui::Task<void> {
                std::optional<recent_directories::ListReply> reply = co_await rx.recv();
                // No reply or a failed one leaves the list empty, and the picker works without
                // recent folders.
                if (!reply || !*reply)
                    co_return;
                (void)weak.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                    std::vector<Path> folders;
                    for (const std::string& f : reply->value())
                        folders.emplace_back(f);
                    p.recent_folders_ = std::move(folders);
                    // The query has not changed, hence keep. This restart replaces a search that
                    // may still be waiting out its typing delay, so while the rows are stale it
                    // waits again instead of starting at once.
                    p.search(
                        p.stale_ ? gui::Duration(std::chrono::milliseconds(120)) : gui::Duration{0},
                        true, pcx);
                });
            });
        }
    }
    std::vector<Path> recent = recent_folders_.value_or(std::vector<Path>{});
    const bool at_prefix = prefix_ && *prefix_ == query_;
    // A name typed with a leading dot asks for hidden entries, whatever the setting says.
    const bool show_hidden =
        settings::config_or_defaults(cx.app()).show_dotfiles || target.name.starts_with(".");

    // A typed folder is searched on its own; otherwise the scope's folders are.
    const bool folders = kind_ == PickKind::Folders;
    const Path searched = target.has_folder_part ? target.folder : root_;
    std::vector<Path> others;
    if (!target.has_folder_part)
        others = other_scope_roots(cx.app());
    // A typed name that is a file is shown at once, before the index answers.
    std::optional<Path> typed;
    if (!folders && !target.name.empty())
        typed = (target.folder / target.name).lexically_normal();
    // The folder picker lists a typed folder's own entries until a name is typed in it; the row
    // of the typed folder itself comes first so that it can be taken as it is.
    std::optional<Path> typed_folder;
    if (folders && target.name.empty())
        typed_folder = folder_row_path(target.folder);
    // A snapshot of what this search answers. Every result is checked against it before it may
    // change the picker.
    Job job{generation_, query_, std::move(needle), target.has_folder_part, keep};
    // Holds copies only, because the picker can change or go away while the task waits; it is
    // reached through the weak handle alone.
    search_task_ = cx.spawn([searched, others = std::move(others), typed, delay, job,
                             name = target.name, kind = kind_, show_hidden, folder = target.folder,
                             typed_folder, folders, recent = std::move(recent), at_prefix,
                             root = root_](gui::WeakEntity<PathPicker> weak,
                                           gui::App& app) -> gui::Task<void> {
        // The typing delay comes before any disk or index work.
        if (delay > gui::Duration{0})
            co_await gui::timer(delay);
        SearchPreparation prepared;
        if (!others.empty() || typed) {
            auto preparing = app.background_spawn(
                [searched, others, typed] { return prepare_search(searched, others, typed); });
            prepared = co_await std::move(preparing);
        }
        // The searched folder must stay first: later steps take the front root as the folder
        // listed.
        std::vector<Path> roots{searched};
        roots.insert(roots.end(), prepared.other_roots.begin(), prepared.other_roots.end());
        // The typed file is shown before the index has answered. Its status stays Searching, as
        // the real rows are still to come.
        if (prepared.typed_file) {
            Batch first;
            first.roots = roots;
            first.status = Status::Searching;
            first.entries.push_back({*prepared.typed_file, false});
            first.missing = prepared.missing;
            const bool alive = weak.update(app,
                                           [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                                               if (p.current(job))
                                                   p.apply_batch(first, job, pcx);
                                           })
                                   .ok();
            if (!alive)
                co_return;
        }
        // Each batch is a complete set of rows, so skipping one in favour of a newer one loses
        // nothing.
        auto channel = gui::coalescing_channel<JobResult>();
        gui::Receiver<JobResult> rx = std::move(channel.second);
        file_search::index::SearchRequest request;
        request.roots = roots;
        request.query = name;
        // A folder picker without a name lists a single level; a typed name, and any file search,
        // looks through the whole tree.
        request.recursive = !folders || !name.empty();
        request.kinds = kind == PickKind::Folders ? EntryKinds::Folders : EntryKinds::Files;
        request.show_hidden = show_hidden;
        auto live = file_search::index::LiveSearch::start(
            search_index(app).shared(), std::move(request),
            [tx = std::move(channel.first), roots, folders, folder, name, typed_folder, recent,
             at_prefix, has_folder_part = job.has_folder_part, needle = job.needle, root,
             typed_file = prepared.typed_file,
             missing = prepared.missing](file_search::index::LiveSearch::Page page) {
                if (auto* failure = std::get_if<file_search::index::SearchFailure>(&page)) {
                    // A typed folder that does not exist yet is offered to be made, with its
                    // missing parents, rather than refused.
                    std::optional<Path> create;
                    // Only a folder that does not exist can be offered for creation; with a file
                    // in the way or no access, the error is shown.
                    if (folders && failure->error &&
                        *failure->error == std::errc::no_such_file_or_directory)
                        create = folder_to_create(folder, name);
                    if (!create) {
                        (void)tx.try_send(failure->error && !failure->store_error
                                              ? folder_error_text(failure->root, *failure->error)
                                              : failure_text(*failure));
                        return;
                    }
                    // Carries the offer without rows: the typed folder is not listed, as it does
                    // not exist yet.
                    Batch batch;
                    batch.roots = roots;
                    batch.create_candidate = std::move(create);
                    (void)tx.try_send(std::move(batch));
                    return;
                }
                Batch batch = batch_of(std::get<0>(page), roots);
                batch.missing = missing;
                if (typed_file) {
                    // Taken out wherever the index ranked it and put back in front, so the typed
                    // file appears exactly once.
                    std::erase_if(batch.entries, [&](const PathEntry& e) {
                        return same_entry(e, PathEntry{*typed_file, false});
                    });
                    batch.entries.insert(batch.entries.begin(), PathEntry{*typed_file, false});
                }
                if (folders)
                    put_head_rows(batch, typed_folder, recent, at_prefix, has_folder_part, folder,
                                  root, needle);
                // Offered beside matching rows too: "new" may match "newer" and still be a folder
                // to make. An exact name that exists gives no candidate.
                if (folders)
                    batch.create_candidate = folder_to_create(folder, name);
                (void)tx.try_send(std::move(batch));
            });
        const bool alive = weak.update(app,
                                       [&](PathPicker& p, gui::Context<PathPicker>&) {
                                           // Kept only while this is still the newest search;
                                           // otherwise the last reference held here goes with the
                                           // reset below.
                                           if (p.generation_ == job.generation)
                                               p.live_search_ = live;
                                       })
                               .ok();
        if (!alive)
            co_return;
        // The task keeps just a weak reference, so that live_search_ in the picker is the one that
        // decides: once search() resets it, the loop below can see that the search has ended.
        std::weak_ptr<file_search::index::LiveSearch> weak_live = live;
        live.reset();
        while (true) {
            std::optional<JobResult> received = co_await rx.recv();
            // Checked after the wait, because a result may have been sent just before the picker
            // let go of the search.
            if (!received || weak_live.expired())
                co_return;
            JobResult& result = *received;
            (void)weak.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                if (!p.current(job))
                    return;
                // A failure clears the rows and ends the search. It is marked as coming from the
                // search, so that a later batch for the same query can clear it again; other
                // errors stay.
                if (auto* text = std::get_if<std::string>(&result)) {
                    p.results_.clear();
                    p.create_candidate_.reset();
                    p.typed_folder_row_ = false;
                    p.missing_roots_.clear();
                    p.stale_ = false;
                    p.status_ = Status::Complete;
                    p.error_ = *text;
                    p.error_from_search_ = true;
                    pcx.notify();
                    return;
                }
                p.apply_batch(std::get<Batch>(result), job, pcx);
            });
        }
    });
}

// Guards every change a search task makes to the rows; a result of an outdated search is dropped,
// not merged.
bool PathPicker::current(const Job& job) const {
    return generation_ == job.generation && query_ == job.query;
}

// Replaces the rows with those of one batch. The old highlight and the stale flag have to be read
// before they are overwritten, since choose_selection() needs to know what was shown.
void PathPicker::apply_batch(Batch& batch, const Job& job, gui::Context<PathPicker>& cx) {
    results_needle_ = job.needle;
    results_query_ = job.query;
    std::optional<PathEntry> previous;
    // Stale rows answered another query, so their highlight is not carried over.
    if (!stale_ && selected_ && *selected_ < results_.size())
        previous = results_[*selected_];
    SelectionInputs in;
    in.user_selected = user_selected_;
    in.previous = std::move(previous);
    in.keep = job.keep;
    in.was_stale = stale_;
    in.status = batch.status;
    in.kept_selection = batch.kept_selection;
    in.kind = kind_;
    in.has_folder_part = job.has_folder_part;
    in.needle = job.needle;
    in.listed = batch.roots.empty() ? Path() : batch.roots.front();
    stale_ = false;
    status_ = batch.status;
    results_roots_ = std::move(batch.roots);
    create_candidate_ = std::move(batch.create_candidate);
    typed_folder_row_ = batch.typed_folder_row;
    recent_count_ = batch.recent_count;
    missing_roots_ = std::move(batch.missing);
    // An error of an earlier search of the same query is answered by this one.
    if (error_from_search_) {
        error_.reset();
        error_from_search_ = false;
    }
    // Must come before the entries are moved into results_: the call may append the user's row,
    // and the index it returns refers to the extended list.
    const SelectionChoice choice = choose_selection(in, batch.entries);
    selected_ = choice.selected;
    if (choice.forget_user_row && live_search_)
        live_search_->set_preferred(std::nullopt);
    results_ = std::move(batch.entries);
    cx.notify();
}

void PathPicker::scope_toggled(gui::Context<PathPicker>& cx) {
    // The folders the rows came from may have changed on disk unseen; their indexes list them
    // again.
    const auto shared = search_index(cx.app()).shared();
    {
        // Held only for the walk over the index roots and released at the end of the block, before
        // the new search starts.
        std::lock_guard lock(shared->roots_mutex);
        for (const auto& index_root : shared->roots)
            for (const Path& shown : results_roots_)
                if (file_search::index::same_path(index_root->root, shown)) {
                    file_search::index::schedule_refresh(shared, index_root,
                                                         file_search::index::MarkDirty::Yes);
                    break;
                }
    }
    // Same query, so the highlight is kept where its row is still listed.
    search(gui::Duration{0}, true, cx);
}

// A row number means something only for the rows of the current query, so a choice made on stale
// rows is ignored. No row, or one out of range, clears the choice.
void PathPicker::select(std::optional<std::size_t> row, gui::Context<PathPicker>& cx) {
    if (stale_)
        return;
    // Tells the running search which path to hold on to, so that later pages can say whether they
    // took it into account.
    if (live_search_)
        live_search_->set_preferred(row && *row < results_.size()
                                        ? std::optional<Path>(results_[*row].path)
                                        : std::nullopt);
    // A check still running for the earlier Enter must not pick its path after the user moved to
    // another row.
    confirm_task_ = {};
    confirming_ = false;
    if (row && *row < results_.size()) {
        selected_ = row;
        user_selected_ = true;
    } else {
        selected_.reset();
        user_selected_ = false;
    }
    error_.reset();
    error_from_search_ = false;
    cx.notify();
}

// A row the user chose is taken as it is, before the typed text is looked at. Otherwise the text
// is checked on disk, and the automatically highlighted row serves only as the fallback.
void PathPicker::confirm(gui::Context<PathPicker>& cx) {
    const bool row_shown = !stale_ && selected_ && *selected_ < results_.size();
    if (user_selected_ && !stale_) {
        if (row_shown) {
            confirm_task_ = {};
            confirming_ = false;
            cx.emit(Picked{results_[*selected_].path});
        }
        // If the chosen row has gone, nothing is picked; the text is not taken in its place.
        return;
    }
    // A second Enter while the first is being checked would pick twice.
    if (confirming_)
        return;
    error_.reset();
    error_from_search_ = false;
    std::string_view trimmed = query_;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front())))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
        trimmed.remove_suffix(1);
    // Blank text names no path, so Enter takes the highlighted row if there is one.
    if (trimmed.empty()) {
        if (row_shown)
            cx.emit(Picked{results_[*selected_].path});
        cx.notify();
        return;
    }
    // Copied now, because the rows may be replaced while the disk is being checked; the fallback
    // stays what the user saw on pressing Enter.
    std::optional<Path> highlighted;
    if (row_shown)
        highlighted = results_[*selected_].path;
    // Uses the needle the rows were found with. With stale rows nothing is highlighted, so the
    // typed path has to stand on its own.
    const bool matches = highlighted && file_name_starts_with(*highlighted, results_needle_);
    confirming_ = true;
    confirm_task_ =
        cx.spawn([query = query_, root = root_, highlighted, matches, kind = kind_](
                     gui::WeakEntity<PathPicker> weak, gui::App& app) -> gui::Task<void> {
            auto checking = app.background_spawn([query, root, matches, kind] {
                return confirm_typed_path(query, root, matches, home_folder(), kind);
            });
            auto answer = co_await std::move(checking);
            (void)weak.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                // Cleared whatever the answer, or Enter would be ignored from then on. With an
                // empty answer and no highlighted row nothing is picked.
                p.confirming_ = false;
                if (auto* path = std::get_if<Path>(&answer))
                    pcx.emit(Picked{*path});
                else if (auto* text = std::get_if<std::string>(&answer)) {
                    p.error_ = *text;
                    p.error_from_search_ = false;
                } else if (highlighted)
                    pcx.emit(Picked{*highlighted});
                pcx.notify();
            });
        });
    cx.notify();
}

// Resolves the query the rows belong to, not the one being typed, so the label fits the rows shown
// while new ones are on their way.
std::string PathPicker::directory_label() const {
    const std::optional<Path> home = home_folder();
    auto resolved = resolve_query_target(results_query_, root_, home);
    const Path folder = std::holds_alternative<QueryTarget>(resolved)
                            ? std::get<QueryTarget>(resolved).folder
                            : (results_roots_.empty() ? root_ : results_roots_.front());
    return display_folder(folder_row_path(folder), home);
}

// The query text that stands for a row. The typed folder's own row gives nothing, as completing it
// would lead back to the same place.
std::optional<std::string> PathPicker::completion(std::size_t row) const {
    if (stale_ || row >= results_.size() || (row == 0 && typed_folder_row_))
        return std::nullopt;
    std::string text = display_folder(results_[row].path, home_folder());
    // The final "/" makes resolve_query_target() read the whole text as a folder, so the next
    // search lists what is in it.
    if (results_[row].directory && !text.ends_with('/'))
        text += '/';
    return text;
}

// Refuses while the rows are stale, since the candidate then belongs to text that is no longer
// typed.
void PathPicker::create_folder(gui::Context<PathPicker>& cx) {
    if (stale_ || !create_candidate_)
        return;
    confirm_task_ = {};
    confirming_ = false;
    const Path path = *create_candidate_;
    std::error_code ec;
    // Makes missing parents too. A folder that something else made in the meantime is no error and
    // is picked like a new one.
    std::filesystem::create_directories(path, ec);
    if (ec) {
        error_ = document::file_operation_error(document::FileOperation::Create, path, ec.value());
        error_from_search_ = false;
        cx.notify();
        return;
    }
    cx.emit(Picked{path});
}

// Agrees with confirm(): any text can be checked on disk, even while the rows are stale, but blank
// text needs a highlighted row.
bool PathPicker::can_accept() const {
    if (!trim_blank(query_).empty())
        return true;
    return !stale_ && selected_ && *selected_ < results_.size();
}

// The location shown beside a row. The typed folder's own row has none.
std::optional<std::string> PathPicker::parent_label(std::size_t row) const {
    if (row >= results_.size() || (row == 0 && typed_folder_row_))
        return std::nullopt;
    const std::size_t first_recent = typed_folder_row_ ? 1 : 0;
    // With the typed folder in row 0 and two recent folders, rows 1 and 2 land here. They may lie
    // outside the searched roots, so they show their full parent.
    if (row >= first_recent && row < first_recent + recent_count_) {
        const Path parent = folder_row_path(results_[row].path).parent_path();
        if (parent.empty())
            return std::nullopt;
        return display_folder(parent, home_folder());
    }
    const Path parent = results_[row].path.parent_path();
    for (std::size_t i = 0; i < results_roots_.size(); ++i) {
        const Path& root = results_roots_[i];
        if (!inside(parent, root))
            continue;
        const Path below = parent.lexically_normal().lexically_relative(root.lexically_normal());
        const std::string rest = below == "." ? std::string() : below.generic_string();
        // Rows of the main root leave its name out: for root "/w", "/w/src/a.cpp" shows "src" and
        // "/w/a.cpp" shows nothing.
        if (i == 0)
            return rest.empty() ? std::nullopt : std::optional<std::string>(rest);
        // Rows of another workspace start with its name to tell them apart: for "/x/lib",
        // "/x/lib/src/a.cpp" shows "lib/src".
        return rest.empty() ? final_name_text(root) : final_name_text(root) + "/" + rest;
    }
    // A row outside every root shows its parent in full.
    return parent.string();
}

}  // namespace zephrin::path_search
