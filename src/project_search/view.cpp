/*
 * Runs a project search for a pane and draws its results as a list. An edit in the list's query
 * field reaches query_edited and then start, which scans on a background job; batches come back
 * through a channel into set_results, which rebuilds the rows and settles the selection. sync_list
 * then hands the list a snapshot, and ProjectRows draws from that alone. Each new or abandoned
 * search raises generation_, and late callbacks compare it before touching the pane's state.
 * Opening a line emits OpenMatch, which ProjectSearchPane turns into a signal to open the file.
 */
#include "project_search/view.h"

#include <algorithm>
#include <chrono>

#include "base/utf8.h"
#include "common/visible_name.h"
#include "components/actions.h"
#include "components/list/list.h"
#include "components/list/shared_rows.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "components/ui/builders.h"
#include "components/ui/key_hint.h"
#include "file_icons/file_icons.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/executor/channel.h"
#include "gui/executor/executor.h"
#include "gui/window/window.h"
#include "pane_group/pane_content.h"
#include "pane_group/texts.h"
#include "settings/settings_global.h"

namespace zephrin::project_search::view {

using components::list::IndexPath;
using components::list::ListEvent;
using namespace std::chrono_literals;

namespace {

// Each edit restarts this wait, so a burst of typing leads to one scan.
constexpr auto kTypingDelay = 120ms;
// Counted from start(), typing delay included: after an edit the scan itself has had about 180 ms
// when the indicator may appear.
constexpr auto kSearchingAfter = 300ms;
constexpr auto kIdleEviction = std::chrono::seconds(300);

// Re-encodes the path's bytes code point by code point, so names that reach the interface are text
// even when the file system's bytes are not. The result is for display; opening a file uses the
// original path.
std::string lossy_path(const Path& path) {
    std::string out;
    const std::string& raw = path.native();
    std::size_t i = 0;
    while (i < raw.size())
        utf8::append(out, utf8::decode(raw, i));
    return out;
}

std::string name_of(const Path& path) {
    // A path such as "/" or one with a trailing slash has no file name, so the whole path is shown
    // instead.
    const Path name = path.filename();
    return name.empty() ? lossy_path(path) : lossy_path(name);
}

// Only Unicode white space (an ideographic space too): nothing to search for.
bool blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size())
        if (!utf8::is_space(utf8::decode(text, i)))
            return false;
    return true;
}

// Binary search, so results must be in path_before order; the pane sorts after each batch to keep
// that. lower_bound yields the first path not before the wanted one, hence the equality check.
std::optional<std::size_t> file_index(const std::vector<FileMatches>& results, const Path& path) {
    auto it = std::lower_bound(
        results.begin(), results.end(), path,
        [](const FileMatches& f, const Path& p) { return path_before(f.path, p); });
    if (it == results.end() || it->path != path)
        return std::nullopt;
    return static_cast<std::size_t>(it - results.begin());
}

}  // namespace

std::vector<SearchRow> rows_for(const std::vector<FileMatches>& results) {
    std::vector<SearchRow> rows;
    for (std::size_t k = 0; k < results.size(); ++k) {
        if (k > 0)
            rows.push_back({RowKind::Separator, k, 0});
        rows.push_back({RowKind::File, k, 0});
        const auto& lines = results[k].lines;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (l > 0 && lines[l - 1].line + 1 != lines[l].line)
                rows.push_back({RowKind::Gap, k, l});
            rows.push_back({RowKind::Line, k, l});
        }
    }
    return rows;
}

// The order of the tests is the order of precedence: an error hides everything else, and the
// searching text hides the counts. Results are matching lines, not single occurrences, so a line
// with three hits counts once. No files and no limit gives an empty text, which the header then
// leaves out.
std::string status_text(const std::optional<std::string>& error, bool show_searching,
                        std::size_t match_count, std::size_t files, bool limited) {
    if (error)
        return *error;
    if (show_searching)
        return "Searching\u2026";
    if (files == 0)
        return limited ? "Search limit reached" : "";
    std::string text = std::to_string(match_count) + " result" + (match_count == 1 ? "" : "s") +
                       " in " + std::to_string(files) + " file" + (files == 1 ? "" : "s");
    if (limited)
        text += " \u00b7 Search limit reached";
    return text;
}

// ---- The list's rows

gui::AnyElement ProjectRows::render_row(List& list, IndexPath path, gui::Window&, Cx& cx) {
    const float width = list.scroll_handle.viewport_size().width;
    components::list::ListItem item =
        list.decorate(components::list::ListItem(path), path).style([width](gui::Style& s) {
            s.layout.min_size.width = gui::length(gui::px(width));
        });
    const auto& rows = shown->rows;
    // An index the snapshot does not hold gets a bare item that cannot be confirmed, before rows
    // is indexed.
    if (path.section != 0 || path.row >= rows.size())
        return List::wrap_row(cx.weak_entity(), path, std::move(item),
                              components::list::ClickConfirms::No);
    const std::size_t r = path.row;
    const SearchRow& row = rows[r];
    // The row under the pointer reads brighter.
    const bool lit = list.hovered && list.hovered->section == 0 && list.hovered->row == r;
    auto base = gui::div()
                    .id("project-search-row#" + std::to_string(r))
                    .flex_row()
                    .items_center()
                    .w_full()
                    .h(gui::rems(1.375f))
                    .text_size(gui::abs_rems(0.8125f));
    // The lines of one file form a card: the row right after the heading rounds its top corners,
    // the row before a separator, a heading or the end rounds its bottom ones. A file with a
    // single line row gets all four.
    const bool card_top = r > 0 && rows[r - 1].kind == RowKind::File;
    const bool card_bottom = r + 1 >= rows.size() || rows[r + 1].kind == RowKind::Separator ||
                             rows[r + 1].kind == RowKind::File;
    const auto card = [&](gui::Div d) {
        const gui::AbsoluteLength round = gui::abs_rems(0.75f);
        const gui::AbsoluteLength square = gui::abs_rems(0.f);
        gui::Corners<gui::AbsoluteLength> corners{
            card_top ? round : square, card_top ? round : square, card_bottom ? round : square,
            card_bottom ? round : square};
        return std::move(d).bg(gui::rgba(role::card_fill)).rounded(corners);
    };
    components::list::ClickConfirms confirms = components::list::ClickConfirms::No;
    switch (row.kind) {
        case RowKind::Separator:
            break;
        case RowKind::File: {
            const FileMatches& file = shown->results[row.file];
            const Path folder = file.path.parent_path().lexically_relative(shown->root);
            std::string detail;
            // A file directly in the search root has no folder part worth showing, so its detail
            // is only the count, such as "(3)"; one in src shows "src (3)".
            if (!folder.empty() && folder != ".")
                detail = common::visible_name(lossy_path(folder)) + " ";
            detail += "(" + std::to_string(file.match_lines()) + ")";
            base = std::move(base)
                       .gap(gui::rems(0.5f))
                       .rounded(gui::abs_rems(0.5f))
                       .child(gui::div()
                                  .id("project-search-file-icon#" + std::to_string(r))
                                  .flex_none()
                                  .child(file_icons::icon_for(cx.app(), name_of(file.path),
                                                              file_icons::IconKind::File, 16)))
                       .child(gui::div()
                                  .id("project-search-file-name#" + std::to_string(r))
                                  .min_w(gui::px(0))
                                  .truncate()
                                  .whitespace_nowrap()
                                  .text_color(gui::rgb(role::bright_text))
                                  .child(gui::text(common::visible_name(name_of(file.path)))))
                       .child(gui::div()
                                  .min_w(gui::px(0))
                                  .truncate()
                                  .whitespace_nowrap()
                                  .text_color(gui::rgb(lit ? role::text : role::muted_text))
                                  .child(gui::text(detail)));
            confirms = components::list::ClickConfirms::Yes;
            break;
        }
        case RowKind::Line: {
            const FileMatches& file = shown->results[row.file];
            const MatchLine& line = file.lines[row.line];
            // The selection is compared by path and line number instead of row index, so it stays
            // on its line when batches insert files above it.
            const bool is_selected = shown->selected && shown->selected->path == file.path &&
                                     shown->selected->line == line.line && line.is_match();
            std::vector<gui::Highlight> marks;
            // Syntax colours first, so a match inside a token keeps the token's colour under
            // the match background; a context line's colours are faded like its text.
            for (const SyntaxSpan& span : line.spans) {
                gui::TextStyleRefinement style;
                gui::Hsla color = span.color;
                if (!line.is_match() && !lit)
                    color.a *= 0.6f;
                style.color = color;
                marks.push_back({span.start, span.end, style});
            }
            // display_ranges index the text as shown, after indent removal, tab widening and
            // cutting; the line's other ranges index the file's own line and would mark the wrong
            // bytes here.
            for (auto [start, end] : line.display_ranges) {
                gui::TextStyleRefinement style;
                style.background_color = role::search_match_fill;
                marks.push_back({start, end, style});
            }
            const gui::Hsla number_colour = is_selected || lit ? gui::rgb(role::bright_text)
                                            : line.is_match()
                                                ? gui::rgb(role::muted_text)
                                                : gui::rgba(role::context_number_veil);
            base = card(std::move(base))
                       .child(gui::div()
                                  .flex_none()
                                  .w(gui::rems(2.25f))
                                  .text_size(gui::abs_rems(0.71875f))
                                  .text_color(number_colour)
                                  .child(gui::text(std::to_string(line.line + 1))))
                       .child(gui::div()
                                  .min_w(gui::px(0))
                                  .whitespace_nowrap()
                                  .overflow_hidden()
                                  .font_family("Geist Mono")
                                  .text_size(gui::abs_rems(0.75f))
                                  .text_color(line.is_match() || lit
                                                  ? gui::rgb(role::text)
                                                  : gui::rgba(role::context_text_veil))
                                  .child(gui::styled_text(line.text, std::move(marks))));
            confirms = components::list::ClickConfirms::Yes;
            break;
        }
        // A gap stands for skipped lines inside a card, so it takes the card's fill, but it
        // confirms nothing.
        case RowKind::Gap:
            base = card(std::move(base))
                       .child(gui::div()
                                  .flex_none()
                                  .w(gui::rems(2.25f))
                                  .text_size(gui::abs_rems(0.71875f))
                                  .text_color(gui::rgba(role::context_number_veil))
                                  .child(gui::text("\u22ef")));
            break;
    }
    item = std::move(item).child(std::move(base));
    return List::wrap_row(cx.weak_entity(), path, std::move(item), confirms);
}

gui::AnyElement ProjectRows::render_search_header(components::list::QueryInput* input, gui::Window&,
                                                  Cx&) {
    auto row = components::list::ui_search_input_row("project-search", input)
                   .h(gui::rems(3))
                   .p_x(gui::rems(1))
                   .text_size(gui::abs_rems(0.8125f))
                   .bg(gui::transparent_black())
                   .flex_none();
    if (!shown->status.empty())
        row = std::move(row).child(gui::div()
                                       .id("project-search-status")
                                       .flex_none()
                                       .whitespace_nowrap()
                                       .font_family("Geist")
                                       .text_size(gui::abs_rems(0.8125f))
                                       .text_color(gui::rgb(role::soft_text))
                                       .child(gui::text(shown->status)));
    return row;
}

// Nothing is drawn here because ProjectSearch::render puts its own message below the list, where
// it can tell an empty query from an empty result.
gui::AnyElement ProjectRows::render_empty(List&, gui::Window&, Cx&) {
    return {};
}

gui::Task<void> ProjectRows::update_matches(const std::string&, gui::Window&, Cx& cx) {
    // query_edited ends in sync_list, which updates the list that is making this call, so it is
    // deferred until the current update is over. The result of the weak update is dropped: a pane
    // that has gone needs no search.
    cx.app().defer([pane = pane](gui::App& app) {
        (void)pane.update(
            app, [&](ProjectSearch& p, gui::Context<ProjectSearch>& pcx) { p.query_edited(pcx); });
    });
    // The list has nothing to wait for; rows arrive later through sync_list.
    return components::list::ready_task();
}

// ---- The pane's state

gui::Entity<ProjectSearch> ProjectSearch::create(const app_state::SearchState& state,
                                                 gui::Window& window, gui::App& app) {
    // Two steps: the pane is built with its list and subscriptions first, and only then updated to
    // run its first search, since start needs a live entity to spawn tasks from and a list to read
    // the query from.
    auto entity = app.new_entity<ProjectSearch>([&](gui::Context<ProjectSearch>& cx) {
        ProjectSearch view;
        view.root_ = state.root;
        ProjectRows rows;
        rows.pane = cx.weak_entity();
        view.list_ = ProjectRows::List::create(std::move(rows), components::list::Searchable::Yes,
                                               window, app);
        view.subscriptions_.push_back(cx.observe(
            view.list_,
            [](ProjectSearch&, const auto&, gui::Context<ProjectSearch>& scx) { scx.notify(); }));
        view.subscriptions_.push_back(cx.subscribe<ListEvent>(
            view.list_,
            [](ProjectSearch&, const auto&, const ListEvent& e, gui::Context<ProjectSearch>& scx) {
                // Only confirmations in the list's single section matter; other list events are
                // passed over.
                if (e.kind != ListEvent::Kind::Confirm || e.index_path.section != 0)
                    return;
                const std::size_t row = e.index_path.row;
                // Confirming changes the selection and so updates the list that sent this event,
                // hence the deferral. Only the row number is kept, and confirm_row checks it again
                // because the rows may have changed by then.
                scx.app().defer([weak = scx.weak_entity(), row](gui::App& a) {
                    (void)weak.update(a, [&](ProjectSearch& p, gui::Context<ProjectSearch>& pcx) {
                        p.confirm_row(row, pcx);
                    });
                });
            }));
        return view;
    });
    entity.update(app, [&](ProjectSearch& p, gui::Context<ProjectSearch>& cx) {
        p.update_title(app);
        const auto& list = p.list_.read(app);
        // The saved query goes into the field before start, which reads its text from there. With
        // no saved query the field is blank and start simply settles on empty results.
        if (list.query_input && !state.query.empty())
            list.query_input->set_text(state.query, app);
        p.start(gui::Duration{0}, cx);
    });
    return entity;
}

std::string ProjectSearch::query(const gui::App& app) const {
    const auto& list = list_.read(app);
    return list.query_input ? list.query_input->text(app) : std::string();
}

app_state::SearchState ProjectSearch::saved_state(const gui::App& app) const {
    return app_state::SearchState{root_, query(app)};
}

void ProjectSearch::update_title(gui::App& app) {
    const auto& list = list_.read(app);
    if (list.query_input)
        list.query_input->set_placeholder("Search in " + common::visible_name(name_of(root_)), app);
}

void ProjectSearch::query_edited(gui::Context<ProjectSearch>& cx) {
    // A new query chooses its own first match.
    user_selected_ = false;
    start(kTypingDelay, cx);
}

// Replaces whatever search is under way with one for the current query. Old results stay on screen
// until the first batch or the end of the new search replaces them, so typing does not flash an
// empty list; a blank or refused query clears them at once. user_selected_ is left alone, so a
// caller that wants a fresh first match must reset it beforehand.
void ProjectSearch::start(gui::Duration delay, gui::Context<ProjectSearch>& cx) {
    start_pending_ = false;
    // Three things end the old search: the token stops the scan on its background thread, dropping
    // the tasks lets go of their coroutines, and the raised generation makes a callback that still
    // runs return without effect.
    if (search_token_)
        search_token_->cancel();
    search_token_.reset();
    search_task_ = {};
    indicator_task_ = {};
    ++generation_;
    error_.reset();
    show_searching_ = false;
    // An open request still waiting belonged to the previous query and must not open a match of
    // this one.
    open_pending_ = false;
    const std::string text = query(cx.app());
    // A query of white space alone is not searched. searching_ is cleared before set_results,
    // which would otherwise hold on to a chosen line as if it could still arrive.
    if (blank(text)) {
        searching_ = false;
        set_results({}, false, cx);
        return;
    }
    auto compiled = Matcher::compile(text);
    if (auto* refused = std::get_if<std::string>(&compiled)) {
        error_ = *refused;
        searching_ = false;
        set_results({}, false, cx);
        return;
    }
    // While this is set the rows on screen belong to the previous query, so moving, confirming and
    // opening must not act on them.
    awaiting_first_batch_ = true;
    searching_ = true;
    const std::uint64_t generation = generation_;
    indicator_task_ = cx.spawn(
        [generation](gui::WeakEntity<ProjectSearch> weak, gui::App& app) -> gui::Task<void> {
            co_await gui::timer(kSearchingAfter);
            (void)weak.update(app, [&](ProjectSearch& p, gui::Context<ProjectSearch>& pcx) {
                if (p.generation_ != generation)
                    return;
                // A search that finished within the delay has cleared searching_, so the indicator
                // does not appear.
                p.show_searching_ = p.searching_;
                p.sync_list(pcx.app());
                pcx.notify();
            });
        });
    gui::CancelToken token;
    search_token_ = token;
    const bool dotfiles = settings::config_or_defaults(cx.app()).show_dotfiles;
    // Stays null when no theme is installed, and is passed on to the scan that way.
    std::shared_ptr<const components::theme::SyntaxTheme> syntax;
    if (cx.app().has_global<components::theme::Theme>())
        syntax = components::theme::Theme::global(cx.app()).syntax;
    // Matcher can be moved but not copied, and both the coroutine and the background job hold it,
    // so it is shared.
    auto matcher = std::make_shared<const Matcher>(std::move(std::get<Matcher>(compiled)));
    search_task_ = cx.spawn([generation, delay, token, dotfiles, matcher, syntax, root = root_](
                                gui::WeakEntity<ProjectSearch> weak,
                                gui::App& app) -> gui::Task<void> {
        if (delay > gui::Duration{0})
            co_await gui::timer(delay);
        // An edit during the delay has cancelled this token, so an outdated query ends here before
        // touching the disk.
        if (token.cancelled())
            co_return;
        // With no bound on the channel the scan does not wait for the pane to draw the batches it
        // has sent.
        auto channel = gui::unbounded_channel<std::vector<FileMatches>>();
        gui::Receiver<std::vector<FileMatches>> rx = std::move(channel.second);
        // Batches are timed on the app's clock, which tests drive.
        auto job = app.background_spawn([tx = std::move(channel.first), matcher, root, dotfiles,
                                         token, syntax, dispatcher = &app.dispatcher()]() mutable {
            const bool limited = collect_matches(
                root, *matcher, dotfiles, token,
                [&](std::vector<FileMatches> batch) { (void)tx.try_send(std::move(batch)); },
                syntax, [dispatcher] { return dispatcher->now(); });
            // Closing lets recv return nothing once the queued batches are taken, which ends the
            // loop below; only then is the job's own result awaited.
            tx.close();
            return limited;
        });
        while (true) {
            auto batch = co_await rx.recv();
            if (!batch)
                break;
            const bool alive =
                weak.update(app,
                            [&](ProjectSearch& p, gui::Context<ProjectSearch>& pcx) {
                                if (p.generation_ != generation)
                                    return;
                                // The first batch starts from an empty list and so replaces the
                                // old query's results; later ones are added to what is there. With
                                // the first batch the old selection goes too, unless the user
                                // chose it, so the new query picks its own first match.
                                std::vector<FileMatches> list;
                                if (!p.awaiting_first_batch_)
                                    list = std::move(p.results_);
                                else if (!p.user_selected_)
                                    p.selected_.reset();
                                for (auto& f : *batch)
                                    list.push_back(std::move(f));
                                // Batches come in the order the scan finds files, so the whole
                                // list is sorted again; file_index depends on it.
                                std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) {
                                    return path_before(a.path, b.path);
                                });
                                p.set_results(std::move(list), false, pcx);
                            })
                    .ok();
            // The update fails once the pane is gone, and then nobody is left to receive.
            if (!alive)
                co_return;
        }
        const bool limited = co_await std::move(job);
        (void)weak.update(app, [&](ProjectSearch& p, gui::Context<ProjectSearch>& pcx) {
            if (p.generation_ != generation)
                return;
            // Cleared before set_results, so a chosen line that was not found is given up there
            // and a waiting open request is settled instead of being kept for more batches.
            p.searching_ = false;
            p.show_searching_ = false;
            p.indicator_task_ = {};
            std::vector<FileMatches> list;
            // When no batch came at all the flag is still set and the list stays empty, which is
            // how a search without matches removes the previous query's rows.
            if (!p.awaiting_first_batch_)
                list = std::move(p.results_);
            p.set_results(std::move(list), limited, pcx);
        });
    });
    sync_list(cx.app());
    cx.notify();
}

// Gives the selection a row stands for, or nothing for headings, gaps, separators, context lines
// and rows past the end. The other methods use it as the test for whether a row can be selected.
std::optional<SearchSelection> ProjectSearch::selection_for_row(std::size_t row) const {
    if (row >= rows_.size() || rows_[row].kind != RowKind::Line)
        return std::nullopt;
    const FileMatches& file = results_[rows_[row].file];
    const MatchLine& line = file.lines[rows_[row].line];
    if (!line.is_match())
        return std::nullopt;
    return SearchSelection{file.path, line.line};
}

// Turns the selection, kept as a path and line number, back into a row of the current list. It
// finds the file, then a matching line with that number, then the row that carries both indexes.
// Nothing is returned when there is no selection or the results do not hold it.
std::optional<std::size_t> ProjectSearch::find_selection() const {
    if (!selected_)
        return std::nullopt;
    auto k = file_index(results_, selected_->path);
    if (!k)
        return std::nullopt;
    const auto& lines = results_[*k].lines;
    std::optional<std::size_t> l;
    for (std::size_t i = 0; i < lines.size() && !l; ++i)
        if (lines[i].line == selected_->line && lines[i].is_match())
            l = i;
    if (!l)
        return std::nullopt;
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].kind == RowKind::Line && rows_[r].file == *k && rows_[r].line == *l)
            return r;
    return std::nullopt;
}

// Results change through here, and rows, count, selection and snapshot are brought in line in one
// pass. results must be sorted by path_before. limited holds for the whole search, so batches pass
// false and the final call passes the real answer.
void ProjectSearch::set_results(std::vector<FileMatches> results, bool limited,
                                gui::Context<ProjectSearch>& cx) {
    awaiting_first_batch_ = false;
    limited_ = limited;
    results_ = std::move(results);
    match_count_ = 0;
    for (const FileMatches& f : results_)
        match_count_ += f.match_lines();
    rows_ = rows_for(results_);
    // Tells sync_list that row numbers may mean other lines now.
    ++rows_revision_;
    const bool found = find_selection().has_value();
    if (!found) {
        // A line the user chose is kept while its file has not arrived and the search still runs.
        // Once the file is in the results without that line as a match, waiting is pointless and
        // the first match is taken instead.
        const bool may_still_arrive = user_selected_ && searching_ && selected_ &&
                                      (results_.empty() || !file_index(results_, selected_->path));
        if (!may_still_arrive) {
            user_selected_ = false;
            selected_.reset();
            for (std::size_t r = 0; r < rows_.size() && !selected_; ++r)
                selected_ = selection_for_row(r);
        }
    }
    // An open asked for before its match was there is carried out as soon as the selection
    // resolves to a row, and dropped when the search has ended without it.
    if (open_pending_) {
        if (find_selection()) {
            open_pending_ = false;
            open_selected(cx);
        } else if (!searching_) {
            open_pending_ = false;
        }
    }
    sync_list(cx.app());
    cx.notify();
}

// Selects the first match at or below the row, else the nearest one above it. A file heading
// therefore selects that file's first match. The choice counts as the user's own, which keeps it
// through later batches.
void ProjectSearch::select_row(std::size_t row, gui::Context<ProjectSearch>& cx) {
    std::optional<SearchSelection> chosen;
    for (std::size_t r = row; r < rows_.size() && !chosen; ++r)
        chosen = selection_for_row(r);
    // Starts at the row count when row is larger, and tests r - 1, so the unsigned counter can
    // stop at 0 after looking at row 0.
    for (std::size_t r = std::min(row, rows_.size()); r > 0 && !chosen; --r)
        chosen = selection_for_row(r - 1);
    if (!chosen)
        return;
    selected_ = chosen;
    user_selected_ = true;
    sync_list(cx.app());
    cx.notify();
}

// Moves to the next or previous matching line, stepping over context lines, gaps and headings, and
// stays put at either end. With nothing selected, down takes the first match and up does nothing.
void ProjectSearch::select_adjacent(bool forward, gui::Context<ProjectSearch>& cx) {
    if (awaiting_first_batch_)
        return;
    if (auto at = find_selection()) {
        if (forward) {
            for (std::size_t r = *at + 1; r < rows_.size(); ++r)
                if (selection_for_row(r))
                    return select_row(r, cx);
        } else {
            for (std::size_t r = *at; r > 0; --r)
                if (selection_for_row(r - 1))
                    return select_row(r - 1, cx);
        }
        return;
    }
    if (forward)
        select_row(0, cx);
}

// Opens the selected match, or remembers the request while a search may still bring it.
// set_results picks a remembered request up again.
void ProjectSearch::open_selected(gui::Context<ProjectSearch>& cx) {
    if (awaiting_first_batch_) {
        open_pending_ = true;
        return;
    }
    if (auto at = find_selection()) {
        const SearchRow& row = rows_[*at];
        const MatchLine& line = results_[row.file].lines[row.line];
        // find_selection accepts matching lines only, so there is a first range to send; it is the
        // range in the file's own line, which the editor needs.
        cx.emit(OpenMatch{results_[row.file].path, line.line, line.ranges.front()});
        return;
    }
    // Without a row to open the request is kept only while the search runs; afterwards nothing
    // could fulfil it.
    open_pending_ = searching_;
}

// A heading opens its file's first match and a matching line opens itself. The row comes from a
// deferred event, so it is checked against the current rows.
void ProjectSearch::confirm_row(std::size_t row, gui::Context<ProjectSearch>& cx) {
    if (awaiting_first_batch_ || row >= rows_.size())
        return;
    switch (rows_[row].kind) {
        case RowKind::File:
            select_row(row, cx);
            open_selected(cx);
            break;
        case RowKind::Line: {
            const FileMatches& file = results_[rows_[row].file];
            const MatchLine& line = file.lines[rows_[row].line];
            if (line.is_match()) {
                select_row(row, cx);
                open_selected(cx);
            } else {
                // A context line opens without becoming the selection. The empty range makes
                // place_of set a caret and no selected text.
                cx.emit(OpenMatch{file.path, line.line, {0, 0}});
            }
            break;
        }
        case RowKind::Separator:
        case RowKind::Gap:
            break;
    }
}

// Starts the idle countdown when the tab is hidden and drops it when shown. If the results are
// evicted in the meantime, the search runs again on the next render after the tab returns.
void ProjectSearch::set_active(bool active, gui::Context<ProjectSearch>& cx) {
    if (active == active_)
        return;
    active_ = active;
    idle_task_ = {};
    if (active) {
        // The repaint is what restarts the search: render sees start_pending_ and defers the
        // start.
        if (start_pending_)
            cx.notify();
        return;
    }
    // The results are evicted already, so there is nothing to count down for.
    if (start_pending_)
        return;
    idle_task_ =
        cx.spawn([](gui::WeakEntity<ProjectSearch> weak, gui::App& app) -> gui::Task<void> {
            co_await gui::timer(kIdleEviction);
            (void)weak.update(app, [&](ProjectSearch& p, gui::Context<ProjectSearch>& pcx) {
                if (p.active_)
                    return;
                if (p.search_token_)
                    p.search_token_->cancel();
                p.search_token_.reset();
                p.search_task_ = {};
                p.indicator_task_ = {};
                // Eviction clears the state by hand rather than through set_results, because
                // set_results would also drop the selection once no search is running.
                ++p.generation_;
                p.searching_ = false;
                p.show_searching_ = false;
                p.open_pending_ = false;
                p.results_.clear();
                p.rows_.clear();
                ++p.rows_revision_;
                p.match_count_ = 0;
                p.limited_ = false;
                p.error_.reset();
                p.awaiting_first_batch_ = false;
                p.user_selected_ = p.selected_.has_value();
                p.start_pending_ = true;
                p.sync_list(pcx.app());
                pcx.notify();
            });
        });
}

// Ends the search and its timers without redrawing, for a pane that is closing. The raised
// generation turns away callbacks that still run.
void ProjectSearch::stop() {
    if (search_token_)
        search_token_->cancel();
    search_token_.reset();
    search_task_ = {};
    indicator_task_ = {};
    idle_task_ = {};
    ++generation_;
}

// Points the pane at another root and searches there with the query already typed. Unlike a plain
// start it clears the rows at once, since paths under the old root should not stay on show, and it
// forgets the selection for the same reason.
void ProjectSearch::retarget(Path root, gui::Context<ProjectSearch>& cx) {
    idle_task_ = {};
    if (search_token_)
        search_token_->cancel();
    search_token_.reset();
    search_task_ = {};
    indicator_task_ = {};
    ++generation_;
    // Must be false before set_results, so that the emptied list is treated as final.
    searching_ = false;
    open_pending_ = false;
    root_ = std::move(root);
    user_selected_ = false;
    selected_.reset();
    set_results({}, false, cx);
    update_title(cx.app());
    start(gui::Duration{0}, cx);
}

// Gives the list a new snapshot of all it draws. It must run after each change to the results,
// selection or status, because rows are drawn from the snapshot and not from the pane's own
// fields.
void ProjectSearch::sync_list(gui::App& app) {
    auto shown = std::make_shared<ProjectRows::Shown>();
    shown->root = root_;
    shown->revision = rows_revision_;
    shown->results = results_;
    shown->rows = rows_;
    shown->selected = selected_;
    shown->status = status_text(error_, show_searching_, match_count_, results_.size(), limited_);
    // Worked out before the list is updated, against the same rows_ that were just copied, so the
    // index fits the snapshot.
    const std::optional<std::size_t> at = find_selection();
    list_.update(app, [&](ProjectRows::List& l, ProjectRows::Cx& lcx) {
        // A rebuilt list lights no row until the pointer moves over one.
        if (l.delegate.shown->revision != shown->revision)
            l.hovered.reset();
        l.delegate.shown = std::move(shown);
        const std::optional<IndexPath> selected =
            at ? std::optional<IndexPath>(IndexPath{0, *at, 0}) : std::nullopt;
        // Scrolling is asked for only when the selected row really changes; otherwise each batch
        // or status change would pull the view back from where the user scrolled.
        if (l.selected != selected) {
            l.selected = selected;
            l.scroll_to = selected;
        }
        lcx.notify();
    });
}

void ProjectSearch::focus(gui::Window& window, gui::App& app) {
    const auto& state = list_.read(app);
    if (state.query_input)
        state.query_input->focus(window, app);
    else
        window.focus(state.focus_handle);
}

gui::AnyElement ProjectSearch::render(gui::Window&, gui::Context<ProjectSearch>& cx) {
    // Restarts an evicted search once the pane is on screen. It is deferred so state does not
    // change during drawing, and the flag is tested again because several renders may queue a
    // start before the first one runs and clears it.
    if (active_ && start_pending_)
        cx.app().defer([weak = cx.weak_entity()](gui::App& app) {
            (void)weak.update(app, [](ProjectSearch& p, gui::Context<ProjectSearch>& pcx) {
                if (p.start_pending_)
                    p.start(gui::Duration{0}, pcx);
            });
        });
    auto self = cx.weak_entity();
    // Wraps a pane method as an action handler. The weak handle keeps the elements from holding
    // the pane alive.
    const auto act = [self](auto f) {
        return [self, f](const auto&, gui::Window&, gui::App& app) {
            (void)self.update(
                app, [&](ProjectSearch& p, gui::Context<ProjectSearch>& pcx) { f(p, pcx); });
        };
    };
    auto root =
        gui::div()
            .id("project-search-results")
            .flex_col()
            .size_full()
            .min_h(gui::px(0))
            .text_size(gui::abs_rems(0.8125f))
            .capture_action<::ui::SelectDown>(
                act([](ProjectSearch& p, gui::Context<ProjectSearch>& c) {
                    p.select_adjacent(true, c);
                }))
            .capture_action<::ui::SelectUp>(
                act([](ProjectSearch& p, gui::Context<ProjectSearch>& c) {
                    p.select_adjacent(false, c);
                }))
            .capture_action<::ui::Confirm>(
                act([](ProjectSearch& p, gui::Context<ProjectSearch>& c) { p.open_selected(c); }));
    const std::string text = query(cx.app());
    gui::AnyElement body;
    auto list =
        components::list::List<ProjectRows>(list_)
            .search_placeholder("Search in " + name_of(root_))
            .flex_1()
            .p_x(gui::rems(0.375f))
            .style([](gui::Style& s) { s.layout.min_size.height = gui::length(gui::px(0)); });
    root = std::move(root).child(std::move(list));
    // Shown only for a finished search of a real query that found nothing. An error already
    // appears as the status, and a running search may still bring rows.
    if (rows_.empty() && !searching_ && !error_ && !blank(text))
        root = std::move(root).child(
            gui::div()
                .id("project-search-empty")
                .p_x(gui::rems(1))
                .p_y(gui::rems(0.5f))
                .text_size(gui::abs_rems(0.75f))
                .text_color(gui::rgb(role::muted_text))
                .child(gui::text(limited_ ? "Search limit reached" : "No results")));
    return std::move(root).child(ui::ui_compact_row_base()
                                     .id("project-search-footer")
                                     .gap(gui::rems(1))
                                     .child(ui::key_hint("\u21b5", "Open"))
                                     .child(ui::key_hint("\u2191 \u2193", "Select")));
}

// ---- The pane's content

namespace {

// The caret goes to the match's start with the match selected; a context line opens at its start.
pane_group::TextPosition place_of(const OpenMatch& open) {
    // A range of 4 to 7 puts the caret at column 4 and selects up to 7; the range 0 to 0 of a
    // context line leaves end_column unset.
    pane_group::TextPosition at{open.line, open.range.first, std::nullopt};
    if (open.range.second > open.range.first)
        at.end_column = open.range.second;
    return at;
}

// Adapts the search view to the pane interface: it passes focus, visibility and closing on to the
// view, and turns the view's OpenMatch events into pane signals.
class ProjectSearchPane final : public pane_group::PaneContent {
public:
    zephrin::TypeKey content_type() const override {
        return zephrin::TypeKey::of<ProjectSearchPane>();
    }
    ProjectSearchPane(gui::App& app, gui::Entity<ProjectSearch> view)
        : app_(app), view_(std::move(view)) {
        // The callback holds a plain pointer to this object, so the subscription must not outlive
        // it; it is kept in subscriptions_ and dropped in close().
        subscriptions_.push_back(app_.subscribe<OpenMatch>(
            view_, [this](const gui::Entity<ProjectSearch>&, const OpenMatch& open, gui::App& a) {
                pane_group::send_pane_signal(
                    a, *this,
                    pane_group::pane_signal::OpenFile{open.path.string(), false, place_of(open)});
            }));
    }
    app_state::PaneItemState saved_state() override { return app_.read(view_).saved_state(app_); }
    std::string title() const override { return pane_group::texts::kSearch; }
    pane_group::PaneIcon icon() const override {
        return pane_group::pane_icon::Asset{pane_group::icons::kSearch};
    }
    void focus(gui::Window& window) override {
        view_.update(app_, [&](ProjectSearch& p, gui::Context<ProjectSearch>& cx) {
            p.focus(window, cx.app());
        });
    }
    gui::AnyElement render(gui::Window&) override { return gui::view(view_); }
    void close() override {
        // Unsubscribing first means that nothing the view emits from here on reaches the closing
        // pane.
        subscriptions_.clear();
        view_.update(app_, [](ProjectSearch& p, gui::Context<ProjectSearch>&) { p.stop(); });
    }
    void tab_hidden() override {
        view_.update(app_, [](ProjectSearch& p, gui::Context<ProjectSearch>& cx) {
            p.set_active(false, cx);
        });
    }
    void tab_shown() override {
        view_.update(app_, [](ProjectSearch& p, gui::Context<ProjectSearch>& cx) {
            p.set_active(true, cx);
        });
    }
    // With a root the search moves there and forgets its selection; without one the same query
    // runs again in place, and a line the user chose is kept if it still matches.
    void search_again(std::optional<Path> root) {
        view_.update(app_, [&](ProjectSearch& p, gui::Context<ProjectSearch>& cx) {
            if (root)
                p.retarget(std::move(*root), cx);
            else
                p.start(gui::Duration{0}, cx);
        });
    }

private:
    gui::App& app_;
    gui::Entity<ProjectSearch> view_;
    std::vector<gui::Subscription> subscriptions_;
};

// What a search pane waiting for its view names its kind by.
constexpr const char* kSearchKind = "Search";

// A search is titled by its kind alone, live or kept: its query shows in the pane.
std::string saved_search_title(const app_state::PaneItemState&) {
    return pane_group::texts::kSearch;
}

pane_group::PaneIcon saved_search_icon(const app_state::PaneItemState&) {
    return pane_group::pane_icon::Asset{pane_group::icons::kSearch};
}

}  // namespace

pane_group::PaneKindRecord project_search_pane_record() {
    return {.name = kSearchKind, .saved = {.title = saved_search_title, .icon = saved_search_icon}};
}

void register_project_search_pane(gui::App& app) {
    // The factory expects a state holding a SearchState: std::get throws std::bad_variant_access
    // for any other kind.
    auto make = [](const app_state::PaneItemState& state, gui::Window& window,
                   gui::App& app) -> std::shared_ptr<pane_group::PaneContent> {
        auto view = ProjectSearch::create(std::get<app_state::SearchState>(state), window, app);
        return std::make_shared<ProjectSearchPane>(app, std::move(view));
    };
    pane_group::register_pane_kind(app, app_state::PaneKind::Search, project_search_pane_record(),
                                   {nullptr, make});
}

// Returns false, and leaves the pane untouched, when the content is not a search pane, so a caller
// can offer it whatever pane it has.
bool search_again(pane_group::PaneContent& content, std::optional<Path> root, gui::App&) {
    auto* pane = content.view_as<ProjectSearchPane>();
    if (pane == nullptr)
        return false;
    pane->search_again(std::move(root));
    return true;
}

}  // namespace zephrin::project_search::view
