#pragma once

// FileTree: a folder shown as rows, folders first, each folder expanded or collapsed in place.
// A folder's listing is read off the main thread the first time it is expanded; the root's
// listing comes with the tree. A click selects a row and opens it: a folder expands or
// collapses, a file is asked to be opened (`OpenFile`). A right click selects the row and hands
// it to `on_context_menu`, which the owner sets.
//
//   auto tree = app.new_entity<FileTree>(FileTree(root, std::move(root_listing), dotfiles));
//   cx.subscribe<file_tree::OpenFile>(tree, ...);
//   if (tree.update(app, [&](FileTree& t, auto&) { return t.select_path(p); })) ... notify

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_state/session_state.h"
#include "components/virtual_list.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"

namespace zephrin::file_tree {

using app_state::Path;

struct Entry {
    std::string name;
    bool directory{false};
    friend bool operator==(const Entry&, const Entry&) = default;
};

// A folder's entries, or why they could not be read.
struct Listing {
    std::vector<Entry> entries;
    std::optional<std::string> error;
};

// The folder's entries: folders first, then files, each in name order ignoring ASCII case;
// names starting with "." only with `dotfiles`. Blocking: call it off the main thread.
Listing read_folder(const Path& folder, bool dotfiles);

struct Row {
    Path path;
    std::string name;
    uint32_t depth{0};
    bool directory{false};
    bool expanded{false};
};

// A file row was opened; `preview` for a single click (a double click keeps the tab).
struct OpenFile {
    Path path;
    bool preview{true};
};

// Row height in rem.
inline constexpr float kRowHeight = 1.375f;

// Which rows a tree shows: a folder picker lists folders only.
enum class Display { FilesAndFolders, FoldersOnly };

class FileTree {
public:
    FileTree(Path root, Listing root_listing, bool dotfiles,
             Display display = Display::FilesAndFolders);

    const Path& root() const { return root_; }
    const std::vector<Row>& rows() const { return rows_; }
    const std::optional<Path>& selection() const { return selection_; }
    // Selects `path` when a row shows it; whether the selection changed. The caller notifies.
    bool select_path(const Path& path);
    // Expands a collapsed folder (reading its listing the first time) or collapses it.
    void toggle(const Path& folder, gui::Context<FileTree>& cx);
    // Where the first listing of `folder` lands (the background read's result).
    void set_listing(const Path& folder, Listing listing);
    // Shows `root` from now on, everything collapsed and nothing selected; its listing is read off
    // the main thread.
    void set_root(Path root, gui::Context<FileTree>& cx);
    // A click on row `index`: selects it, and opens it.
    void activate(size_t index, bool preview, gui::Context<FileTree>& cx);

    // The owner's menu for a right-clicked row (already selected).
    std::function<void(const Row& row, gui::Point<> at, gui::Window&, gui::App&)> on_context_menu;

    const gui::FocusHandle& focus_handle(gui::Window& window);
    gui::AnyElement render(gui::Window& window, gui::Context<FileTree>& cx);

private:
    void rebuild_rows();
    void append_rows(const Path& folder, uint32_t depth);
    void read_listing(const Path& folder, gui::Context<FileTree>& cx);

    Path root_;
    bool dotfiles_{true};
    Display display_{Display::FilesAndFolders};
    std::map<Path, Listing> listings_;
    std::set<Path> expanded_;
    std::map<Path, gui::Task<void>> reading_;
    std::vector<Row> rows_;
    std::optional<Path> selection_;
    std::optional<gui::FocusHandle> focus_;
    components::VirtualListScrollHandle scroll_;
};

}  // namespace zephrin::file_tree
