/*
 * Turns folder listings and expansion state into a flat list of rows, from one of two sets of
 * fields: `listings` and `expanded` while the query is empty, the `filter_` fields otherwise.
 * Changes to what the plain view needs wake the source; listings come back through apply_listing,
 * and scan results through set_filter_result or set_filter_error. Some methods rebuild the rows
 * themselves, but prefetch_folder, show_full_listing, ensure_loaded, reload_parent, forget_path
 * and apply_listing leave that to the caller, and until then the rows show the earlier state.
 */
#include "file_tree/tree_state.h"

#include <algorithm>

#include "file_tree/texts.h"

namespace zephrin::file_tree {
namespace {

// Carries the folder's own path, so two rows can share one path; a search by path has to test
// real() to pass over this one.
TreeRow placeholder_row(const Path& folder, std::string name, uint32_t depth) {
    TreeRow r;
    r.path = folder;
    r.name = std::move(name);
    r.depth = depth;
    r.placeholder = true;
    return r;
}

bool is_dotfile(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// Per row, per level k in 1..depth: whether a row of depth k follows before one shallower than k.
std::vector<std::vector<bool>> guides_of(const std::vector<TreeRow>& rows) {
    std::vector<std::vector<bool>> out(rows.size());
    // next_at[k]: whether, scanning from the end, a row of depth k was seen since the last row
    // shallower than k.
    std::vector<bool> next_at;
    // For depths 0, 1, 1, 0 the scan from the end gives {}, {true}, {false}, {}: the first child
    // has a sibling below it, the second does not. Level 0 has no guide, so level k is stored at
    // index k - 1.
    for (size_t i = rows.size(); i-- > 0;) {
        const uint32_t d = rows[i].depth;
        out[i].resize(d);
        if (next_at.size() < d + 1)
            next_at.resize(d + 1, false);
        for (uint32_t k = 1; k <= d; ++k)
            out[i][k - 1] = next_at[k];
        // This row ends every deeper run and starts a run at its own depth.
        for (size_t k = d + 1; k < next_at.size(); ++k)
            next_at[k] = false;
        next_at[d] = true;
    }
    return out;
}

}  // namespace

FileTreeState::FileTreeState(SharedSource source, TreeMode mode, Dotfiles dots)
    : dotfiles(dots), source_(std::move(source)), mode_(mode) {
    if (source_)
        expanded.insert(source_->root());
    // Nothing is listed yet, so this gives no rows, not even a loading row for the root. Without a
    // source it returns at once and the empty default rows stay.
    rebuild_rows();
}

void FileTreeState::wake() const {
    if (source_)
        source_->wake();
}

bool FileTreeState::is_expanded(const Path& path) const {
    if (query.empty())
        return expanded.count(path) > 0;
    // A folder without a filter listing counts as closed even if an override says open, as there
    // are no children to draw. After that the user's override beats what the scan expanded.
    if (!filter_listings.count(path))
        return false;
    if (auto o = filter_overrides.find(path); o != filter_overrides.end())
        return o->second;
    return filter_expanded.count(path) > 0;
}

void FileTreeState::push_folder_rows(const Path& folder, uint32_t depth, bool ignored,
                                     std::vector<TreeRow>& out, std::set<Path>& seen) const {
    // Whether the row just pushed is this folder's and has a ZIP location; other folders get no
    // loading or empty row. It is taken before the create row is pushed, which would then be the
    // last row and has no ZIP location.
    const bool eligible = !out.empty() && out.back().path == folder && out.back().zip;
    const std::vector<FolderEntry>* entries = nullptr;
    if (!query.empty()) {
        auto it = filter_listings.find(folder);
        if (it == filter_listings.end())
            return;
        entries = &it->second;
    } else {
        auto it = listings.find(folder);
        if (it == listings.end()) {
            if (eligible)
                out.push_back(placeholder_row(folder, text::kLoading, depth));
            // The children are unknown, so expanded folders below can't be confirmed as rows yet.
            // Marking them seen keeps rebuild_rows from dropping them: with "lib" unlisted, an
            // expanded "lib/deep" is still open once "lib" arrives.
            for (const Path& e : expanded)
                if (path_within(e, folder))
                    seen.insert(e);
            return;
        }
        // Unlike a missing listing, a failed one marks nothing below as seen, so in the plain view
        // rebuild_rows forgets the expanded folders under it.
        if (!it->second.ok()) {
            TreeRow r = placeholder_row(folder, *it->second.error, depth);
            r.error = true;
            r.ignored = ignored;
            out.push_back(std::move(r));
            return;
        }
        entries = &it->second.entries;
    }
    if (edit.kind == EditState::Kind::Create && edit.path == folder) {
        TreeRow r;
        r.path = folder;
        r.depth = depth;
        r.is_dir = edit.entry == EditState::Entry::Folder;
        r.ignored = ignored;
        r.new_entry = true;
        out.push_back(std::move(r));
    }
    if (eligible && entries->empty())
        out.push_back(placeholder_row(folder, text::kEmpty, depth));
    for (const FolderEntry& e : *entries) {
        // Skipped before `seen` is filled, so hiding dotfiles in the plain view also collapses an
        // expanded dot folder; it is closed when dotfiles are shown again.
        if (dotfiles == Dotfiles::Hidden && is_dotfile(e.name))
            continue;
        if (mode_ == TreeMode::FolderChooser && !e.is_dir)
            continue;
        TreeRow r;
        r.path = e.path;
        r.name = e.name;
        r.zip = e.zip;
        r.depth = depth;
        r.is_dir = e.is_dir;
        r.ignored = ignored || e.ignored;
        if (r.folder_like()) {
            r.expanded = is_expanded(e.path);
            seen.insert(e.path);
        }
        const bool recurse = r.expanded;
        const bool row_ignored = r.ignored;
        out.push_back(std::move(r));
        if (recurse)
            push_folder_rows(e.path, depth + 1, row_ignored, out, seen);
    }
}

// Drops listings of folders that are neither expanded nor prefetched. A folder opened again later
// then has no listing, which is what makes folders_to_reload pick it.
void FileTreeState::retain_listings() {
    for (auto it = listings.begin(); it != listings.end();) {
        if (!expanded.count(it->first) && prefetched != it->first)
            it = listings.erase(it);
        else
            ++it;
    }
}

void FileTreeState::rebuild_rows() {
    if (!source_)
        return;
    std::vector<TreeRow> out;
    std::set<Path> seen{source_->root()};
    push_folder_rows(source_->root(), 0, false, out, seen);
    // Pruning is for the plain view alone: under a filter `seen` holds just the folders of the
    // filtered rows, and pruning by it would lose the expansion to return to when the query is
    // cleared.
    if (query.empty()) {
        bool dropped = false;
        for (auto it = expanded.begin(); it != expanded.end();) {
            if (!seen.count(*it)) {
                it = expanded.erase(it);
                dropped = true;
            } else {
                ++it;
            }
        }
        if (prefetched && !seen.count(*prefetched)) {
            prefetched.reset();
            dropped = true;
        }
        retain_listings();
        if (dropped)
            wake();
    }
    if (selection) {
        std::optional<Path> kept;
        // Climbs from the selected path to the nearest real row. With "lib/deep/notes.txt"
        // selected and "lib" not listed yet, it tries the file, then "lib/deep", and keeps "lib".
        for (Path p = *selection;; p = p.parent_path()) {
            const bool is_row = std::any_of(
                out.begin(), out.end(), [&](const TreeRow& r) { return r.real() && r.path == p; });
            if (is_row) {
                kept = p;
                break;
            }
            // A file system root is its own parent, so testing for a parent alone would not end
            // the loop.
            if (!p.has_parent_path() || p.parent_path() == p)
                break;
        }
        selection = kept;
    }
    // The guides must be computed before the next line moves `out` away. Both vectors are replaced
    // together, so one index fits both.
    row_guides_ = std::make_shared<const std::vector<std::vector<bool>>>(guides_of(out));
    rows_ = std::make_shared<const std::vector<TreeRow>>(std::move(out));
}

std::optional<size_t> FileTreeState::row_of(const Path& path) const {
    const std::vector<TreeRow>& rows = *rows_;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].real() && rows[i].path == path)
            return i;
    return std::nullopt;
}

// Looks at the rows of the last rebuild, so a path that has just been listed can be selected only
// after rebuild_rows. Returns whether the selection changed.
bool FileTreeState::select_path(const Path& path) {
    if (row_of(path)) {
        if (selection == path)
            return false;
        selection = path;
        return true;
    }
    if (!selection)
        return false;
    selection.reset();
    return true;
}

// Keeps one folder at a time: the previously prefetched folder's listing is dropped here at once
// unless that folder is expanded.
void FileTreeState::prefetch_folder(const Path& path) {
    if (!query.empty() || expanded.count(path) || prefetched == path)
        return;
    prefetched = path;
    retain_listings();
    wake();
}

bool FileTreeState::set_query(std::string text) {
    if (text == query)
        return false;
    // `expanded` and `listings` stay for the plain view. With a non-empty query the root has no
    // filter listing yet, so the rows are empty until a result comes, and the selection is cleared
    // with them.
    query = std::move(text);
    filter_listings.clear();
    filter_expanded.clear();
    filter_overrides.clear();
    filter_limited = false;
    filter_error.reset();
    rebuild_rows();
    return true;
}

void FileTreeState::show_full_listing(const Path& path) {
    if (filter_listings.count(path) || !source_)
        return;
    auto zipped = std::find_if(rows_->begin(), rows_->end(),
                               [&](const TreeRow& r) { return r.path == path && r.zip; });
    // ZIP contents are not listed here on the calling thread. A listing already loaded is copied;
    // otherwise the path joins `expanded` so that the loader fetches it, and apply_listing copies
    // it over when the folder's override is open.
    if (zipped != rows_->end()) {
        if (auto it = listings.find(path); it != listings.end() && it->second.ok()) {
            filter_listings[path] = it->second.entries;
            return;
        }
        listings.erase(path);
        expanded.insert(path);
        wake();
        return;
    }
    FolderListing l = list_folder(*source_, path);
    if (l.ok())
        filter_listings[path] = std::move(l.entries);
}

void FileTreeState::toggle_folder(const Path& path) {
    if (!query.empty()) {
        const bool open = is_expanded(path);
        // The listing comes first because is_expanded ignores an override for a folder without
        // one. The filtered toggle leaves closing to the override and does not take the folder out
        // of `expanded`.
        if (!open)
            show_full_listing(path);
        filter_overrides[path] = !open;
    } else if (expanded.count(path)) {
        // Folders below are closed too, so opening this one again shows them collapsed.
        // prefetch_folder has to follow, as it does nothing for a path still expanded; it keeps
        // this folder's listing for a quick reopening.
        for (auto it = expanded.begin(); it != expanded.end();)
            it = path_within(*it, path) ? expanded.erase(it) : std::next(it);
        prefetch_folder(path);
    } else {
        ensure_loaded(path);
    }
    rebuild_rows();
}

void FileTreeState::ensure_loaded(const Path& path) {
    // A failed listing counts as present in folders_to_reload, so it is removed to have the folder
    // tried again. A good listing stays and can be drawn at the next rebuild.
    if (auto it = listings.find(path); it != listings.end() && !it->second.ok())
        listings.erase(it);
    expanded.insert(path);
    if (prefetched == path)
        prefetched.reset();
    wake();
}

void FileTreeState::collapse_all() {
    if (!query.empty()) {
        filter_overrides.clear();
        // push_folder_rows starts at the root without asking is_expanded, so a false entry for the
        // root does not hide its children.
        for (const auto& [folder, entries] : filter_listings)
            filter_overrides[folder] = false;
    } else if (source_) {
        expanded = {source_->root()};
        prefetched.reset();
        for (auto it = listings.begin(); it != listings.end();)
            it = it->first == source_->root() ? std::next(it) : listings.erase(it);
        wake();
    }
    rebuild_rows();
}

void FileTreeState::reload_parent(const Path& path) {
    if (!source_)
        return;
    const Path parent = path.parent_path();
    // Listed at once, so the next rebuild shows the change without waiting for the loader. A
    // parent that is neither expanded nor prefetched is left out, as `listings` may not hold it.
    if (path.has_parent_path() && (expanded.count(parent) || prefetched == parent))
        listings[parent] = list_folder(*source_, parent);
    wake();
}

void FileTreeState::path_moved(const std::optional<Path>& from, const Path& to) {
    if (from) {
        // Keys of a set or map can't be changed in place, so each container is built anew from the
        // rebased paths.
        auto rebase_set = [&](std::set<Path>& s) {
            std::set<Path> out;
            for (const Path& p : s)
                out.insert(rebase_path(p, *from, to));
            s = std::move(out);
        };
        auto rebase_entries = [&](std::vector<FolderEntry>& entries) {
            for (FolderEntry& e : entries) {
                e.path = rebase_path(e.path, *from, to);
                if (e.zip)
                    e.zip->archive = rebase_path(e.zip->archive, *from, to);
            }
        };
        rebase_set(expanded);
        rebase_set(filter_expanded);
        if (prefetched)
            prefetched = rebase_path(*prefetched, *from, to);
        std::map<Path, FolderListing> moved_listings;
        for (auto& [k, v] : listings) {
            rebase_entries(v.entries);
            moved_listings[rebase_path(k, *from, to)] = std::move(v);
        }
        listings = std::move(moved_listings);
        std::map<Path, std::vector<FolderEntry>> moved_filter;
        for (auto& [k, v] : filter_listings) {
            rebase_entries(v);
            moved_filter[rebase_path(k, *from, to)] = std::move(v);
        }
        filter_listings = std::move(moved_filter);
        std::map<Path, bool> moved_overrides;
        for (auto& [k, v] : filter_overrides)
            moved_overrides[rebase_path(k, *from, to)] = v;
        filter_overrides = std::move(moved_overrides);
    }
    edit = {};
    if (from && from->parent_path() != to.parent_path()) {
        if (source_)
            for (Path p = to.parent_path(); path_within(p, source_->root()); p = p.parent_path()) {
                expanded.insert(p);
                filter_overrides[p] = true;
                if (p == source_->root() || !p.has_parent_path())
                    break;
            }
        reload_parent(*from);
        // These results describe the tree before the move. The overrides are kept, so
        // set_filter_result can open the same folders again.
        filter_listings.clear();
        filter_expanded.clear();
        filter_limited = false;
    }
    // Has to follow the loop above, because reload_parent lists the new parent only if it is
    // expanded or prefetched. The selection is set before the rebuild, which moves it to the
    // nearest shown ancestor if `to` has no row yet.
    reload_parent(to);
    selection = to;
    rebuild_rows();
}

// Leaves the parent's listing, the selection and the rows alone: the entry's own row stays until
// the parent is listed again and the rows are rebuilt.
void FileTreeState::forget_path(const Path& path) {
    for (auto it = expanded.begin(); it != expanded.end();)
        it = path_within(*it, path) ? expanded.erase(it) : std::next(it);
    for (auto it = listings.begin(); it != listings.end();)
        it = path_within(it->first, path) ? listings.erase(it) : std::next(it);
    for (auto it = filter_listings.begin(); it != filter_listings.end();)
        it = path_within(it->first, path) ? filter_listings.erase(it) : std::next(it);
    for (auto it = filter_overrides.begin(); it != filter_overrides.end();)
        it = path_within(it->first, path) ? filter_overrides.erase(it) : std::next(it);
    for (auto it = filter_expanded.begin(); it != filter_expanded.end();)
        it = path_within(*it, path) ? filter_expanded.erase(it) : std::next(it);
    if (prefetched && path_within(*prefetched, path))
        prefetched.reset();
}

void FileTreeState::set_dotfiles(Dotfiles d) {
    dotfiles = d;
    // The plain view needs no new listing, since push_folder_rows leaves dotfiles out itself. A
    // filtered view stays empty until the next set_filter_result.
    filter_listings.clear();
    filter_expanded.clear();
    filter_limited = false;
    rebuild_rows();
}

void FileTreeState::set_filter_result(FilterResult result) {
    filter_listings = std::move(result.listings);
    filter_expanded = std::move(result.expanded);
    filter_limited = result.limited;
    filter_error.reset();
    // A new result may lack folders the user opened by hand, and without a listing they would
    // count as closed. Folders the scan did list keep their filtered entries.
    for (const auto& [folder, open] : std::map<Path, bool>(filter_overrides))
        if (open)
            show_full_listing(folder);
    rebuild_rows();
}

void FileTreeState::set_filter_error(std::string error) {
    filter_listings.clear();
    filter_expanded.clear();
    filter_limited = false;
    filter_error = std::move(error);
    rebuild_rows();
}

bool FileTreeState::apply_listing(const Path& folder, FolderListing listing) {
    const bool is_root = source_ && folder == source_->root();
    // A listing can arrive after its folder was collapsed; storing it would break the rule on what
    // `listings` holds.
    if (!is_root && !expanded.count(folder) && prefetched != folder)
        return false;
    if (auto it = listings.find(folder); it != listings.end() && it->second == listing)
        return false;
    if (!query.empty()) {
        // Completes what show_full_listing began for a ZIP that was not loaded when the user
        // opened it under a filter.
        if (auto o = filter_overrides.find(folder); o != filter_overrides.end() && o->second) {
            if (listing.ok())
                filter_listings[folder] = listing.entries;
            else
                filter_error = listing.error;
        }
    }
    listings[folder] = std::move(listing);
    // False for a folder that is just prefetched: its listing is stored, but no row shows it yet.
    return expanded.count(folder) > 0;
}

std::vector<Path> FileTreeState::shown_folders() const {
    std::vector<Path> out;
    if (!source_)
        return out;
    out.push_back(source_->root());
    for (const Path& p : expanded)
        if (p != source_->root())
            out.push_back(p);
    if (prefetched && !expanded.count(*prefetched))
        out.push_back(*prefetched);
    return out;
}

std::vector<Path> FileTreeState::folders_to_reload(const std::vector<Path>& candidates, bool rescan,
                                                   const std::set<Path>& changed) const {
    std::vector<Path> out;
    // Keeps the candidates' order. A failed listing is present too, so it is not retried on each
    // pass but on a rescan or when the folder is in `changed`.
    for (const Path& c : candidates)
        if (rescan || !listings.count(c) || changed.count(c))
            out.push_back(c);
    return out;
}

}  // namespace zephrin::file_tree
