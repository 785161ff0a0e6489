#pragma once

// Where a row of a list is, what a list tells its owner, and the options a List element hands to
// its list state on every render.

#include <cstdint>
#include <optional>
#include <string>

#include "gui/core/geometry.h"
#include "gui/core/length.h"

namespace zephrin::components::list {

// The position of a list item. `column` is always 0 in lists; it is part of equality and of the
// row ids, but the selected and context checks of the row builders compare section and row only.
struct IndexPath {
    uint64_t section{0};
    uint64_t row{0};
    uint64_t column{0};

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    bool same_row(const IndexPath& other) const {
        return section == other.section && row == other.row;
    }
    // "IndexPath(section: 0, row: 3, column: 0)"
    std::string debug_text() const;
};

// Whether `path` is set and names the same section and row as `row`.
inline bool names_row(const std::optional<IndexPath>& path, const IndexPath& row) {
    return path && path->same_row(row);
}

// What a list reports to its owner.
struct ListEvent {
    enum class Kind { Select, Confirm, Cancel };
    Kind kind{Kind::Cancel};
    IndexPath index_path;  // Select and Confirm only

    static ListEvent select(IndexPath p) { return {Kind::Select, p}; }
    static ListEvent confirm(IndexPath p) { return {Kind::Confirm, p}; }
    static ListEvent cancel() { return {Kind::Cancel, {}}; }
    friend bool operator==(const ListEvent&, const ListEvent&) = default;
};

// Written by the List element into its list state before every render.
struct ListOptions {
    std::optional<std::string> search_placeholder{};
    // A line naming what the list is for, above its search field.
    std::optional<std::string> caption{};
    // Top, right, bottom, left; an absent edge counts as 0 px.
    gui::Edges<std::optional<gui::DefiniteLength>> padding{};
    std::optional<gui::DefiniteLength> max_height{};
    bool show_scrollbar{false};
};

}  // namespace zephrin::components::list
