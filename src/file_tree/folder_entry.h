#pragma once

// The records a file tree is built from: one entry of a folder listing, the listing itself, where
// an entry sits inside a ZIP file, and which host a tree serves.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zephrin::file_tree {

using Path = std::filesystem::path;

// Which host a tree serves; fixed when the tree is made.
enum class TreeMode : uint8_t {
    // The file sidebar: `file_tree_show_dotfiles`, ignore rules, header and filter.
    Sidebar,
    // A Files pane: `show_dotfiles`, no ignore rules, ".git" listed, newest folders first.
    FileBrowser,
    // The folder chooser of the save dialog: folders only.
    FolderChooser,
};

// A ZIP file on disk (`member` empty) or an entry inside one.
struct ZipLocation {
    Path archive;
    std::string member;
    friend bool operator==(const ZipLocation&, const ZipLocation&) = default;
};

struct FolderEntry {
    // On disk: the listed folder's canonical path joined with the raw file name. Inside a ZIP: the
    // ZIP's path joined with the member path.
    Path path;
    // The last component as text, bad UTF-8 shown as U+FFFD (the path keeps the raw bytes).
    std::string name;
    // Set for a ZIP file on disk (member empty) and for every entry inside a ZIP.
    std::optional<ZipLocation> zip;
    bool is_dir{false};
    // The folder's ignore rules match it; never inside a ZIP or in a Files pane.
    bool ignored{false};

    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// A folder's entries in display order, or why they could not be read.
struct FolderListing {
    std::vector<FolderEntry> entries;
    std::optional<std::string> error;

    static FolderListing failed(std::string text) { return {{}, std::move(text)}; }
    bool ok() const { return !error.has_value(); }
    friend bool operator==(const FolderListing&, const FolderListing&) = default;
};

// Whether `path` is `root` or lies below it, component by component.
bool path_within(const Path& path, const Path& root);

// `path` after the prefix `from` became `to`; any path not at or under `from` is unchanged.
Path rebase_path(const Path& path, const Path& from, const Path& to);

// The last component as text with bad UTF-8 replaced, or the whole path when it has none.
std::string display_name(const Path& path);

}  // namespace zephrin::file_tree
