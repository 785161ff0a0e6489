#pragma once

// The file search the palette shows: a query field over a list of the files whose names match it
// best, each with its name's matched letters marked and its folder beside it. Arrow keys move the
// highlight, Enter or a click opens the highlighted file (or a typed path naming one); the view
// reports `Chosen` with the file, or `Dismissed`.
//
// The folder picker is the same view over folders: its query starts as the folder it was opened
// on ("~/"), each row can be entered with its arrow button (or Tab), a typed folder that does not
// exist yet is offered as "Create folder", and it reports `FolderChosen`. It is shown in one of
// three places: as a drop-down under its query (a file tree's folder button), as the query alone
// with the owner drawing the results (the chat), or inline in a dialog (the workspace dialog).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/input/input_state.h"
#include "components/list/list_state.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "path_search/path_picker.h"
#include "path_search/sections.h"

namespace zephrin::path_search::view {

// Where a folder picker shows its results.
enum class Placement : std::uint8_t { Popup = 0, Chat = 1, Dialog = 2 };

// The list's rows: a copy of the picker's, brought up to date whenever the picker changes.
struct PathRows {
    using List = components::list::ListState<PathRows>;
    using Cx = gui::Context<List>;
    static constexpr components::list::CancelPassesOn kCancel =
        components::list::CancelPassesOn::Yes;

    std::vector<PathEntry> rows;
    std::vector<std::optional<std::string>> labels;
    std::string needle;
    // The search is over and found nothing to say more about.
    bool done = false;
    gui::WeakEntity<PathPicker> picker;
    // Folder rows: row 0 is the listed folder itself, shown by this label and not entered.
    bool folders = false;
    std::optional<std::string> typed_folder_label;
    // The arrow button of a folder row: search inside that folder.
    std::function<void(std::size_t, gui::Window&, gui::App&)> descend;

    // The rows under their titles ("Recent", "Workspaces" or the listed folder).
    std::vector<PathSection> sections;

    std::size_t section_count() const { return sections.size(); }
    std::size_t section_len(std::size_t section) const {
        return section < sections.size() ? sections[section].len : 0;
    }
    // The row `path` names, as an index into `rows`; none past a section's end.
    std::optional<std::size_t> index_of(components::list::IndexPath path) const;
    // Where row `index` of `rows` stands in the list.
    std::optional<components::list::IndexPath> path_of(std::size_t index) const;
    gui::AnyElement render_section_header(std::size_t section, gui::Window&, Cx&);
    gui::AnyElement render_row(List& list, components::list::IndexPath path, gui::Window& window,
                               Cx& cx);
    gui::AnyElement render_folder_row(std::size_t index, Cx& cx);
    gui::AnyElement render_search_header(components::list::QueryInput* input, gui::Window&, Cx&);
    gui::AnyElement render_empty(List& list, gui::Window&, Cx& cx);
    gui::Task<void> update_matches(const std::string& query, gui::Window&, Cx& cx);
};

class PathSearch {
public:
    using Path = std::filesystem::path;
    struct Chosen {
        Path path;
    };
    // The folder search's answer: the folder chosen (a listed one or a typed path).
    struct FolderChosen {
        std::optional<Path> folder;
    };
    struct Dismissed {};

    // A file search over `root` and, by the scope setting, the folders of every workspace.
    static gui::Entity<PathSearch> create(Path root, std::vector<Path> roots, gui::Window& window,
                                          gui::App& app);
    // A folder search below `start`: it lists folders only, takes a typed folder path (read
    // against `start`, "~" for home) and reports `FolderChosen`.
    static gui::Entity<PathSearch> create_folder_search(Path start, gui::Window& window,
                                                        gui::App& app);

    void focus(gui::Window& window, gui::App& app);
    // Empties a typed query (true); false when it was empty already.
    bool clear_query(gui::App& app);
    // The owner says where a folder picker stands (a popup until then).
    void set_placement(Placement placement) { placement_ = placement; }
    Placement placement() const { return placement_; }
    bool files() const { return !folders_; }
    // Folder picker: the query's own input (none in a file search).
    const std::optional<gui::Entity<components::InputState>>& query_input() const { return query_; }
    // Replaces the query's text (as typing would), the caret at its end.
    void set_query_text(const std::string& text, gui::Window& window, gui::App& app);
    // The highlighted row one down (or up), wrapping; nothing without rows.
    void move_selection(bool down, gui::App& app);
    // Tab: the highlighted (else the first) row's path goes into the query.
    void complete(gui::Window& window, gui::App& app);
    // The "Create folder" row's click.
    void create_folder(gui::App& app);
    // The folder picker accepts what it holds: a typed path, else the highlighted row.
    void accept(gui::App& app);
    // Whether `accept` would take something now.
    bool can_accept(const gui::App& app) const;
    // Whether an input method composes text in the query (the keys are its then).
    bool composing(const gui::App& app) const;
    // The folder picker's results: rows, "Create folder", the status and error lines. The chat
    // draws them itself under its own query.
    gui::AnyElement render_results(gui::Window& window, gui::Context<PathSearch>& cx);
    // Flips between the active workspace's folder and every workspace's, searching again.
    void toggle_search_scope(gui::Window& window, gui::Context<PathSearch>& cx);
    gui::AnyElement render(gui::Window& window, gui::Context<PathSearch>& cx);

    const gui::Entity<PathPicker>& picker() const { return picker_; }
    const gui::Entity<PathRows::List>& list() const { return list_; }

private:
    static gui::Entity<PathSearch> make(Path root, std::vector<Path> roots, PickKind kind,
                                        gui::Window& window, gui::App& app);
    // Copies the picker's rows and highlight into the list.
    void sync_rows(gui::App& app);
    void on_query_text(gui::Window& window, gui::Context<PathSearch>& cx);
    gui::AnyElement render_folders(gui::Window& window, gui::Context<PathSearch>& cx);
    gui::AnyElement render_header(gui::Window& window, gui::Context<PathSearch>& cx);

    gui::Entity<PathPicker> picker_;
    gui::Entity<PathRows::List> list_;
    std::optional<gui::Entity<components::InputState>> query_;
    bool folders_ = false;
    Placement placement_ = Placement::Popup;
    // Where the drop-down was last painted: it tells native views (web pages) to step aside
    // there, and is drawn once they have.
    std::shared_ptr<std::optional<gui::Bounds<>>> popup_bounds_ =
        std::make_shared<std::optional<gui::Bounds<>>>();
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::path_search::view
