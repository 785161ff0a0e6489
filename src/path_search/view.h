#pragma once

// The file search the palette shows: a query field over a list of the files whose names match it
// best, each with its name's matched letters marked and its folder beside it. Arrow keys move the
// highlight, Enter or a click opens the highlighted file (or a typed path naming one); the view
// reports `Chosen` with the file, or `Dismissed`.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "components/list/list_state.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "path_search/path_picker.h"

namespace zephrin::path_search::view {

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

    std::size_t section_count() const { return 1; }
    std::size_t section_len(std::size_t section) const { return section == 0 ? rows.size() : 0; }
    gui::AnyElement render_section_header(std::size_t, gui::Window&, Cx&) { return {}; }
    gui::AnyElement render_row(List& list, components::list::IndexPath path, gui::Window& window,
                               Cx& cx);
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

    gui::Entity<PathPicker> picker_;
    gui::Entity<PathRows::List> list_;
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::path_search::view
