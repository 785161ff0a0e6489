#pragma once

// The Search pane: a query field over the project text search's results, grouped by file with a
// line of context around each match. Typing searches 120 ms after the last key; batches arrive
// at most every 60 ms; "Searching…" shows only after 300 ms. The arrow keys move between match
// lines, Enter (or a click) opens the selected match. A pane left hidden for 300 s drops its
// results and searches again when it is shown.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state/pane_item_state.h"
#include "components/list/list_state.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "gui/executor/cancellation.h"
#include "pane_group/pane_kind.h"
#include "project_search/engine.h"

namespace zephrin::pane_group {
class PaneContent;
}

namespace zephrin::project_search::view {

using Path = std::filesystem::path;

enum class RowKind : std::uint8_t { Separator, File, Line, Gap };

struct SearchRow {
    RowKind kind = RowKind::Separator;
    std::size_t file = 0;
    std::size_t line = 0;
    friend bool operator==(const SearchRow&, const SearchRow&) = default;
};

// A match line named by identity, so it survives result updates.
struct SearchSelection {
    Path path;
    std::uint64_t line = 0;
    friend bool operator==(const SearchSelection&, const SearchSelection&) = default;
};

// Rows for a sorted result list: a separator between files, each file's header, its lines, and
// a gap before a line that does not follow the previous one.
std::vector<SearchRow> rows_for(const std::vector<FileMatches>& results);

// The status beside the query: the error, "Searching…", "N results in M files" (with
// " · Search limit reached"), "Search limit reached", or nothing.
std::string status_text(const std::optional<std::string>& error, bool show_searching,
                        std::size_t match_count, std::size_t files, bool limited);

// The pane asks its window to open a match: zero-based line and the match's byte range.
struct OpenMatch {
    Path path;
    std::uint64_t line = 0;
    std::pair<std::size_t, std::size_t> range{0, 0};
};

class ProjectSearch;

// What the list shows: a snapshot of the pane's rows.
struct ProjectRows {
    using List = components::list::ListState<ProjectRows>;
    using Cx = gui::Context<List>;
    static constexpr components::list::CancelPassesOn kCancel =
        components::list::CancelPassesOn::Yes;

    struct Shown {
        Path root;
        std::vector<FileMatches> results;
        std::vector<SearchRow> rows;
        std::optional<SearchSelection> selected;
        std::string status;
        // Raised whenever the rows are rebuilt.
        std::uint64_t revision = 0;
    };
    std::shared_ptr<const Shown> shown = std::make_shared<Shown>();
    gui::WeakEntity<ProjectSearch> pane;

    std::size_t section_count() const { return 1; }
    std::size_t section_len(std::size_t section) const {
        return section == 0 ? shown->rows.size() : 0;
    }
    gui::AnyElement render_section_header(std::size_t, gui::Window&, Cx&) { return {}; }
    gui::AnyElement render_row(List& list, components::list::IndexPath path, gui::Window& window,
                               Cx& cx);
    gui::AnyElement render_search_header(components::list::QueryInput* input, gui::Window&, Cx&);
    gui::AnyElement render_empty(List& list, gui::Window&, Cx& cx);
    gui::Task<void> update_matches(const std::string& query, gui::Window&, Cx& cx);
};

class ProjectSearch {
public:
    static gui::Entity<ProjectSearch> create(const app_state::SearchState& state,
                                             gui::Window& window, gui::App& app);

    // (Re)starts the search for the query after `delay`.
    void start(gui::Duration delay, gui::Context<ProjectSearch>& cx);
    // The user changed the query: it is searched after the typing delay, choosing its own match.
    void query_edited(gui::Context<ProjectSearch>& cx);
    void set_results(std::vector<FileMatches> results, bool limited,
                     gui::Context<ProjectSearch>& cx);
    void select_row(std::size_t row, gui::Context<ProjectSearch>& cx);
    void select_adjacent(bool forward, gui::Context<ProjectSearch>& cx);
    void open_selected(gui::Context<ProjectSearch>& cx);
    void confirm_row(std::size_t row, gui::Context<ProjectSearch>& cx);
    void set_active(bool active, gui::Context<ProjectSearch>& cx);
    // Stops the running search and every task: the pane is closing.
    void stop();
    // Aims the pane at another folder and searches there at once.
    void retarget(Path root, gui::Context<ProjectSearch>& cx);
    // Found, and the row index.
    std::optional<std::size_t> find_selection() const;

    void focus(gui::Window& window, gui::App& app);
    app_state::SearchState saved_state(const gui::App& app) const;
    gui::AnyElement render(gui::Window& window, gui::Context<ProjectSearch>& cx);

    const Path& root() const { return root_; }
    const std::vector<FileMatches>& results() const { return results_; }
    const std::vector<SearchRow>& rows() const { return rows_; }
    const std::optional<SearchSelection>& selected() const { return selected_; }
    const std::optional<std::string>& error() const { return error_; }
    std::size_t match_count() const { return match_count_; }
    bool limited() const { return limited_; }
    bool searching() const { return searching_; }
    bool show_searching() const { return show_searching_; }
    const gui::Entity<ProjectRows::List>& list() const { return list_; }
    std::string query(const gui::App& app) const;

private:
    std::optional<SearchSelection> selection_for_row(std::size_t row) const;
    void update_title(gui::App& app);
    void sync_list(gui::App& app);

    Path root_;
    std::vector<FileMatches> results_;
    std::vector<SearchRow> rows_;
    std::optional<std::string> error_;
    std::optional<SearchSelection> selected_;
    gui::Task<void> search_task_;
    std::optional<gui::CancelToken> search_token_;
    gui::Task<void> indicator_task_;
    gui::Task<void> idle_task_;
    gui::Entity<ProjectRows::List> list_;
    std::size_t match_count_ = 0;
    std::uint64_t rows_revision_ = 0;
    std::uint64_t generation_ = 0;
    bool limited_ = false;
    bool awaiting_first_batch_ = false;
    bool searching_ = false;
    bool show_searching_ = false;
    bool user_selected_ = false;
    bool open_pending_ = false;
    bool active_ = true;
    bool start_pending_ = false;
    std::vector<gui::Subscription> subscriptions_;
};

// What the pane code knows of the Search kind: a plain frame.
pane_group::PaneKindRecord project_search_pane_record();

// Registers the Search pane's content with the pane code.
void register_project_search_pane(gui::App& app);

// The window reuses an open Search pane: aimed at `root` when one is given (it searches
// elsewhere), then searched again at once. False when `content` is no Search pane.
bool search_again(pane_group::PaneContent& content, std::optional<Path> root, gui::App& app);

}  // namespace zephrin::project_search::view
