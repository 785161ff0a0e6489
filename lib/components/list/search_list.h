#pragma once

// Matches<P>: the delegate of a searchable flat list whose items its owner P hands over whole
// (the command palette's workspace switcher, the simulator picker). One section without a header;
// its rows are the items that match the query by the word rule. The owner supplies:
//
//   using Item = …;
//   static std::string search_text(const Item&);   the text the word filter reads
//   static gui::AnyElement render_item(ListState<Matches<P>>&, IndexPath, gui::Window&,
//                                      gui::Context<ListState<Matches<P>>>&);
//   static gui::AnyElement render_search_header(QueryInput*, gui::Window&, gui::App&);
//   static gui::AnyElement render_empty(const Matches<P>&, gui::Window&, gui::App&);

#include <string>
#include <vector>

#include "components/list/list_state.h"
#include "components/list/shared_rows.h"

namespace zephrin::components::search_list {

using list::CancelPassesOn;
using list::IndexPath;

template <typename P>
struct Matches {
    using Item = typename P::Item;
    using List = list::ListState<Matches>;
    using Cx = gui::Context<List>;
    static constexpr CancelPassesOn kCancel = CancelPassesOn::No;

    std::vector<Item> items;
    // Indices into items of the matching ones, in item order.
    std::vector<size_t> matches;
    std::string query;
    gui::WeakEntity<P> owner;

    Matches(std::vector<Item> all, gui::WeakEntity<P> owner_in)
        : items(std::move(all)), owner(std::move(owner_in)) {
        for (size_t i = 0; i < items.size(); ++i)
            matches.push_back(i);
    }

    // The item a row shows, or null for a row that does not exist.
    const Item* item_at(const IndexPath& path) const {
        if (path.section != 0 || path.row >= matches.size())
            return nullptr;
        return &items[matches[path.row]];
    }

    size_t section_count() const { return 1; }
    size_t section_len(size_t section) const { return section == 0 ? matches.size() : 0; }
    gui::AnyElement render_section_header(size_t, gui::Window&, Cx&) { return {}; }
    gui::AnyElement render_row(List& l, IndexPath p, gui::Window& w, Cx& cx) {
        return P::render_item(l, p, w, cx);
    }
    gui::AnyElement render_search_header(list::QueryInput* input, gui::Window& w, Cx& cx) {
        return P::render_search_header(input, w, cx.app());
    }
    gui::AnyElement render_empty(List& l, gui::Window& w, Cx& cx) {
        return P::render_empty(l.delegate, w, cx.app());
    }

    // The word rule: every word of the lower-cased query in the item's lower-cased search text.
    gui::Task<void> update_matches(const std::string& q, gui::Window&, Cx&) {
        query = q;
        list::WordFilter filter(query);
        matches.clear();
        for (size_t i = 0; i < items.size(); ++i) {
            if (filter.matches(P::search_text(items[i])))
                matches.push_back(i);
        }
        return list::ready_task();
    }
};

// The search headers and empty texts of the two owners.
gui::AnyElement workspace_search_header(list::QueryInput* input);
gui::AnyElement simulator_search_header(list::QueryInput* input);
// "No matching workspaces"; nothing when the palette is gone.
gui::AnyElement workspace_matches_empty(bool palette_alive, gui::App& app);
// The simulator picker's status text; nothing when the picker is gone.
gui::AnyElement simulator_matches_empty(const std::optional<std::string>& status);
// A simulator device's search text: name and runtime joined by ", ", then ", Booted" when booted.
std::string simulator_search_text(const std::string& name, const std::string& runtime, bool booted);

}  // namespace zephrin::components::search_list
