#include "path_search/view.h"

#include <chrono>

#include "common/view_actions.h"
#include "components/actions.h"
#include "components/kbd.h"
#include "components/list/delegate_rows.h"
#include "components/list/list.h"
#include "components/list/shared_rows.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "file_search/fuzzy.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::path_search::view {

using components::list::IndexPath;
using components::list::ListEvent;

namespace {

constexpr auto kTypingDelay = std::chrono::milliseconds(120);

std::string name_of(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    return name.empty() ? path.string() : name;
}

gui::AnyElement key_hint(std::string glyph, std::string label) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rems(0.375f))
        .text_size(gui::abs_rems(0.6875f))
        .text_color(gui::rgb(role::soft_text))
        .child(gui::div()
                   .flex_none()
                   .bg(gui::rgba(role::key_fill))
                   .p_y(gui::rems(0.125f))
                   .p_x(gui::rems(0.375f))
                   .rounded(gui::abs_rems(0.375f))
                   .child(std::move(glyph)))
        .child(std::move(label));
}

}  // namespace

gui::AnyElement PathRows::render_row(List& list, IndexPath path, gui::Window&, Cx& cx) {
    // Rows are laid out alone at their content's width; they take the list's whole width so that
    // the highlight spans it.
    const float width = list.scroll_handle.viewport_size().width;
    components::list::ListItem item =
        list.decorate(components::list::ListItem(path), path).style([width](gui::Style& s) {
            s.layout.min_size.width = gui::length(gui::px(width));
        });
    if (path.section == 0 && path.row < rows.size()) {
        const std::size_t index = path.row;
        const std::string name = name_of(rows[index].path);
        std::vector<gui::Highlight> marks;
        const file_search::FuzzyAtom atom = file_search::query_atom(needle);
        for (auto [start, end] : file_search::fuzzy_match_positions(atom, name)) {
            gui::TextStyleRefinement style;
            style.color = gui::rgb(role::accent);
            marks.push_back({start, end, style});
        }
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
                       .child(gui::div().flex_none().whitespace_nowrap().child(
                           gui::styled_text(name, std::move(marks))));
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
    return List::wrap_row(cx.weak_entity(), path, std::move(item),
                          components::list::ClickConfirms::Yes);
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

gui::AnyElement PathRows::render_empty(List&, gui::Window&, Cx&) {
    if (!done)
        return {};
    return components::list::ui_list_row_base()
        .id("path-search-empty")
        .text_color(gui::rgb(role::soft_text))
        .child(gui::AnyElement("No matching files"));
}

gui::Task<void> PathRows::update_matches(const std::string& query, gui::Window&, Cx& cx) {
    // The picker searches in the background and answers through its own notifications.
    cx.app().defer([picker = picker, query](gui::App& app) {
        (void)picker.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
            p.set_query(query, kTypingDelay, pcx);
        });
    });
    return components::list::ready_task();
}

gui::Entity<PathSearch> PathSearch::create(Path root, std::vector<Path> roots, gui::Window& window,
                                           gui::App& app) {
    return make(std::move(root), std::move(roots), PickKind::Files, window, app);
}

gui::Entity<PathSearch> PathSearch::create_folder_search(Path start, gui::Window& window,
                                                         gui::App& app) {
    return make(std::move(start), {}, PickKind::Folders, window, app);
}

gui::Entity<PathSearch> PathSearch::make(Path root, std::vector<Path> roots, PickKind kind,
                                         gui::Window& window, gui::App& app) {
    return app.new_entity<PathSearch>([&](gui::Context<PathSearch>& cx) {
        PathSearch view;
        view.picker_ = app.new_entity<PathPicker>([&](gui::Context<PathPicker>& pcx) {
            return PathPicker(std::move(root), std::move(roots), pcx, kind);
        });
        PathRows rows;
        rows.picker = view.picker_.downgrade();
        view.list_ =
            PathRows::List::create(std::move(rows), components::list::Searchable::Yes, window, app);
        view.subscriptions_.push_back(cx.subscribe<PathPicker::Picked>(
            view.picker_, [kind](PathSearch&, const auto&, const PathPicker::Picked& picked,
                                 gui::Context<PathSearch>& scx) {
                if (kind == PickKind::Folders)
                    scx.emit(FolderChosen{picked.path});
                else
                    scx.emit(Chosen{picked.path});
            }));
        view.subscriptions_.push_back(
            cx.observe(view.picker_, [](PathSearch& s, const auto&, gui::Context<PathSearch>& scx) {
                s.sync_rows(scx.app());
                scx.notify();
            }));
        view.subscriptions_.push_back(cx.observe(
            view.list_,
            [](PathSearch&, const auto&, gui::Context<PathSearch>& scx) { scx.notify(); }));
        view.subscriptions_.push_back(cx.subscribe<ListEvent>(
            view.list_,
            [](PathSearch& s, const auto&, const ListEvent& e, gui::Context<PathSearch>& scx) {
                if (e.kind == ListEvent::Kind::Cancel) {
                    if (!s.clear_query(scx.app()))
                        scx.emit(Dismissed{});
                    return;
                }
                const std::size_t row = e.index_path.row;
                const bool confirm = e.kind == ListEvent::Kind::Confirm;
                // Not while the list reports its event.
                scx.app().defer([picker = s.picker_, row, confirm](gui::App& app) {
                    picker.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                        if (p.stale())
                            return;
                        p.select(row, pcx);
                        if (confirm)
                            p.confirm(pcx);
                    });
                });
            }));
        // The scope shows in the placeholder; a change elsewhere searches the other folders.
        view.subscriptions_.push_back(
            cx.observe_global<settings::Settings>([](PathSearch& s, gui::Context<PathSearch>& scx) {
                scx.notify();
                (void)s;
            }));
        return view;
    });
}

void PathSearch::sync_rows(gui::App& app) {
    const PathPicker& picker = picker_.read(app);
    std::vector<std::optional<std::string>> labels;
    for (std::size_t i = 0; i < picker.results().size(); ++i)
        labels.push_back(picker.parent_label(i));
    list_.update(app, [&](PathRows::List& l, PathRows::Cx& lcx) {
        l.delegate.rows = picker.results();
        l.delegate.labels = std::move(labels);
        l.delegate.needle = picker.results_needle();
        l.delegate.done =
            picker.status() != PathPicker::Status::Searching && !picker.error() && !picker.stale();
        const std::optional<IndexPath> selected =
            picker.selected() ? std::optional<IndexPath>(IndexPath{0, *picker.selected(), 0})
                              : std::nullopt;
        if (l.selected != selected) {
            l.selected = selected;
            l.scroll_to = selected;
        }
        lcx.notify();
    });
}

void PathSearch::focus(gui::Window& window, gui::App& app) {
    const auto& state = list_.read(app);
    if (state.query_input)
        state.query_input->focus(window, app);
    else
        window.focus(state.focus_handle);
}

bool PathSearch::clear_query(gui::App& app) {
    const auto& state = list_.read(app);
    if (!state.query_input || state.query_input->text(app).empty())
        return false;
    state.query_input->set_text("", app);
    return true;
}

void PathSearch::toggle_search_scope(gui::Window& window, gui::Context<PathSearch>& cx) {
    if (picker_.read(cx.app()).kind() == PickKind::Folders)
        return;
    settings::toggle_setting(cx.app(),
                             [](settings::Config& c) -> bool& { return c.search_all_workspaces; });
    picker_.update(cx.app(),
                   [](PathPicker& p, gui::Context<PathPicker>& pcx) { p.scope_changed(pcx); });
    focus(window, cx.app());
    cx.notify();
}

gui::AnyElement PathSearch::render(gui::Window& window, gui::Context<PathSearch>& cx) {
    const PathPicker& picker = picker_.read(cx.app());
    const bool folders = picker.kind() == PickKind::Folders;
    const bool all = !folders && settings::config_or_defaults(cx.app()).search_all_workspaces;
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
                    view->read(app).picker_.update(
                        app, [](PathPicker& p, gui::Context<PathPicker>& pcx) { p.confirm(pcx); });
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
                                  .search_placeholder(folders ? "Search folders\u2026"
                                                      : all   ? "Search all workspaces\u2026"
                                                              : "Search current workspace\u2026")
                                  .max_h(gui::rems(18.75f))
                                  .p_x(gui::rems(0.375f))
                                  .style([](gui::Style& s) {
                                      s.layout.min_size.height = gui::length(gui::px(0));
                                  })));
    if (picker.results().empty()) {
        std::optional<std::string> status;
        if (picker.status() == PathPicker::Status::Searching && picker.show_searching())
            status = "Searching\u2026";
        else if (picker.status() == PathPicker::Status::SomeUnreadable)
            status = "Some folders could not be read";
        if (status)
            root = std::move(root).child(gui::div()
                                             .id("path-search-status")
                                             .p_y(gui::rems(0.25f))
                                             .p_x(gui::rems(1))
                                             .text_size(gui::abs_rems(0.75f))
                                             .text_color(gui::rgb(role::soft_text))
                                             .child(gui::text(*status)));
    }
    if (picker.error())
        root = std::move(root).child(gui::div()
                                         .id("path-search-error")
                                         .p_x(gui::rems(1))
                                         .pb(gui::rems(0.625f))
                                         .text_size(gui::abs_rems(0.75f))
                                         .text_color(gui::rgb(role::danger))
                                         .child(gui::text(*picker.error())));
    // A folder search has no workspace scope to switch.
    if (folders)
        return std::move(root).child(
            ui::ui_compact_row_base().id("palette-footer").child(key_hint("\u21b5", "Open")));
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
    return std::move(root).child(ui::ui_compact_row_base()
                                     .id("palette-footer")
                                     .child(key_hint("\u21b5", "Open"))
                                     .child(gui::div().flex_1())
                                     .child(std::move(chip)));
}

}  // namespace zephrin::path_search::view
