/*
 * Supplies list tests with a delegate whose rows are plain strings and whose filtering can be
 * traced by hand. The full rows stay in `all`, while update_matches rebuilds `shown` for a query,
 * and the counts and row rendering read `shown`. A test can inspect `queries` to see what the list
 * asked for, and set `work` to keep a search pending.
 */
#pragma once

// A list delegate for tests: sections of text rows (24 px high), optional section headers, a
// search header holding the query input, an empty text, and a substring filter.

#include <optional>
#include <string>
#include <vector>

#include "components/list/list_state.h"

namespace zephrin::components::list::testing {

// Cancel handling is a compile-time constant of the delegate, so a test picks it through the type.
template <CancelPassesOn Cancel = CancelPassesOn::No>
struct TestRows {
    using List = ListState<TestRows>;
    using Cx = gui::Context<List>;
    static constexpr CancelPassesOn kCancel = Cancel;

    // Must stay declared before `shown`: members are initialised in declaration order, and the
    // constructor copies `shown` from `all` after the argument has been moved into it.
    std::vector<std::vector<std::string>> all;
    std::vector<std::vector<std::string>> shown = all;
    std::vector<std::optional<std::string>> headers;
    std::vector<std::string> queries;  // every query handed to update_matches
    // When set, the task update_matches returns finishes only after this long.
    std::optional<gui::Duration> work;

    explicit TestRows(std::vector<std::vector<std::string>> sections = {},
                      std::vector<std::optional<std::string>> section_headers = {})
        : all(std::move(sections)), shown(all), headers(std::move(section_headers)) {}

    bool has_row(const IndexPath& p) const {
        return p.section < shown.size() && p.row < shown[p.section].size();
    }

    size_t section_count() const { return shown.size(); }
    size_t section_len(size_t s) const { return s < shown.size() ? shown[s].size() : 0; }

    // A path outside `shown` gives an item without text instead of reading past the vectors. A
    // click on the row also confirms it.
    gui::AnyElement render_row(List& list, IndexPath p, gui::Window&, Cx& cx) {
        ListItem item = list.decorate(ListItem(p).style([](gui::Style& s) {
            s.layout.size.height = gui::length(gui::px(24));
            s.layout.padding = gui::Edges<gui::DefiniteLength>::symmetric(gui::px(0), gui::px(8));
        }),
                                      p);
        if (has_row(p))
            item = std::move(item).child(gui::AnyElement(shown[p.section][p.row]));
        return List::wrap_row(cx.weak_entity(), p, std::move(item), ClickConfirms::Yes);
    }

    // Headers may be fewer than sections; a missing or null one yields an empty element.
    gui::AnyElement render_section_header(size_t s, gui::Window&, Cx&) {
        if (s >= headers.size() || !headers[s])
            return {};
        return gui::div().h(gui::px(20)).child(gui::AnyElement(*headers[s]));
    }

    gui::AnyElement render_search_header(QueryInput* input, gui::Window&, Cx&) {
        return gui::div()
            .id("test-search")
            .h(gui::px(28))
            .child(input ? input->element() : gui::AnyElement());
    }

    gui::AnyElement render_empty(List&, gui::Window&, Cx&) { return gui::AnyElement("No rows"); }

    // Static, with the duration taken by value, so the suspended coroutine depends on no delegate
    // object.
    static gui::Task<void> wait(gui::Duration d) { co_await gui::timer(d); }

    // Filters before returning, so `shown` is already new while a task made from `work` is still
    // waiting. An empty query is found in every string and restores all rows.
    gui::Task<void> update_matches(const std::string& query, gui::Window&, Cx&) {
        queries.push_back(query);
        shown.clear();
        for (const auto& section : all) {
            std::vector<std::string> kept;
            for (const auto& row : section) {
                if (row.find(query) != std::string::npos)
                    kept.push_back(row);
            }
            // A section without matches is kept as an empty one, so section numbers still line up
            // with `headers`.
            shown.push_back(std::move(kept));
        }
        if (work)
            return wait(*work);
        return ready_task();
    }
};

}  // namespace zephrin::components::list::testing
