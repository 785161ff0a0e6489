#pragma once

// FileTreeState: the model behind one file tree, on the main thread. It holds the folder listings
// the loader brought (`listings`), which folders are expanded, the selection, the inline edit and
// the filtered view, and flattens them into `rows`, the list the view draws by index. Every change
// ends with `rebuild_rows`, which builds the rows anew in one pass and keeps the invariants:
//
//   - rows list, depth first, the root's children and those of every expanded folder-like row;
//   - `selection` names a real row (or its nearest shown ancestor after a rebuild);
//   - `prefetched` is never expanded; `listings` holds only expanded folders and `prefetched`;
//   - `expanded` holds the root, folders that were visible rows, and folders under a shown folder
//     whose listing is still missing (so they survive until their parent has loaded).
//
// The state itself never lists a folder except in `reload_parent` and `show_full_listing`, the
// two synchronous relists that follow the tree's own changes on disk.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_tree/folder_entry.h"
#include "file_tree/folder_source.h"

namespace zephrin::file_tree {

// What the inline editor edits: nothing, a new entry in a folder, or an entry's name.
struct EditState {
    enum class Kind : uint8_t { None, Create, Rename };
    enum class Entry : uint8_t { File, Folder };
    Kind kind{Kind::None};
    // The parent folder of a create, the renamed path of a rename.
    Path path;
    Entry entry{Entry::File};

    static EditState create(Path folder, Entry entry) {
        return {Kind::Create, std::move(folder), entry};
    }
    static EditState rename(Path path) { return {Kind::Rename, std::move(path), Entry::File}; }
    bool active() const { return kind != Kind::None; }
    friend bool operator==(const EditState&, const EditState&) = default;
};

struct TreeRow {
    // The entry's path; for a placeholder, the folder it stands under.
    Path path;
    // The entry's name; "Loading…", "Empty" or an error text for placeholders; empty for the
    // create row.
    std::string name;
    std::optional<ZipLocation> zip;
    uint32_t depth{0};
    bool is_dir{false};
    bool expanded{false};
    bool placeholder{false};
    bool error{false};
    // The entry or one of its shown ancestors is ignored.
    bool ignored{false};
    // The row of the inline create editor.
    bool new_entry{false};

    // Neither a placeholder nor the create row: can be selected, revealed and opened.
    bool real() const { return !placeholder && !new_entry; }
    // Expandable: a folder, or a ZIP file on disk.
    bool folder_like() const { return is_dir || (zip && zip->member.empty()); }
    // An entry inside a ZIP (read-only).
    bool in_zip() const { return zip && !zip->member.empty(); }
};

// Whether the tree shows dotfiles.
enum class Dotfiles : uint8_t { Hidden, Shown };

// The filtered view a scan produced.
struct FilterResult {
    std::map<Path, std::vector<FolderEntry>> listings;
    std::set<Path> expanded;
    bool limited{false};
};

class FileTreeState {
public:
    FileTreeState(SharedSource source, TreeMode mode, Dotfiles dotfiles);

    const SharedSource& source() const { return source_; }
    TreeMode mode() const { return mode_; }
    // The rows as the last rebuild made them. A reference stays valid until the next rebuild;
    // `shared_rows` keeps a frame's rows alive past it without copying them.
    const std::vector<TreeRow>& rows() const { return *rows_; }
    const std::shared_ptr<const std::vector<TreeRow>>& shared_rows() const { return rows_; }
    // Per row, per level 1..depth: whether a row of that depth follows before a shallower one.
    const std::vector<std::vector<bool>>& row_guides() const { return *row_guides_; }
    const std::shared_ptr<const std::vector<std::vector<bool>>>& shared_row_guides() const {
        return row_guides_;
    }

    void rebuild_rows();
    bool is_expanded(const Path& path) const;
    bool select_path(const Path& path);
    // The first real row at `path`, if any.
    std::optional<size_t> row_of(const Path& path) const;

    // Collapsed folder kept loaded (the hovered or just collapsed folder).
    void prefetch_folder(const Path& path);
    // Returns whether the query changed; starting the scan is the caller's.
    bool set_query(std::string query);
    void show_full_listing(const Path& path);
    // Expanding or collapsing, in either view. The caller notifies.
    void toggle_folder(const Path& path);
    // Expands `path` (when collapsed) so that its listing loads.
    void ensure_loaded(const Path& path);
    void collapse_all();
    void reload_parent(const Path& path);
    // After the tree created (no `from`), renamed or moved an entry.
    void path_moved(const std::optional<Path>& from, const Path& to);
    // After an entry went to the Trash: forgets everything at or under it.
    void forget_path(const Path& path);
    void set_dotfiles(Dotfiles dotfiles);
    void set_filter_result(FilterResult result);
    void set_filter_error(std::string error);
    // A listing the loader brought; whether it changed anything shown.
    bool apply_listing(const Path& folder, FolderListing listing);

    // Folders whose listings the loader should (re)make now, in order: the root and expanded
    // folders with no listing yet, those in `changed`, or all of them on a rescan.
    std::vector<Path> folders_to_reload(const std::vector<Path>& candidates, bool rescan,
                                        const std::set<Path>& changed) const;
    // The root, the expanded folders and the prefetched one: what the loader keeps listed.
    std::vector<Path> shown_folders() const;

    std::optional<Path> selection;
    std::string query;
    std::optional<std::string> filter_error;
    EditState edit;
    std::map<Path, std::vector<FolderEntry>> filter_listings;
    std::set<Path> filter_expanded;
    bool filter_limited{false};
    std::map<Path, bool> filter_overrides;
    std::set<Path> expanded;
    std::map<Path, FolderListing> listings;
    std::optional<Path> prefetched;
    Dotfiles dotfiles{Dotfiles::Shown};

private:
    void push_folder_rows(const Path& folder, uint32_t depth, bool ignored,
                          std::vector<TreeRow>& out, std::set<Path>& seen) const;
    void retain_listings();
    void wake() const;

    SharedSource source_;
    TreeMode mode_;
    // Shared with the frames drawing them: a rebuild makes new ones, never changes these.
    std::shared_ptr<const std::vector<TreeRow>> rows_{
        std::make_shared<const std::vector<TreeRow>>()};
    std::shared_ptr<const std::vector<std::vector<bool>>> row_guides_{
        std::make_shared<const std::vector<std::vector<bool>>>()};
};

}  // namespace zephrin::file_tree
