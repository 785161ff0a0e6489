/*
 * Draws a path search in two forms, a file search and a folder picker, over one PathPicker that
 * holds the results and the selection. Typed text goes to the picker after a short delay; when the
 * picker notifies, sync_rows copies its results, labels, sections and selection into PathRows,
 * which the list draws. Clicks and keys go the other way, as select and confirm calls on the
 * picker, and its Picked event leaves the view as Chosen or FolderChosen. Calls that could
 * re-enter an entity in the middle of its own update are mostly deferred, with windows looked up
 * again by id.
 */
#include "path_search/view.h"

#include <chrono>

#include "common/view_actions.h"
#include "common/visible_name.h"
#include "components/actions.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/kbd.h"
#include "components/list/delegate_rows.h"
#include "components/list/list.h"
#include "components/list/shared_rows.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "components/ui/key_hint.h"
#include "file_icons/file_icons.h"
#include "file_search/fuzzy.h"
#include "gui/element/anchored.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::path_search::view {

using components::list::IndexPath;
using components::list::ListEvent;

namespace {

// Both ways of typing, the list's own query and the folder picker's input, hand the picker this
// same delay.
constexpr auto kTypingDelay = std::chrono::milliseconds(120);

// A path that ends in a slash has no filename, so the whole path stands in and a row is never
// blank: "/w/src" gives "src", while "/" gives "/".
std::string name_of(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    return name.empty() ? path.string() : name;
}

// The line under an empty list while a search runs long or could not read every folder; both
// the file search and the folder picker show it.
std::optional<gui::Div> search_status_row(const PathPicker& picker) {
    // Rows win over the status: a search that found something but could not read every folder
    // shows its rows and no line here.
    if (!picker.results().empty())
        return std::nullopt;
    std::string status;
    // A running search gets its line only once show_searching is true. Until then, and after a
    // search that ended as Complete, there is no line at all.
    if (picker.status() == PathPicker::Status::Searching && picker.show_searching())
        status = "Searching\u2026";
    else if (picker.status() == PathPicker::Status::SomeUnreadable)
        status = "Some folders could not be read";
    else
        return std::nullopt;
    return gui::div()
        .id("path-search-status")
        .p_y(gui::rems(0.25f))
        .p_x(gui::rems(1))
        .text_size(gui::abs_rems(0.75f))
        .text_color(gui::rgb(role::soft_text))
        .child(gui::text(std::move(status)));
}

}  // namespace

// Turns the list's section and row into a flat index, the one that rows, labels and the picker
// use. With sections starting at 0, 1 and 3, section 2 row 1 is 3 + 1 = 4. The last check covers
// sections that reach past the rows; callers must be ready for none.
std::optional<std::size_t> PathRows::index_of(IndexPath path) const {
    if (path.section >= sections.size() || path.row >= sections[path.section].len)
        return std::nullopt;
    const std::size_t index = sections[path.section].first + path.row;
    return index < rows.size() ? std::optional<std::size_t>(index) : std::nullopt;
}

// The inverse of index_of: with sections starting at 0, 1 and 3, flat index 4 becomes section 2,
// row 1. An index that no section covers gives none, which sync_rows takes as no highlight.
std::optional<IndexPath> PathRows::path_of(std::size_t index) const {
    auto at = section_row(sections, index);
    if (!at)
        return std::nullopt;
    return IndexPath{at->section, at->row, 0};
}

gui::AnyElement PathRows::render_section_header(std::size_t section, gui::Window&, Cx&) {
    // An untitled section, such as the pinned typed folder's, gets an empty element instead of a
    // blank line. The same happens once the picker is gone, as the rows hold it only weakly.
    if (section >= sections.size() || sections[section].title.empty() || !picker.upgrade())
        return {};
    const std::string& title = sections[section].title;
    // The folder picker draws its own small, truncating title, because the title may be a long
    // folder path; the file search uses the shared label row.
    if (folders)
        return gui::div()
            .id(gui::ElementId("path-section", static_cast<int64_t>(section)))
            .w_full()
            .overflow_hidden()
            .whitespace_nowrap()
            .truncate()
            .pt(gui::rems(0.375f))
            .pr(gui::rems(0.5f))
            .pl(gui::rems(0.5f))
            .pb(gui::rems(0.125f))
            .text_size(gui::abs_rems(0.75f))
            .text_color(gui::rgb(role::soft_text))
            .child(gui::text(title));
    return gui::div()
        .id(gui::ElementId("path-section", static_cast<int64_t>(section)))
        .child(ui::ui_label_row(title));
}

// Builds one list row for either form. A path that maps to no flat index still yields a decorated
// item, only without content, so the list always gets an element back for the row it asked for.
gui::AnyElement PathRows::render_row(List& list, IndexPath path, gui::Window&, Cx& cx) {
    // Rows are laid out alone at their content's width; they take the list's whole width so that
    // the highlight spans it.
    const float width = list.scroll_handle.viewport_size().width;
    components::list::ListItem item =
        list.decorate(components::list::ListItem(path), path).style([width](gui::Style& s) {
            // This is a minimum and not a fixed width, so the row fills the viewport but may still
            // be laid out wider.
            s.layout.min_size.width = gui::length(gui::px(width));
        });
    const std::optional<std::size_t> at = index_of(path);
    if (folders && at) {
        item = std::move(item).child(render_folder_row(*at, cx));
    } else if (at) {
        const std::size_t index = *at;
        // A name may hold any byte but the slash: shown with its control characters as escapes,
        // the letters typed are marked where the user sees them.
        const std::string name = common::visible_name(name_of(rows[index].path));
        std::vector<gui::Highlight> marks;
        // The match runs on the escaped name and not on the raw one, because the positions it
        // returns are offsets into the text handed to styled_text. Offsets into the raw name would
        // drift after each escaped character.
        const file_search::FuzzyAtom atom = file_search::query_atom(needle);
        for (auto [start, end] : file_search::fuzzy_match_positions(atom, name)) {
            gui::TextStyleRefinement style;
            style.color = gui::rgb(role::accent);
            marks.push_back({start, end, style});
        }
        // The ids carry the flat index, so they stay unique across sections, where the row number
        // alone would repeat.
        auto row = components::list::ui_list_row_base()
                       .id("path-choice#" + std::to_string(index))
                       .w_full()
                       .gap(gui::rems(0.5f))
                       .cursor_pointer()
                       .child(gui::svg()
                                  .path(rows[index].directory ? "icons/folder-fill.svg"
                                                              : "icons/file-line.svg")
                                  .size(gui::px(14))
                                  .flex_none())
                       .child(gui::div()
                                  .id("path-choice-name#" + std::to_string(index))
                                  .min_w(gui::px(0))
                                  .overflow_hidden()
                                  .whitespace_nowrap()
                                  .truncate()
                                  .child(gui::styled_text(name, std::move(marks))));
        // Labels run parallel to rows, with an empty entry where a row has no parent to show,
        // hence both the bounds check and the check for a value.
        if (index < labels.size() && labels[index])
            row = std::move(row).child(gui::div()
                                           .min_w(gui::px(0))
                                           .overflow_hidden()
                                           .whitespace_nowrap()
                                           .truncate()
                                           .text_size(gui::abs_rems(0.75f))
                                           .text_color(gui::rgb(role::muted_text))
                                           .child(gui::text(*labels[index])));
        item = std::move(item).child(std::move(row));
    }
    // With ClickConfirms::Yes a click on the row comes back as a Confirm event, which the
    // subscription in make turns into a select followed by a confirm on the picker.
    return List::wrap_row(cx.weak_entity(), path, std::move(item),
                          components::list::ClickConfirms::Yes);
}

// Draws a folder picker row: icon, marked name, optional parent label and a button that enters the
// folder. Clicking the row chooses the folder, while clicking the button only moves the query into
// it.
gui::AnyElement PathRows::render_folder_row(std::size_t index, Cx& cx) {
    // The typed folder, when there is one, is always flat row 0, which is also the row that
    // path_sections sets apart as pinned. Both depend on sync_rows setting the label and the
    // sections from the same typed_folder_row answer.
    const bool typed_row = index == 0 && typed_folder_label;
    // The typed folder shows its full display label instead of its last component. That label was
    // already escaped in sync_rows, so only the plain names are escaped here.
    const std::string name =
        typed_row ? *typed_folder_label : common::visible_name(name_of(rows[index].path));
    std::vector<gui::Highlight> marks;
    const file_search::FuzzyAtom atom = file_search::query_atom(needle);
    for (auto [start, end] : file_search::fuzzy_match_positions(atom, name)) {
        gui::TextStyleRefinement style;
        style.color = gui::rgb(role::accent);
        marks.push_back({start, end, style});
    }
    // The name takes at most 70 percent of the width and does not shrink; the parent label gets
    // what is left and is truncated first. The zero minimum widths are what allow the truncation
    // inside a flex row.
    auto label = gui::div()
                     .flex_1()
                     .min_w(gui::px(0))
                     .flex_row()
                     .items_center()
                     .gap(gui::rems(0.5f))
                     .child(gui::div()
                                .flex_none()
                                .max_w(gui::percent(70))
                                .overflow_hidden()
                                .whitespace_nowrap()
                                .truncate()
                                .child(gui::styled_text(name, std::move(marks))));
    if (index < labels.size() && labels[index])
        label = std::move(label).child(gui::div()
                                           .flex_1()
                                           .min_w(gui::px(0))
                                           .overflow_hidden()
                                           .whitespace_nowrap()
                                           .truncate()
                                           .text_size(gui::abs_rems(0.75f))
                                           .text_color(gui::rgb(role::muted_text))
                                           .child(gui::text(*labels[index])));
    // The typed folder's own row gets no button, since the query already stands in that folder and
    // entering it would lead nowhere new.
    const bool enters = !typed_row && rows[index].directory;
    auto row = components::list::ui_list_row_base()
                   .id(gui::ElementId("folder-picker-row", static_cast<int64_t>(index)))
                   .w_full()
                   .h(gui::rems(1.75f))
                   .p_x(gui::rems(0.5f))
                   .gap(gui::rems(0.5f))
                   .cursor_pointer()
                   .child(file_icons::icon_for(cx.app(), name_of(rows[index].path),
                                               file_icons::IconKind::Folder, 14))
                   .child(std::move(label));
    // The button brings its own padding, so the right padding is cut from 0.5 to 0.1875 rem to
    // keep it near the edge.
    if (enters)
        row =
            std::move(row)
                .pr(gui::rems(0.1875f))
                .child(gui::div()
                           .id(gui::ElementId("folder-picker-enter", static_cast<int64_t>(index)))
                           .flex_none()
                           .size(gui::rems(1.375f))
                           .flex()
                           .items_center()
                           .justify_center()
                           .rounded(gui::abs_rems(0.375f))
                           .cursor_pointer()
                           .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
                           .child(gui::svg()
                                      .path("icons/right-line.svg")
                                      .size(gui::px(14))
                                      .color(gui::rgb(role::muted_text)))
                           .on_click([descend = descend, index](const gui::ClickEvent&,
                                                                gui::Window& w, gui::App& app) {
                               // The row under the button would take the folder instead.
                               w.stop_propagation();
                               // The handler holds its own copy of descend, which make sets for
                               // the folder picker alone; an unset one makes the button do
                               // nothing.
                               if (descend)
                                   descend(index, w, app);
                           }));
    return gui::AnyElement(std::move(row));
}

gui::AnyElement PathRows::render_search_header(components::list::QueryInput* input, gui::Window&,
                                               Cx&) {
    return components::list::ui_search_input_row("folder-picker", input)
        .h(gui::rems(3))
        .p_x(gui::rems(1))
        .text_size(gui::abs_rems(0.8125f))
        .bg(gui::transparent_black())
        .flex_none();
}

// Shown by the file search only after a search has ended without error and for the current query,
// which is what done stands for. A search that could not read some folders also counts as done, so
// this line can appear together with the status line below the list.
gui::AnyElement PathRows::render_empty(List&, gui::Window&, Cx&) {
    // The folder picker says it once, from its result area.
    if (!done || folders)
        return {};
    return components::list::ui_list_row_base()
        .id("path-search-empty")
        .text_color(gui::rgb(role::soft_text))
        .child(gui::AnyElement("No matching files"));
}

// Called by the list whenever its own query changes, which happens in the file search only. The
// call is deferred because the list is in the middle of its update here, and an answer from the
// picker would run sync_rows, which updates that same list. The query is copied, since the
// reference need not last until then, and a picker that is gone by that time is ignored.
gui::Task<void> PathRows::update_matches(const std::string& query, gui::Window&, Cx& cx) {
    // The picker searches in the background and answers through its own notifications.
    cx.app().defer([picker = picker, query](gui::App& app) {
        (void)picker.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
            p.set_query(query, kTypingDelay, pcx);
        });
    });
    // The list gets a finished task at once, as it has nothing to wait for: the matches arrive
    // later through the observer on the picker.
    return components::list::ready_task();
}

gui::Entity<PathSearch> PathSearch::create(Path root, std::vector<Path> roots, gui::Window& window,
                                           gui::App& app) {
    return make(std::move(root), std::move(roots), PickKind::Files, window, app);
}

// The folder picker starts from one folder and has no further roots.
gui::Entity<PathSearch> PathSearch::create_folder_search(Path start, gui::Window& window,
                                                         gui::App& app) {
    return make(std::move(start), {}, PickKind::Folders, window, app);
}

// Builds the view from the inside out: the picker first, then the list whose rows point at it,
// then the folder picker's input, and the subscriptions that tie them together. The nested
// builders capture by reference and move the paths out, so each has to run exactly once and before
// make returns.
gui::Entity<PathSearch> PathSearch::make(Path root, std::vector<Path> roots, PickKind kind,
                                         gui::Window& window, gui::App& app) {
    const bool folders = kind == PickKind::Folders;
    return app.new_entity<PathSearch>([&](gui::Context<PathSearch>& cx) {
        PathSearch view;
        view.folders_ = folders;
        view.picker_ = app.new_entity<PathPicker>([&](gui::Context<PathPicker>& pcx) {
            return PathPicker(std::move(root), std::move(roots), pcx, kind);
        });
        PathRows rows;
        // The view owns the picker, while the rows hold it weakly, so a list that outlives the
        // view does not keep the picker and its search alive.
        rows.picker = view.picker_.downgrade();
        rows.folders = folders;
        // Entering a folder means putting the row's completion into the query, so the folder is
        // listed as if its path had been typed. The callback lives in the list that the view owns,
        // so it holds the view weakly; a strong handle would form a cycle and neither would ever
        // be freed.
        if (folders)
            rows.descend = [self = cx.weak_entity()](std::size_t row, gui::Window& w, gui::App& a) {
                auto strong = self.upgrade();
                if (!strong)
                    return;
                // The text is taken out before the update starts, since set_query_text changes the
                // query that the completion was derived from. A row without a completion leaves
                // the query alone.
                const auto text = strong->read(a).picker_.read(a).completion(row);
                if (text)
                    strong->update(a, [&](PathSearch& s, gui::Context<PathSearch>& scx) {
                        s.set_query_text(*text, w, scx.app());
                    });
            };
        // The file search's query is the list's own; the folder picker keeps its query above the
        // results, which may be drawn apart from it.
        view.list_ = PathRows::List::create(
            std::move(rows),
            folders ? components::list::Searchable::No : components::list::Searchable::Yes, window,
            app);
        // Only the folder picker has a query_. Elsewhere in the class an empty query_ is how the
        // methods tell that the text lives in the list's own input.
        if (folders) {
            view.query_ = app.new_entity<components::InputState>(
                [&](gui::Context<components::InputState>& icx) {
                    return components::InputState(window, icx).placeholder("Search folders\u2026");
                });
            // The input starts with the prefix the picker chose for its start folder, or empty
            // when it has none, so the user can go on typing from there.
            const std::string prefix = view.picker_.read(app).prefix().value_or("");
            view.query_->update(
                app, [&](components::InputState& i, auto& icx) { i.set_value(prefix, icx); });
            // The window is captured by id, because the input's events can arrive after the window
            // has closed; each use looks it up again and copes with null.
            view.subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
                *view.query_, [window_id = window.id()](PathSearch& s, const auto&,
                                                        const components::InputEvent& e,
                                                        gui::Context<PathSearch>& scx) {
                    // Every edit, typed or set by code, arrives here as a Change, so
                    // set_query_text need not tell the picker about the new text itself.
                    if (std::holds_alternative<components::InputEvent::Change>(e.kind)) {
                        if (gui::Window* w = gui::find_window(scx.app(), window_id))
                            s.on_query_text(*w, scx);
                        return;
                    }
                    // What remains of interest is the loss of focus, and that closes only the chat
                    // and popup placements. In a dialog the picker stays as long as the dialog
                    // does.
                    if (!std::holds_alternative<components::InputEvent::Blur>(e.kind) ||
                        s.placement_ == Placement::Dialog)
                        return;
                    // Once the focus has settled: a press inside the picker keeps it.
                    scx.defer([window_id](PathSearch& v, gui::Context<PathSearch>& dcx) {
                        // Focus in the input or anywhere inside the list keeps the picker open. If
                        // the window can no longer be found there is nothing left to hold the
                        // focus, and the picker is dismissed too.
                        gui::Window* w = gui::find_window(dcx.app(), window_id);
                        if (w && ((v.query_ && v.query_->read(dcx.app()).is_focused(*w)) ||
                                  w->contains_focused(v.list_.read(dcx.app()).focus_handle)))
                            return;
                        dcx.emit(Dismissed{});
                    });
                }));
        }
        // Translates the picker's single event into the one that fits the kind of search, so an
        // owner of the view listens for files or folders without knowing the picker.
        view.subscriptions_.push_back(cx.subscribe<PathPicker::Picked>(
            view.picker_, [kind](PathSearch&, const auto&, const PathPicker::Picked& picked,
                                 gui::Context<PathSearch>& scx) {
                if (kind == PickKind::Folders)
                    scx.emit(FolderChosen{picked.path});
                else
                    scx.emit(Chosen{picked.path});
            }));
        // This is the way back from the picker to the screen. The rows are copied before the
        // notify, so the redraw it causes already sees the new results, sections and highlight.
        view.subscriptions_.push_back(
            cx.observe(view.picker_, [](PathSearch& s, const auto&, gui::Context<PathSearch>& scx) {
                s.sync_rows(scx.app());
                scx.notify();
            }));
        // The list scrolls and changes its highlight on its own, and the view has to be redrawn
        // with it.
        view.subscriptions_.push_back(cx.observe(
            view.list_,
            [](PathSearch&, const auto&, gui::Context<PathSearch>& scx) { scx.notify(); }));
        view.subscriptions_.push_back(cx.subscribe<ListEvent>(
            view.list_,
            [](PathSearch& s, const auto&, const ListEvent& e, gui::Context<PathSearch>& scx) {
                // Cancel works in two steps: with text in the query it only clears the text, and
                // with an empty query it dismisses the search.
                if (e.kind == ListEvent::Kind::Cancel) {
                    if (!s.clear_query(scx.app()))
                        scx.emit(Dismissed{});
                    return;
                }
                const std::optional<std::size_t> at =
                    s.list_.read(scx.app()).delegate.index_of(e.index_path);
                // An event for a row that the current sections no longer hold is dropped.
                if (!at)
                    return;
                // From here on only the flat index is kept, as the picker knows nothing of
                // sections.
                const std::size_t row = *at;
                const bool confirm = e.kind == ListEvent::Kind::Confirm;
                // Not while the list reports its event.
                scx.app().defer([picker = s.picker_, row, confirm](gui::App& app) {
                    picker.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                        // Checked inside the deferred call and not before it, because the query
                        // can change in between. The row number belongs to the old results then,
                        // and acting on it could choose a path the user never pointed at.
                        if (p.stale())
                            return;
                        // Selecting comes first, because confirm takes no row and acts on what is
                        // selected. An event other than Confirm just moves the highlight.
                        p.select(row, pcx);
                        if (confirm)
                            p.confirm(pcx);
                    });
                });
            }));
        // The scope shows in the placeholder; a change elsewhere searches the other folders.
        view.subscriptions_.push_back(
            cx.observe_global<settings::Settings>([](PathSearch& s, gui::Context<PathSearch>& scx) {
                // A redraw is enough here, as render reads the setting afresh for the placeholder
                // and the chip.
                scx.notify();
                (void)s;
            }));
        // The observer above reacts only to later notifications, so whatever the picker holds
        // right after its construction is copied in by hand. Without this the folder picker could
        // open with an empty list.
        if (folders)
            view.sync_rows(app);
        return view;
    });
}

// Hands the folder input's text to the picker. The file search never gets past the first check,
// since its text travels through PathRows::update_matches.
void PathSearch::on_query_text(gui::Window& window, gui::Context<PathSearch>& cx) {
    if (!query_)
        return;
    const std::string text = query_->read(cx.app()).text_string();
    // "src/~/notes" starts again from home: the query becomes "~/notes" (which comes back here).
    if (auto restarted = restart_at_home(text)) {
        // Deferred because this runs inside the handling of the input's own event, and setting the
        // text updates that input again. The new text raises another Change and a second pass
        // through here, which must find nothing to restart, or the two would chase each other
        // without end.
        cx.defer([restarted = *restarted, window_id = window.id()](PathSearch& s,
                                                                   gui::Context<PathSearch>& dcx) {
            if (gui::Window* w = gui::find_window(dcx.app(), window_id))
                s.set_query_text(restarted, *w, dcx.app());
        });
        // The picker is not told about the text before the restart, so no search begins for a path
        // that is about to be replaced.
        return;
    }
    picker_.update(cx.app(), [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
        p.set_query(text, kTypingDelay, pcx);
    });
}

// Replaces the query in whichever input holds it; the picker hears of it through that input's
// change handling. The folder input also takes the focus, so typing can go on after a click on a
// row's enter button. The file search leaves the focus where it is.
void PathSearch::set_query_text(const std::string& text, gui::Window& window, gui::App& app) {
    if (query_) {
        query_->update(app,
                       [&](components::InputState& i, gui::Context<components::InputState>& c) {
                           i.set_value(text, c);
                           i.focus(window, c);
                       });
        return;
    }
    const auto& state = list_.read(app);
    // A list created without its own search field has no query input, and the text is then
    // dropped.
    if (state.query_input)
        state.query_input->set_text(text, app);
}

// Moves the highlight by one and wraps at both ends. It is changed in the picker, and the list
// follows through sync_rows, so this works even where the results are drawn apart from the query.
void PathSearch::move_selection(bool down, gui::App& app) {
    picker_.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
        const std::size_t n = p.results().size();
        // Besides having nothing to select, an empty result would make the remainders below divide
        // by zero.
        if (n == 0)
            return;
        std::size_t next = 0;
        // Of 3 rows, down from 2 gives 3 % 3 = 0 and up from 0 gives (0 + 3 - 1) % 3 = 2. Adding n
        // before taking 1 away keeps the unsigned value from wrapping below zero. With nothing
        // highlighted, down starts at the first row and up at the last.
        if (p.selected())
            next = down ? (*p.selected() + 1) % n : (*p.selected() + n - 1) % n;
        else
            next = down ? 0 : n - 1;
        p.select(next, pcx);
    });
}

// Puts the path of the highlighted row into the query, or of the first row when none is
// highlighted. It chooses nothing: the search goes on from the longer text. Without a completion
// for the row the query stays as it is.
void PathSearch::complete(gui::Window& window, gui::App& app) {
    const PathPicker& p = picker_.read(app);
    const auto text = p.completion(p.selected().value_or(0));
    if (text)
        set_query_text(*text, window, app);
}

void PathSearch::create_folder(gui::App& app) {
    picker_.update(app, [](PathPicker& p, gui::Context<PathPicker>& pcx) { p.create_folder(pcx); });
}

// Confirms without naming a row, as Enter does, so the picker itself decides between the
// highlighted row and what was typed.
void PathSearch::accept(gui::App& app) {
    picker_.update(app, [](PathPicker& p, gui::Context<PathPicker>& pcx) { p.confirm(pcx); });
}

bool PathSearch::can_accept(const gui::App& app) const {
    return picker_.read(app).can_accept();
}

// True while an input method holds unfinished text in whichever input carries the query. Key
// handlers ask this first, because Tab, Enter and the arrows may belong to the composition then.
bool PathSearch::composing(const gui::App& app) const {
    if (query_)
        return query_->read(app).marked_range().has_value();
    const auto& list = list_.read(app);
    return list.query_input && list.query_input->composing(app);
}

// Copies the picker's state into the list's delegate in one go. Rows, labels, sections and the
// typed folder's label all refer to the same flat indices, so they have to be replaced together;
// an update to just one would point at the wrong rows. It runs on each notification of the picker.
void PathSearch::sync_rows(gui::App& app) {
    const PathPicker& picker = picker_.read(app);
    std::vector<std::optional<std::string>> labels;
    for (std::size_t i = 0; i < picker.results().size(); ++i) {
        std::optional<std::string> label = picker.parent_label(i);
        // A row without a label still adds an empty entry, which keeps label i beside row i.
        labels.push_back(label ? std::optional<std::string>(common::visible_name(*label))
                               : std::nullopt);
    }
    // One escaped string serves twice, as the name of the pinned typed row and as the title of the
    // section for the remaining rows.
    const std::string directory = common::visible_name(picker.directory_label());
    list_.update(app, [&](PathRows::List& l, PathRows::Cx& lcx) {
        l.delegate.rows = picker.results();
        l.delegate.labels = std::move(labels);
        // The needle comes with the results and not from the input, whose text may already be
        // ahead of them, so the marked letters fit the rows on screen.
        l.delegate.needle = picker.results_needle();
        l.delegate.typed_folder_label =
            picker.typed_folder_row() ? std::optional<std::string>(directory) : std::nullopt;
        // An error or results of an older query do not count as done, which keeps render_empty
        // from claiming that nothing matches.
        l.delegate.done =
            picker.status() != PathPicker::Status::Searching && !picker.error() && !picker.stale();
        // Results drawn from more than one root are titled "Workspaces"; with a single root the
        // title is the folder's label.
        l.delegate.sections =
            path_sections(picker.results().size(), picker.typed_folder_row(), picker.recent_count(),
                          picker.results_roots().size() > 1, directory);
        // Has to come after the sections are set, since path_of reads them. Done earlier, it would
        // place the new selection by the old sections.
        const std::optional<IndexPath> selected =
            picker.selected() ? l.delegate.path_of(*picker.selected()) : std::nullopt;
        // The list scrolls only when the highlight really moved. Further batches that leave it in
        // place would otherwise pull the list back to the highlighted row each time, while the
        // user is scrolling. The comparison is by section and row, so a highlight that shifts to
        // another section scrolls as well.
        if (l.selected != selected) {
            l.selected = selected;
            l.scroll_to = selected;
        }
        lcx.notify();
    });
}

// Gives the keys to the query wherever it lives: the folder input, else the list's search field,
// else the list itself.
void PathSearch::focus(gui::Window& window, gui::App& app) {
    if (query_) {
        query_->update(app, [&](components::InputState& i,
                                gui::Context<components::InputState>& c) { i.focus(window, c); });
        return;
    }
    const auto& state = list_.read(app);
    if (state.query_input)
        state.query_input->focus(window, app);
    else
        window.focus(state.focus_handle);
}

// Reports whether there was any text to clear. The Cancel handler relies on false for an empty
// query, as that is its signal to dismiss.
bool PathSearch::clear_query(gui::App& app) {
    if (query_) {
        if (query_->read(app).text_string().empty())
            return false;
        query_->update(app, [](components::InputState& i, gui::Context<components::InputState>& c) {
            i.set_value("", c);
        });
        return true;
    }
    const auto& state = list_.read(app);
    if (!state.query_input || state.query_input->text(app).empty())
        return false;
    state.query_input->set_text("", app);
    return true;
}

// Switches the file search between the current workspace and all of them. The folder picker has no
// such scope and ignores the call, so the shared setting is not flipped by accident from there.
void PathSearch::toggle_search_scope(gui::Window& window, gui::Context<PathSearch>& cx) {
    if (picker_.read(cx.app()).kind() == PickKind::Folders)
        return;
    // The setting changes first, because scope_toggled is given no value and is told only that
    // something changed.
    settings::toggle_setting(cx.app(),
                             [](settings::Config& c) -> bool& { return c.search_all_workspaces; });
    picker_.update(cx.app(),
                   [](PathPicker& p, gui::Context<PathPicker>& pcx) { p.scope_toggled(pcx); });
    // Pressing the chip can take the focus away from the query, so it is handed back and typing
    // goes on.
    focus(window, cx.app());
    cx.notify();
}

// Draws the file search from top to bottom: query and list, the status line, an error, the missing
// workspace folders, and a footer with the scope chip. The folder picker branches off at once to
// its own layout.
gui::AnyElement PathSearch::render(gui::Window& window, gui::Context<PathSearch>& cx) {
    if (folders_)
        return render_folders(window, cx);
    const PathPicker& picker = picker_.read(cx.app());
    const bool all = settings::config_or_defaults(cx.app()).search_all_workspaces;
    // The handlers below are stored with the elements and may run after the view is gone, so they
    // hold it weakly and check.
    auto self = cx.weak_entity();
    auto root =
        gui::div()
            .id("path-search")
            .key_context("CommandPalette")
            .flex_col()
            .w_full()
            .min_h(gui::px(0))
            .text_size(gui::abs_rems(0.8125f))
            // Enter opens the highlighted row, or a typed path, even with no row highlighted.
            .capture_action<::ui::Confirm>(
                [self](const ::ui::Confirm&, gui::Window&, gui::App& app) {
                    auto view = self.upgrade();
                    if (!view)
                        return;
                    // The action is captured on its way down, before the list sees it. The list
                    // reports a Confirm only for a row, while the picker can also act on the typed
                    // text.
                    view->read(app).picker_.update(
                        app, [](PathPicker& p, gui::Context<PathPicker>& pcx) { p.confirm(pcx); });
                })
            // Tab puts the highlighted (else the first) row's path into the query.
            .capture_action<input::IndentInline>([self](const input::IndentInline&,
                                                        gui::ActionPropagation& p, gui::Window& w,
                                                        gui::App& app) {
                auto view = self.upgrade();
                if (!view)
                    return p.propagate();
                // Passing the action on leaves Tab to the input method. Without the explicit
                // propagate, a captured action stops here.
                if (view->read(app).composing(app))
                    return p.propagate();
                // The text is replaced only after the key has been dispatched, since the input
                // that is about to change may be part of that dispatch. By then the view or the
                // window can be gone, so both are looked up again.
                app.defer([self, window_id = w.id()](gui::App& a) {
                    auto v = self.upgrade();
                    gui::Window* win = gui::find_window(a, window_id);
                    if (v && win)
                        v->update(a, [&](PathSearch& s, gui::Context<PathSearch>& scx) {
                            s.complete(*win, scx.app());
                        });
                });
            })
            .capture_action<::command_palette::ToggleSearchScope>(
                [self](const ::command_palette::ToggleSearchScope&, gui::Window& w, gui::App& app) {
                    (void)self.update(app, [&](PathSearch& s, gui::Context<PathSearch>& scx) {
                        s.toggle_search_scope(w, scx);
                    });
                })
            .child(gui::div()
                       .id("palette-choices")
                       .flex_col()
                       .min_h(gui::px(0))
                       .child(components::list::List<PathRows>(list_)
                                  .search_placeholder(all ? "Search all workspaces\u2026"
                                                          : "Search current workspace\u2026")
                                  .max_h(gui::rems(18.75f))
                                  .p_x(gui::rems(0.375f))
                                  .style([](gui::Style& s) {
                                      // A flex child does not shrink below its content by default.
                                      // The zero minimum lets the list give way and scroll, so it
                                      // does not push the footer out.
                                      s.layout.min_size.height = gui::length(gui::px(0));
                                  })));
    // The line sits outside the list, so it can show next to the list's own empty row.
    if (auto status = search_status_row(picker))
        root = std::move(root).child(std::move(*status));
    if (picker.error())
        root = std::move(root).child(gui::div()
                                         .id("path-search-error")
                                         .p_x(gui::rems(1))
                                         .pb(gui::rems(0.625f))
                                         .text_size(gui::abs_rems(0.75f))
                                         .text_color(gui::rgb(role::danger))
                                         .child(gui::text(common::visible_name(*picker.error()))));
    // A workspace folder that is gone is named once; the others are searched all the same.
    for (std::size_t i = 0; i < picker.missing_roots().size(); ++i)
        root = std::move(root).child(
            gui::div()
                .id(gui::ElementId("path-search-missing", static_cast<int64_t>(i)))
                .p_x(gui::rems(1))
                .pb(gui::rems(0.625f))
                .text_size(gui::abs_rems(0.75f))
                .text_color(gui::rgb(role::danger))
                .child(gui::text(common::visible_name(picker.missing_roots()[i]))));
    // The scope chip: lit while every workspace's folder is searched.
    auto chip = gui::div()
                    .id("palette-search-scope")
                    .flex_row()
                    .items_center()
                    .gap(gui::rems(0.375f))
                    .h(gui::rems(1.5f))
                    .p_x(gui::rems(0.4375f))
                    .rounded(gui::abs_rems(0.375f))
                    .cursor_pointer()
                    .text_size(gui::abs_rems(0.6875f))
                    .text_color(all ? gui::rgb(role::text) : gui::rgb(role::soft_text))
                    .child(gui::div()
                               .id("palette-search-scope-toggle")
                               .flex_none()
                               .whitespace_nowrap()
                               .p_x(gui::rems(0.375f))
                               .p_y(gui::rems(0.125f))
                               .rounded(gui::abs_rems(0.375f))
                               .bg(all ? gui::rgba(role::accent_fill) : gui::rgba(role::key_fill))
                               .child(std::string("All workspaces")))
                    .on_click([self](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                        (void)self.update(app, [&](PathSearch& s, gui::Context<PathSearch>& scx) {
                            s.toggle_search_scope(w, scx);
                        });
                    });
    // The shortcut is looked up on each render and follows the user's key bindings; with none
    // bound, the chip shows just its text.
    if (auto keys =
            components::Kbd::binding_for_action(::command_palette::ToggleSearchScope{}, window))
        chip = std::move(chip).child(gui::div()
                                         .flex_none()
                                         .whitespace_nowrap()
                                         .bg(gui::rgba(role::key_fill))
                                         .p_y(gui::rems(0.125f))
                                         .p_x(gui::rems(0.375f))
                                         .rounded(gui::abs_rems(0.375f))
                                         .child(keys->label()));
    // The empty growing element between the two takes up the free space and pushes the chip to the
    // right end.
    return std::move(root).child(ui::ui_compact_row_base()
                                     .id("palette-footer")
                                     .child(ui::key_hint("\u21b5", "Open"))
                                     .child(gui::div().flex_1())
                                     .child(std::move(chip)));
}

// Draws the folder picker's query row and takes the keys that steer the results. They are captured
// here, above the input, because the input would use the arrows and Enter for itself, and the
// results may be drawn elsewhere and never have the focus.
gui::AnyElement PathSearch::render_header(gui::Window&, gui::Context<PathSearch>& cx) {
    auto self = cx.weak_entity();
    // Whether an input method is composing: the keys are the composition's then.
    auto composing = [self](gui::App& app) {
        auto view = self.upgrade();
        // A view that is gone, or one without a folder input, counts as not composing. The
        // handlers then go on to their own checks of the view.
        if (!view || !view->read(app).query_)
            return false;
        return view->read(app).query_->read(app).marked_range().has_value();
    };
    auto row =
        gui::div()
            .id("folder-picker")
            .flex_row()
            .items_center()
            .w_full()
            .text_size(gui::abs_rems(0.8125f))
            .font_weight(gui::FontWeight::Normal)
            .capture_action<input::MoveUp>([self, composing](const input::MoveUp&,
                                                             gui::ActionPropagation& p,
                                                             gui::Window&, gui::App& app) {
                // During a composition the arrows pick among the input method's candidates, so the
                // highlight must not move.
                if (composing(app))
                    return p.propagate();
                (void)self.update(app, [](PathSearch& s, gui::Context<PathSearch>& scx) {
                    s.move_selection(false, scx.app());
                });
            })
            .capture_action<input::MoveDown>([self, composing](const input::MoveDown&,
                                                               gui::ActionPropagation& p,
                                                               gui::Window&, gui::App& app) {
                if (composing(app))
                    return p.propagate();
                (void)self.update(app, [](PathSearch& s, gui::Context<PathSearch>& scx) {
                    s.move_selection(true, scx.app());
                });
            })
            .capture_action<input::Enter>([self, composing](const input::Enter&,
                                                            gui::ActionPropagation& p,
                                                            gui::Window& w, gui::App& app) {
                // Enter ends a composition first; only an Enter outside of one chooses a folder.
                if (composing(app))
                    return p.propagate();
                w.prevent_default();
                // Only the picker's handle is captured, and strongly, so the choice still goes
                // through if the view closes before the deferred call runs.
                if (auto view = self.upgrade())
                    app.defer([picker = view->read(app).picker_](gui::App& a) {
                        picker.update(a, [](PathPicker& pk, gui::Context<PathPicker>& pcx) {
                            pk.confirm(pcx);
                        });
                    });
            })
            .capture_action<input::IndentInline>([self, composing](const input::IndentInline&,
                                                                   gui::ActionPropagation& p,
                                                                   gui::Window& w, gui::App& app) {
                if (composing(app))
                    return p.propagate();
                app.defer([self, window_id = w.id()](gui::App& a) {
                    auto view = self.upgrade();
                    gui::Window* win = gui::find_window(a, window_id);
                    if (view && win)
                        view->update(a, [&](PathSearch& s, gui::Context<PathSearch>& scx) {
                            // Tab works here as it does in the file search: it completes the query
                            // and chooses nothing.
                            s.complete(*win, scx.app());
                        });
                });
            })
            .capture_action<input::Escape>([self](const input::Escape&, gui::ActionPropagation& p,
                                                  gui::Window& w, gui::App& app) {
                auto view = self.upgrade();
                // With no view left there is nothing to dismiss, so Escape goes on to whoever is
                // above.
                if (!view)
                    return p.propagate();
                // In a dialog Escape is the dialog's.
                if (view->read(app).placement_ == Placement::Dialog)
                    return p.propagate();
                w.prevent_default();
                // Outside a dialog a single Escape dismisses the picker even with text in the
                // query, unlike the list's Cancel, which clears the text first. The event is sent
                // once the key has been handled, as its receiver may well remove this view.
                app.defer([self](gui::App& a) {
                    (void)self.update(a, [](PathSearch&, gui::Context<PathSearch>& scx) {
                        scx.emit(Dismissed{});
                    });
                });
            })
            .child(gui::div()
                       .flex_none()
                       .size(gui::px(14))
                       .flex()
                       .items_center()
                       .justify_center()
                       .child(gui::svg()
                                  .path("icons/folder-fill.svg")
                                  .size(gui::px(14))
                                  .color(gui::rgb(role::muted_text))))
            .child(
                gui::div()
                    .flex_1()
                    .min_w(gui::px(0))
                    .child(
                        components::Input(*query_).appearance(false).bordered(false).focus_bordered(
                            false)));
    // The placements differ in size, spacing and background only; the keys behave alike except for
    // Escape. There is no default case, so a new placement has to be added here, or its row is
    // left without height and padding.
    switch (placement_) {
        case Placement::Dialog:
            row = std::move(row)
                      .h(gui::rems(2.125f))
                      .ml(gui::rems(0.25f))
                      .mr(gui::rems(0.25f))
                      .p_x(gui::rems(0.5f))
                      .gap(gui::rems(0.5f))
                      .rounded(gui::abs_rems(0.5f))
                      .bg(gui::rgb(role::field));
            break;
        case Placement::Chat:
            // The chat row has no background of its own, unlike the other two, which draw the
            // query as a filled field.
            row = std::move(row).gap(gui::rems(0.5f)).p_x(gui::rems(0.5f)).h(gui::rems(2));
            break;
        case Placement::Popup:
            row = std::move(row)
                      .gap(gui::rems(0.5f))
                      .p_x(gui::rems(0.5f))
                      .h(gui::rems(2))
                      .rounded(gui::abs_rems(0.5f))
                      .bg(gui::rgb(role::field));
            break;
    }
    return gui::AnyElement(std::move(row));
}

// Draws the folder picker's result area: the row that creates a folder, the matches or a line
// saying there are none, then status and error. In a dialog it is returned as it is; otherwise it
// is wrapped in a floating panel that waits for native views to make room.
gui::AnyElement PathSearch::render_results(gui::Window& window, gui::Context<PathSearch>& cx) {
    const PathPicker& picker = picker_.read(cx.app());
    auto self = cx.weak_entity();
    auto area =
        gui::div()
            .id("folder-picker-results")
            .flex_col()
            .p(gui::rems(0.25f))
            .min_h(gui::px(0))
            .text_size(gui::abs_rems(0.8125f))
            // A press in the results leaves the keys in the query.
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.prevent_default(); });
    // A dialog gives the area whatever height is left. Elsewhere the height is fixed at the same
    // 20.5 rem as the panel around it, so the drop-down does not jump as results come and go.
    if (placement_ == Placement::Dialog)
        area = std::move(area).flex_1();
    else
        area = std::move(area).h(gui::rems(20.5f));
    // The offer to create a folder stands above the list and is no row of it, so the arrow keys do
    // not reach it.
    if (picker.create_candidate()) {
        const std::string shown =
            common::visible_name(display_folder(*picker.create_candidate(), [] {
                // An unset and an empty HOME are treated alike, as no home at all, so an empty
                // path is never taken for the home folder.
                const char* home = std::getenv("HOME");
                return home && *home ? std::optional<Path>(home) : std::nullopt;
            }()));
        area = std::move(area).child(
            components::list::ui_list_row_base()
                .id("folder-picker-create")
                .flex_none()
                .h(gui::rems(1.75f))
                .p_x(gui::rems(0.5f))
                .gap(gui::rems(0.5f))
                .rounded(gui::abs_rems(0.5f))
                .cursor_pointer()
                .bg(gui::rgba(role::quiet_fill))
                .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
                .child(gui::svg()
                           .path("icons/new-folder-fill.svg")
                           .size(gui::px(14))
                           .flex_none()
                           .color(gui::rgb(role::text)))
                .child(
                    gui::div().flex_none().whitespace_nowrap().child(std::string("Create folder")))
                .child(gui::div()
                           .flex_1()
                           .min_w(gui::px(0))
                           .truncate()
                           .whitespace_nowrap()
                           .text_size(gui::abs_rems(0.75f))
                           .text_color(gui::rgb(role::muted_text))
                           .child(gui::text(shown)))
                .on_click([self](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                    // Deferred so that the click has been handled before the picker changes, as a
                    // finished creation may remove the very row that was clicked.
                    app.defer([self](gui::App& a) {
                        (void)self.update(a, [](PathSearch& s, gui::Context<PathSearch>& scx) {
                            s.create_folder(scx.app());
                        });
                    });
                }));
    }
    // At most one of the two is shown. "No matching folders" needs a search that is complete,
    // current and without error, and no folder to create in its place. While a search runs, or
    // when some folders could not be read, search_status_row speaks for the empty area instead.
    if (!picker.results().empty()) {
        area = std::move(area).child(
            gui::div()
                .flex_col()
                .flex_1()
                .min_h(gui::px(0))
                .child(components::list::List<PathRows>(list_).style(
                    [](gui::Style& s) { s.layout.min_size.height = gui::length(gui::px(0)); })));
    } else if (picker.status() == PathPicker::Status::Complete && !picker.error() &&
               !picker.create_candidate() && !picker.stale()) {
        area = std::move(area).child(components::list::ui_list_row_base()
                                         .id("folder-picker-empty")
                                         .flex_none()
                                         .h(gui::rems(1.75f))
                                         .p_x(gui::rems(0.5f))
                                         .gap(gui::rems(0.5f))
                                         .text_color(gui::rgb(role::soft_text))
                                         .child(std::string("No matching folders")));
    }
    if (auto status = search_status_row(picker))
        area = std::move(area).child(std::move(*status));
    if (picker.error())
        area = std::move(area).child(gui::div()
                                         .id("path-search-error")
                                         .p_y(gui::rems(0.25f))
                                         .p_x(gui::rems(0.5f))
                                         .text_size(gui::abs_rems(0.75f))
                                         .text_color(gui::rgb(role::danger))
                                         .child(gui::text(common::visible_name(*picker.error()))));
    // The dialog's results are part of its normal layout and float over nothing, so they need
    // neither the cover nor the wait.
    if (placement_ == Placement::Dialog)
        return gui::AnyElement(std::move(area));
    // The drop-down covers native views, which step aside from its bounds; until they have
    // (the frame after its bounds were first given), it is not drawn, so it never blinks under
    // them.
    const bool shown = window.native_regions_hit(*popup_bounds_);
    // The canvas draws nothing. It fills the panel, which makes its bounds the panel's own, and
    // reports them on each paint so that native views underneath can step aside. The cell is
    // shared with the view, so the bounds written here are the ones that the next render checks.
    auto cover = gui::canvas(nullptr, [bounds_cell = popup_bounds_](gui::Bounds<> bounds,
                                                                    gui::Window& w, gui::App&) {
                     w.push_cover_frame(bounds);
                     // A new frame is requested only when the bounds are new or have changed.
                     // Asking on every paint would keep the window redrawing forever.
                     if (!*bounds_cell || **bounds_cell != bounds) {
                         *bounds_cell = bounds;
                         w.refresh();
                     }
                 }).absolute_fill();
    auto panel = ui::ui_panel_base();
    // The hidden panel stays in the tree with zero opacity instead of being left out, because the
    // cover inside it has to be painted for the bounds to become known. Leaving it out would mean
    // waiting for bounds that never come.
    panel.base = std::move(panel.base)
                     .id("folder-picker-popup")
                     .relative()
                     .opacity(shown ? 1.0f : 0.0f)
                     .child(std::move(cover))
                     .w_full()
                     .h(gui::rems(20.5f))
                     .overflow_hidden()
                     .rounded(gui::abs_rems(0.75f))
                     .child(std::move(area));
    return std::move(panel).render();
}

// Arranges query and results by placement: the chat shows only the query row here, the dialog
// stacks both in its full height, and the popup hangs the results below the row.
gui::AnyElement PathSearch::render_folders(gui::Window& window, gui::Context<PathSearch>& cx) {
    auto root = gui::div().id("path-search").key_context("FolderPicker").w_full();
    switch (placement_) {
        case Placement::Chat:
            return gui::AnyElement(std::move(root).child(render_header(window, cx)));
        case Placement::Dialog:
            // The zero minimum height, together with the growing result area, keeps a long list
            // scrolling inside the dialog instead of stretching it.
            return gui::AnyElement(std::move(root)
                                       .h_full()
                                       .min_h(gui::px(0))
                                       .flex_col()
                                       .gap(gui::rems(0.125f))
                                       .child(render_header(window, cx))
                                       .child(render_results(window, cx)));
        case Placement::Popup:
            // The popup is built below. Its results are placed absolutely at 100 percent of the
            // row's height, so they begin right under it and opening them does not move the
            // content that follows.
            break;
    }
    // The drop-down is drawn above what follows the picker.
    return gui::AnyElement(
        std::move(root)
            .relative()
            .child(render_header(window, cx))
            .child(gui::deferred(gui::AnyElement(gui::div()
                                                     .absolute()
                                                     .top(gui::percent(100))
                                                     .left(gui::px(0))
                                                     .right(gui::px(0))
                                                     .pt(gui::rems(0.25f))
                                                     .child(render_results(window, cx))))
                       .priority(1)));
}

}  // namespace zephrin::path_search::view
