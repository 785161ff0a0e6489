#pragma once

// ListState<D>: the state behind every searchable, keyboard-driven list. It owns the selection, a
// hover and a context-row marker, the layout cache, the query input, the scroll handle and the
// search task, and renders the whole list: a root that handles the list actions, an optional
// search header, and a body with the virtual list of rows (or the empty content), a sliding
// highlight behind the rows and a scrollbar over them. It reports to its owner through
// ListEvents; confirming and cancelling are events, not delegate calls.
//
// It is generic over a delegate D, compiled once per delegate type and calling it directly:
//
//   gui::AnyElement render_row(ListState<D>&, IndexPath, gui::Window&, gui::Context<ListState<D>>&)
//       the row, as a rule a ListItem inside wrap_row(); an element without content for an index
//       path that does not exist (every render builds row (0,0,0) to measure the row height).
//   size_t section_count() const;           size_t section_len(size_t section) const;
//   gui::AnyElement render_section_header(size_t section, gui::Window&, gui::Context<...>&)
//       empty when the section has no header.
//   gui::AnyElement render_search_header(QueryInput*, gui::Window&, gui::Context<...>&)
//       asked only of searchable lists.
//   gui::AnyElement render_empty(ListState<D>&, gui::Window&, gui::Context<...>&)
//   gui::Task<void> update_matches(const std::string& query, gui::Window&, gui::Context<...>&)
//       recomputes the rows for a query (synchronously, as a rule) and returns a task that
//       finishes once they are in place.
//   static constexpr CancelPassesOn kCancel;   whether ui::Cancel goes on to enclosing elements.
//
// Index paths held by the list (selection, hover, context row, reveal request) may go stale when
// the rows change; every reader checks that the row exists and ignores a stale one, never
// clamping it into another row.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/actions.h"
#include "components/list/index_path.h"
#include "components/list/list_item.h"
#include "components/list/list_layout.h"
#include "components/list/list_navigation.h"
#include "components/list/query.h"
#include "components/list/query_input.h"
#include "components/scroll/scrollable.h"
#include "components/theme/theme.h"
#include "components/virtual_list.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::components::list {

enum class Searchable { No, Yes };
enum class CancelPassesOn { No, Yes };
// Whether a click on a row confirms it (the row builder decides per row).
enum class ClickConfirms { No, Yes };

// A task with nothing left to do: what update_matches returns once the rows are in place.
inline gui::Task<void> ready_task() {
    co_return;
}

// Lays `element` out alone with min-content space in both directions and returns its size.
gui::Size<> measure_alone(gui::AnyElement element, gui::Window& window, gui::App& app);

// The highlight boxes a list paints behind its rows.
struct HighlightBoxes {
    gui::AbsoluteLength radius;
    gui::Edges<gui::DefiniteLength> padding;
    VirtualListScrollHandle scroll;
    std::optional<ItemBox> hovered;
    std::optional<ItemBox> selected;
};
gui::AnyElement highlight_layer(HighlightBoxes boxes);

template <typename D>
class ListState {
public:
    using Cx = gui::Context<ListState>;

    // A list state entity over `delegate`, with its query input made in `window`.
    static gui::Entity<ListState> create(D delegate, Searchable searchable, gui::Window& window,
                                         gui::App& app) {
        return app.new_entity<ListState>(
            [&](Cx& cx) { return ListState(std::move(delegate), searchable, window, cx); });
    }

    ListState(D delegate_in, Searchable searchable_in, gui::Window& window, Cx& cx)
        : options{.show_scrollbar = true},
          delegate(std::move(delegate_in)),
          focus_handle(window.focus_handle()),
          query_input(make_query_input("Search...", window, cx.app())),
          searchable(searchable_in == Searchable::Yes) {
        if (query_input) {
            query_subscription = query_input->on_change(
                [weak = cx.weak_entity(), window_id = window.id()](gui::App& app) {
                    gui::Window* w = gui::find_window(app, window_id);
                    if (w == nullptr)
                        return;
                    (void)weak.update(app,
                                      [&](ListState& s, Cx& lcx) { s.on_query_changed(*w, lcx); });
                },
                cx.app());
        }
    }
    ListState(ListState&&) noexcept = default;
    ListState& operator=(ListState&&) noexcept = default;

    // ---- State (read by row builders and owners)
    std::optional<IndexPath> selected;
    std::optional<IndexPath> hovered;
    std::optional<IndexPath> scroll_to;
    std::optional<IndexPath> context_row;
    ListOptions options;
    // The scrollbar a `List` shows when its building view does not say.
    bool scrollbar_default{true};
    D delegate;
    ListLayout layout;
    // The query of the last completed search.
    std::optional<std::string> last_query;
    // The query last handed to a search; what a new edit is compared with.
    std::optional<std::string> handed_query;
    // Corner radius of rows and highlight boxes; rows then leave their backgrounds to the list.
    std::optional<gui::AbsoluteLength> item_rounding;
    std::optional<HighlightAnimation> highlight;
    gui::Task<void> search_task;
    gui::FocusHandle focus_handle;
    std::shared_ptr<QueryInput> query_input;
    VirtualListScrollHandle scroll_handle;
    gui::Subscription query_subscription;
    bool searchable{false};

    // ---- Row builders' helpers

    // `item` with the list's selected and context-row flags for `path`, rounded when the list
    // rounds its rows.
    ListItem decorate(ListItem item, const IndexPath& path) const {
        item = std::move(item)
                   .selected(names_row(selected, path))
                   .context_selected(names_row(context_row, path));
        if (item_rounding)
            item = std::move(item).rounded(*item_rounding);
        return item;
    }

    // `row` in the row wrapper: id "list-item-IndexPath(…)", hover, right-press and click
    // handlers acting on this list.
    static gui::AnyElement wrap_row(const gui::WeakEntity<ListState>& list, const IndexPath& path,
                                    gui::AnyElement row, ClickConfirms confirms) {
        gui::Div wrapper =
            gui::div()
                .id("list-item-" + path.debug_text())
                .w_full()
                .relative()
                .overflow_hidden()
                .child(std::move(row))
                .on_hover([list, path](bool inside, gui::Window&, gui::App& app) {
                    (void)list.update(app, [&](ListState& s, Cx& cx) {
                        if (inside && s.hovered != path) {
                            s.hovered = path;
                            cx.notify();
                        } else if (!inside && s.hovered == path) {
                            s.hovered.reset();
                            cx.notify();
                        }
                    });
                })
                .on_mouse_down(gui::MouseButton::Right, [list, path](const gui::MouseDownEvent&,
                                                                     gui::Window&, gui::App& app) {
                    (void)list.update(app, [&](ListState& s, Cx& cx) {
                        s.context_row = path;
                        cx.notify();
                    });
                });
        if (confirms == ClickConfirms::Yes) {
            wrapper = std::move(wrapper).on_click(
                [list, path](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                    (void)list.update(app, [&](ListState& s, Cx& cx) { s.click_row(path, cx); });
                });
        }
        return wrapper;
    }

    // ---- Events from the rows, the keys and the query input

    // A click on a row: it becomes the selection (the highlight jumps) and is confirmed when it
    // exists.
    void click_row(const IndexPath& path, Cx& cx) {
        context_row.reset();
        selected = path;
        highlight.reset();
        if (layout.has_row(path))
            cx.emit(ListEvent::confirm(path));
        cx.notify();
    }

    void select_next(Cx& cx) { move_selection(select_down(selected, *layout.section_counts), cx); }
    void select_previous(Cx& cx) {
        move_selection(select_up(selected, *layout.section_counts), cx);
    }

    // Reports the selected row when it exists.
    void confirm(Cx& cx) {
        if (selected && layout.has_row(*selected)) {
            cx.emit(ListEvent::confirm(*selected));
            cx.notify();
        }
    }

    void cancel(Cx& cx) {
        selected.reset();
        cx.emit(ListEvent::cancel());
        cx.notify();
    }

    // An edit of the query input: a changed query filters the rows at once, moves the selection
    // to the first row and starts the search task.
    void on_query_changed(gui::Window& window, Cx& cx) {
        if (!query_input)
            return;
        std::string query = trim_white_space(query_input->text(cx.app()));
        // Compared with the query last handed to a search, not the last completed one: typing a
        // character and erasing it before its search ran must filter again.
        if (handed_query && *handed_query == query)
            return;
        handed_query = query;
        gui::Task<void> pending = delegate.update_matches(query, window, cx);
        std::vector<size_t> counts;
        for (size_t s = 0, n = delegate.section_count(); s < n; ++s)
            counts.push_back(delegate.section_len(s));
        if (auto first = first_existing_row(counts)) {
            selected = *first;
            scroll_to = *first;
        } else {
            selected.reset();
        }
        // Rendered again either way: rows filtered down to none show the empty content.
        cx.notify();
        spawn_search_task(std::move(query), std::move(pending), window, cx);
    }

    // Waits for the delegate's work, then records the query and asks for the top of the list.
    // Replacing the task cancels the previous one.
    void spawn_search_task(std::string query, gui::Task<void> pending, gui::Window& window,
                           Cx& cx) {
        search_task = cx.spawn(
            [query = std::move(query), pending = std::move(pending), window_id = window.id()](
                gui::WeakEntity<ListState> weak, gui::App& app) mutable -> gui::Task<void> {
                if (pending.valid())
                    co_await pending;
                auto list = weak.upgrade();
                if (!list || app.is_quitting() || gui::find_window(app, window_id) == nullptr)
                    co_return;
                list->update(app, [&](ListState& s, Cx&) {
                    s.scroll_handle.scroll_to_item(0);
                    s.last_query = query;
                });
            });
    }

    // ---- Rendering

    gui::AnyElement render(gui::Window& window, Cx& cx) {
        gui::App& app = cx.app();

        gui::Size<> row_size =
            measure_alone(delegate.render_row(*this, IndexPath{}, window, cx), window, app);
        const size_t sections = delegate.section_count();
        std::vector<float> header_heights;
        std::vector<size_t> counts;
        header_heights.reserve(sections);
        counts.reserve(sections);
        for (size_t s = 0; s < sections; ++s) {
            gui::AnyElement header = delegate.render_section_header(s, window, cx);
            header_heights.push_back(header ? measure_alone(std::move(header), window, app).height
                                            : 0);
        }
        for (size_t s = 0; s < sections; ++s)
            counts.push_back(delegate.section_len(s));
        update_list_layout(layout, std::move(header_heights), row_size, std::move(counts));

        if (auto reveal = std::exchange(scroll_to, std::nullopt); reveal && layout.has_row(*reveal))
            scroll_handle.scroll_to_item(flat_index_of_row(*layout.section_counts, *reveal));

        if (searchable && options.search_placeholder && query_input)
            query_input->set_placeholder(*options.search_placeholder, app);

        auto weak = cx.weak_entity();
        gui::Div root =
            gui::div()
                .id("list-state")
                .key_context("List")
                .track_focus(focus_handle)
                .flex_col()
                .size_full()
                .relative()
                .overflow_hidden()
                .template on_action<::ui::Cancel>([weak](const ::ui::Cancel&,
                                                         gui::ActionPropagation& p, gui::Window&,
                                                         gui::App& a) {
                    if (D::kCancel == CancelPassesOn::Yes)
                        p.propagate();
                    (void)weak.update(a, [](ListState& s, Cx& c) { s.cancel(c); });
                })
                .template on_action<::ui::Confirm>(
                    [weak](const ::ui::Confirm&, gui::Window&, gui::App& a) {
                        (void)weak.update(a, [](ListState& s, Cx& c) { s.confirm(c); });
                    })
                .template on_action<::ui::SelectDown>(
                    [weak](const ::ui::SelectDown&, gui::Window&, gui::App& a) {
                        (void)weak.update(a, [](ListState& s, Cx& c) { s.select_next(c); });
                    })
                .template on_action<::ui::SelectUp>(
                    [weak](const ::ui::SelectUp&, gui::Window&, gui::App& a) {
                        (void)weak.update(a, [](ListState& s, Cx& c) { s.select_previous(c); });
                    });
        if (options.caption)
            root = std::move(root).child(gui::div()
                                             .id("list-caption")
                                             .flex_none()
                                             .p_x(gui::rems(0.5f))
                                             .pb(gui::rems(0.25f))
                                             .text_size(gui::abs_rems(0.71875f))
                                             .text_color(theme::Theme::global(app).muted_foreground)
                                             .truncate()
                                             .child(*options.caption));
        if (searchable)
            root =
                std::move(root).child(delegate.render_search_header(query_input.get(), window, cx));

        gui::Edges<gui::DefiniteLength> padding{
            options.padding.top.value_or(gui::px(0)), options.padding.right.value_or(gui::px(0)),
            options.padding.bottom.value_or(gui::px(0)), options.padding.left.value_or(gui::px(0))};
        gui::Div body = gui::div().flex_col().flex_grow().relative().size_full().overflow_hidden();
        if (options.max_height)
            body = std::move(body).max_h(*options.max_height);
        if (item_rounding) {
            body = std::move(body).child(
                highlight_layer(highlight_boxes(*item_rounding, padding, app)));
            if (highlight && highlight->running(app.now()))
                window.request_animation_frame();
        } else {
            highlight.reset();
        }
        if (layout.row_count != 0) {
            auto counts_copy = layout.section_counts;
            VirtualList rows(
                "virtual-list", layout.segments,
                [weak, counts_copy](ItemIndexRange range, gui::Window& w, gui::App& a) {
                    auto list = weak.upgrade();
                    if (!list)
                        return std::vector<gui::AnyElement>{};
                    return list->update(a, [&](ListState& s, Cx& c) {
                        return s.render_rows(range, *counts_copy, w, c);
                    });
                });
            rows = std::move(rows)
                       .track_scroll(scroll_handle)
                       .padding(padding)
                       .size_full()
                       .overflow_scroll();
            if (options.max_height)
                rows = std::move(rows).size_to_content();
            body = std::move(body).child(std::move(rows));
        } else {
            body = std::move(body).child(delegate.render_empty(*this, window, cx));
        }
        if (options.show_scrollbar) {
            body = std::move(body).child(
                scroll::Scrollbar(std::make_shared<scroll::VirtualListScrollSource>(scroll_handle))
                    .both_axes());
        }
        root = std::move(root).child(std::move(body));
        if (context_row) {
            root = std::move(root).on_mouse_down_out(
                [weak](const gui::MouseDownEvent&, gui::Window&, gui::App& a) {
                    (void)weak.update(a, [](ListState& s, Cx& c) {
                        s.context_row.reset();
                        c.notify();
                    });
                });
        }
        return root;
    }

    // The virtual list's item callback: rows and section headers of a range of flat indices,
    // each in a plain container.
    std::vector<gui::AnyElement> render_rows(ItemIndexRange range,
                                             const std::vector<size_t>& counts, gui::Window& window,
                                             Cx& cx) {
        std::vector<gui::AnyElement> out;
        out.reserve(range.end - range.start);
        for (size_t i = range.start; i < range.end; ++i) {
            FlatItem item = flat_item_at(counts, i);
            gui::AnyElement element;
            if (item.kind == FlatItem::Kind::Row)
                element = delegate.render_row(*this, item.path, window, cx);
            else if (item.kind == FlatItem::Kind::Header)
                element = delegate.render_section_header(item.path.section, window, cx);
            out.push_back(gui::div().child(std::move(element)));
        }
        return out;
    }

private:
    void move_selection(std::optional<IndexPath> next, Cx& cx) {
        if (layout.is_empty() || !next)
            return;
        selected = *next;
        scroll_to = *next;
        cx.notify();
        cx.emit(ListEvent::select(*next));
    }

    // The hovered and (sliding) selected boxes, when their rows exist.
    HighlightBoxes highlight_boxes(gui::AbsoluteLength radius,
                                   const gui::Edges<gui::DefiniteLength>& padding, gui::App& app) {
        HighlightBoxes boxes{radius, padding, scroll_handle, std::nullopt, std::nullopt};
        const auto& counts = *layout.section_counts;
        if (selected && layout.has_row(*selected)) {
            ItemBox target = item_box(*layout.segments, flat_index_of_row(counts, *selected));
            retarget_highlight(highlight, layout.segments, target.y, app.now());
            boxes.selected = ItemBox{highlight->position(app.now()), target.height};
        } else {
            highlight.reset();
        }
        if (hovered && layout.has_row(*hovered))
            boxes.hovered = item_box(*layout.segments, flat_index_of_row(counts, *hovered));
        return boxes;
    }
};

}  // namespace zephrin::components::list
