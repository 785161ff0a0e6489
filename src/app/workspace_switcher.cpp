/*
 * Wraps a searchable list and turns its events into the two this entity emits, `Chosen` and
 * `Dismissed`. `create` moves the workspaces into the list's delegate and subscribes to the list;
 * the static render functions then draw rows, header and empty state from that delegate. The
 * switcher holds the list while the delegate holds only a weak handle back, so the two do not keep
 * each other alive. The query lives in the list's own input, which `focus` and `escape` reach
 * through `list_`.
 */
#include "app/workspace_switcher.h"

#include "common/visible_name.h"
#include "components/list/list.h"
#include "gui/element/div.h"
#include "workbench/appearance.h"

namespace zephrin::app {

using components::list::IndexPath;
using components::list::ListEvent;

gui::Entity<WorkspaceSwitcher> WorkspaceSwitcher::create(std::vector<Item> workspaces,
                                                         gui::Window& window, gui::App& app) {
    return app.new_entity<WorkspaceSwitcher>([&](gui::Context<WorkspaceSwitcher>& cx) {
        WorkspaceSwitcher switcher;
        switcher.list_ = Rows::List::create(Rows(std::move(workspaces), cx.weak_entity()),
                                            components::list::Searchable::Yes, window, app);
        switcher.list_.update(app, [](Rows::List& l, Rows::Cx& lcx) {
            // With no workspaces there is no row 0 to select, so the selection is left as it was.
            if (!l.delegate.matches.empty())
                l.selected = IndexPath{0, 0, 0};
            lcx.notify();
        });
        switcher.subscriptions_.push_back(cx.subscribe<ListEvent>(
            switcher.list_, [](WorkspaceSwitcher& s, const auto&, const ListEvent& e,
                               gui::Context<WorkspaceSwitcher>& scx) {
                // Cancel works in two steps: with "api" typed, the first empties the query and the
                // switcher stays; the next finds it empty and emits `Dismissed`.
                if (e.kind == ListEvent::Kind::Cancel) {
                    if (!s.escape(scx.app()))
                        scx.emit(Dismissed{});
                    return;
                }
                if (e.kind != ListEvent::Kind::Confirm)
                    return;
                // A path without an item gives null, and the confirm is then dropped.
                if (const Item* w = s.list_.read(scx.app()).delegate.item_at(e.index_path))
                    scx.emit(Chosen{w->id});
            }));
        // The list is an entity of its own, so its changes are passed on as the switcher's.
        switcher.subscriptions_.push_back(
            cx.observe(switcher.list_, [](WorkspaceSwitcher&, const auto&,
                                          gui::Context<WorkspaceSwitcher>& scx) { scx.notify(); }));
        return switcher;
    });
}

void WorkspaceSwitcher::focus(gui::Window& window, gui::App& app) {
    const auto& state = list_.read(app);
    if (state.query_input)
        state.query_input->focus(window, app);
    else
        window.focus(state.focus_handle);
}

bool WorkspaceSwitcher::escape(gui::App& app) const {
    const auto& state = list_.read(app);
    if (!state.query_input || state.query_input->text(app).empty())
        return false;
    // Only the input entity changes here, not the switcher, which is why the method can be const.
    state.query_input->set_text("", app);
    return true;
}

gui::AnyElement WorkspaceSwitcher::render(gui::Window&, gui::Context<WorkspaceSwitcher>&) {
    return gui::div()
        .id("workspace-switcher")
        .flex_col()
        .min_h(gui::px(0))
        .child(
            components::list::List<Rows>(list_)
                .search_placeholder("Search workspaces\u2026")
                .show_scrollbar(false)
                .item_rounding(gui::abs_rems(0.5f))
                .max_h(gui::rems(20))
                .style([](gui::Style& s) { s.layout.min_size.height = gui::length(gui::px(0)); }));
}

gui::AnyElement WorkspaceSwitcher::render_item(Rows::List& list, IndexPath path, gui::Window&,
                                               Rows::Cx& cx) {
    components::list::ListItem item = list.decorate(components::list::ListItem(path), path);
    const Item* workspace = list.delegate.item_at(path);
    // Without a workspace or a living owner the row gets no content, but it is still wrapped and
    // returned.
    if (workspace && list.delegate.owner.upgrade().has_value()) {
        auto content = components::list::ui_list_row_base().gap(gui::rems(0.5f));
        if (auto symbol = workbench::render_workspace_symbol(*workspace, 16))
            content = std::move(content).child(std::move(*symbol));
        item = std::move(item).child(
            std::move(content).child(gui::AnyElement(common::visible_name(workspace->name))));
    }
    // A click counts as a confirm, so it ends in the same `Confirm` branch that `create`
    // subscribes.
    return Rows::List::wrap_row(cx.weak_entity(), path, std::move(item),
                                components::list::ClickConfirms::Yes);
}

gui::AnyElement WorkspaceSwitcher::render_search_header(components::list::QueryInput* input,
                                                        gui::Window&, gui::App&) {
    return components::search_list::workspace_search_header(input);
}

gui::AnyElement WorkspaceSwitcher::render_empty(const Rows& rows, gui::Window&, gui::App& app) {
    return components::search_list::workspace_matches_empty(rows.owner.upgrade().has_value(), app);
}

}  // namespace zephrin::app
