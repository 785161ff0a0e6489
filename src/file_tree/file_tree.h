#pragma once

// FileTree: the state object behind every folder tree of the window (the file sidebar, a Files
// pane, the save dialog's folder chooser), told apart by its `TreeMode`. It holds the model
// (`FileTreeState`), runs one loader task per root that lists folders off the main thread and
// follows the watcher, and carries the tree's own operations: opening rows, the keyboard, inline
// rename and create, drag and drop, Move to Trash and changing the root.
//
//   auto tree = app.new_entity<FileTree>([&](auto& cx) {
//       return FileTree(watch, TreeMode::Sidebar, window, cx);
//   });
//   cx.subscribe<file_tree::OpenFile>(tree, ...);
//
// Events (for the hosts): OpenFile, OpenArchivedMember, FolderChosen, RootChanged, PathMoved,
// TabChanged.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/virtual_list.h"
#include "file_tree/folder_entry.h"
#include "file_tree/folder_source.h"
#include "file_tree/tree_state.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"

namespace zephrin::components {
class InputState;
}
namespace zephrin::path_search::view {
class PathSearch;
}
namespace zephrin::popup {
class PopupHost;
}

namespace zephrin::file_tree {

// A file row was opened; `preview` for a single click (a double click keeps the tab).
struct OpenFile {
    Path path;
    bool preview{true};
};
struct OpenArchivedMember {
    ZipLocation location;
    bool preview{true};
};
struct FolderChosen {};
struct RootChanged {
    Path root;
};
struct PathMoved {
    Path from;
    Path to;
};
enum class SidebarTab : uint8_t { Files, Git };
struct TabChanged {
    SidebarTab tab;
};

// The payload of a dragged tree row.
struct DraggedEntry {
    Path path;
    uint64_t source{0};
    bool is_dir{false};
};
// Whether `entry` may be dropped into `target` of tree `tree`: same tree, not onto its own folder
// or itself, a folder not into itself or below.
bool can_drop_into(const DraggedEntry& entry, uint64_t tree, const Path& target);

// Gives the keys to a text input (the sidebar's filter field).
void focus_input_entity(const gui::Entity<components::InputState>& input, gui::Window& window,
                        gui::App& app);

// Row height in rem (of the tree's own font size).
inline constexpr float kRowHeight = 1.375f;

class FileTree {
public:
    FileTree(std::optional<FolderWatch> watch, TreeMode mode, gui::Window& window,
             gui::Context<FileTree>& cx);
    FileTree(FileTree&&) noexcept;
    FileTree& operator=(FileTree&&) noexcept;
    ~FileTree();

    const FileTreeState& state() const { return state_; }
    TreeMode mode() const { return mode_; }
    const std::vector<TreeRow>& rows() const { return state_.rows(); }
    const std::optional<Path>& selection() const { return state_.selection; }
    // The root folder, empty while the tree has none.
    Path root() const;
    bool has_source() const { return state_.source() != nullptr; }
    float font_size() const { return font_size_; }
    // Zoom In, Zoom Out and Reset Zoom while the tree has the keys: with per-pane zoom the tree's
    // own size (8 to 40, saved as the setting), else the whole interface's.
    void zoom_to(float size, gui::Context<FileTree>& cx);
    const std::optional<std::string>& operation_error() const { return operation_error_; }
    const std::optional<std::string>& path_prompt_error() const { return path_prompt_error_; }
    bool navigating() const { return navigate_task_.has_value(); }
    bool editing() const { return editor_ != nullptr; }
    // The inline editor's input while an edit is open.
    std::optional<gui::Entity<components::InputState>> editor_input() const {
        return editor_ ? std::optional(*editor_) : std::nullopt;
    }

    // Shows `watch` from now on; everything of the previous root goes to a cleanup thread.
    void reset(FolderWatch watch, gui::Context<FileTree>& cx);
    // Resolves `typed` against the root (or "/") and watches it in the background; applied when
    // it is ready (RootChanged), or its error kept in `path_prompt_error`.
    void navigate_to(std::string typed, gui::Context<FileTree>& cx);

    bool select_path(const Path& path);
    // Selects `path` now, or as soon as a listing shows its row (a file named before the tree has
    // loaded). Whether the selection changed now.
    bool reveal_path(const Path& path);
    void toggle_folder(const Path& path, gui::Context<FileTree>& cx);
    void collapse_all(gui::Context<FileTree>& cx);
    // A click (count 1, or 2 for a double click) or a keyboard activation of the row at `path`.
    void activate(const Path& path, int click_count, gui::Context<FileTree>& cx);
    // The same for the row at `index`: a single click (`preview`) or a double click.
    void activate(size_t index, bool preview, gui::Context<FileTree>& cx);
    void toggle(const Path& folder, gui::Context<FileTree>& cx) { toggle_folder(folder, cx); }
    // Emits the open event of the row at `path`.
    void open_row(const Path& path, bool preview, gui::Context<FileTree>& cx);

    // Keys of the focused tree; whether the key was consumed.
    bool handle_key(const std::string& key, bool command, bool other_modifiers, gui::Window& window,
                    gui::Context<FileTree>& cx);

    void begin_edit(EditState edit, gui::Window& window, gui::Context<FileTree>& cx);
    // Applies the inline editor's text; false when it failed (the text is in `operation_error`).
    bool commit_edit(gui::Context<FileTree>& cx);
    void end_inline_edit(gui::Context<FileTree>& cx);
    void drop_entry(const DraggedEntry& entry, const Path& target, gui::Window& window,
                    gui::Context<FileTree>& cx);
    void move_to_trash(const Path& path, gui::Window& window, gui::Context<FileTree>& cx);

    // Restarts the filter scan for the current query (none for an empty one).
    void start_filter_scan(gui::Context<FileTree>& cx);
    // Empties the filter field; the query follows through the field's own change.
    void clear_filter_input(gui::Context<FileTree>& cx);
    bool filter_scanning() const { return scan_task_.has_value(); }
    // The folder search of the header, seeded with `start`: the folder chosen there (listed or
    // typed) becomes the root; dismissing it leaves the tree as it was.
    void open_folder_search(const Path& start, gui::Window& window, gui::Context<FileTree>& cx);
    // The folder button: a search from the root (the sidebar's always starts there).
    void open_path_prompt(gui::Window& window, gui::Context<FileTree>& cx);
    void close_path_prompt(gui::Window& window, gui::Context<FileTree>& cx);
    bool path_prompt_open() const { return path_prompt_.has_value(); }
    const std::optional<gui::Entity<path_search::view::PathSearch>>& path_prompt() const {
        return path_prompt_;
    }

    // The query of the filtered view (trimmed, lower case).
    void set_query(const std::string& typed, gui::Context<FileTree>& cx);
    void set_dotfiles(Dotfiles dotfiles, gui::Context<FileTree>& cx);

    // What the host shows in place of the rows (the git panel of the sidebar's Git tab).
    struct TabView {
        // Tells one view from another, so setting the same one again changes nothing.
        uint64_t id{0};
        std::function<gui::AnyElement(gui::Window&, gui::App&)> render;
    };
    // Whether it changed.
    bool set_tab_view(std::optional<TabView> view);
    const std::optional<TabView>& tab_view() const { return tab_view_; }

    const gui::FocusHandle& focus_handle() const { return focus_; }
    // The filter input of a sidebar tree, made on first render.
    const std::optional<gui::Entity<components::InputState>>& filter_input() const {
        return filter_input_;
    }
    gui::AnyElement render(gui::Window& window, gui::Context<FileTree>& cx);

    // For the save dialog and tests: the loader's pending work is done.
    bool loading() const;

private:
    struct Loaded;
    void cancel_filter_scan();
    void start_loader(gui::Context<FileTree>& cx);
    void apply_loaded(std::vector<std::pair<Path, FolderListing>> results,
                      gui::Context<FileTree>& cx);
    void scroll_to_selection();
    void open_context_menu(const std::optional<TreeRow>& row, gui::Point<> at, gui::Window& window,
                           gui::Context<FileTree>& cx);
    // What one frame's rows are drawn from.
    struct RowsSnapshot {
        std::shared_ptr<const std::vector<TreeRow>> rows;
        std::shared_ptr<const std::vector<std::vector<bool>>> guides;
        std::optional<Path> selection;
        std::optional<Path> focus_folder;
        EditState edit;
        std::optional<gui::Entity<components::InputState>> editor;
        TreeMode mode{TreeMode::Sidebar};
        uint64_t id{0};
        gui::WeakEntity<FileTree> tree;
    };
    static gui::AnyElement render_row(const RowsSnapshot& snap, size_t index, bool focused,
                                      gui::App& app);
    gui::AnyElement render_header(gui::Window& window, gui::Context<FileTree>& cx);
    gui::AnyElement render_filter_row(gui::Window& window, gui::Context<FileTree>& cx);

    FileTreeState state_;
    TreeMode mode_{TreeMode::Sidebar};
    float font_size_{16};
    uint64_t zoom_counter_{0};
    gui::FocusHandle focus_;
    components::VirtualListScrollHandle scroll_;
    std::optional<gui::Task<void>> loader_;
    std::optional<gui::Task<void>> navigate_task_;
    std::optional<gui::Task<void>> hover_prefetch_;
    std::optional<Path> hover_path_;
    std::optional<gui::Task<void>> drag_expand_;
    std::optional<Path> drag_expand_path_;
    std::optional<std::string> operation_error_;
    std::optional<Path> pending_reveal_;
    std::optional<std::string> path_prompt_error_;
    // The inline editor: its input and the subscription to it.
    std::shared_ptr<gui::Entity<components::InputState>> editor_;
    std::vector<gui::Subscription> editor_subscriptions_;
    std::optional<gui::Entity<components::InputState>> filter_input_;
    std::vector<gui::Subscription> subscriptions_;
    std::optional<gui::Entity<popup::PopupHost>> popups_;
    std::optional<gui::Task<void>> scan_task_;
    std::shared_ptr<std::atomic<bool>> scan_cancel_;
    std::optional<gui::Entity<path_search::view::PathSearch>> path_prompt_;
    std::vector<gui::Subscription> prompt_subscriptions_;
    // The window the folder search is shown in.
    std::optional<uint64_t> prompt_window_;
    std::optional<TabView> tab_view_;
    uint64_t id_{0};
};

}  // namespace zephrin::file_tree
