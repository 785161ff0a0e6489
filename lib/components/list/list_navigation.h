#pragma once

// Moving a list's selection with the keyboard, over the rows of every section. Headers are never
// selected and a move always lands on a row that exists: empty sections are stepped over, and a
// selection the list shrank under moves to the nearest row in the direction of the move. Down
// wraps from the last row to the first, up from the first to the last; the column of a selection
// is carried along (a selection made from nothing gets column 0).

#include <cstddef>
#include <optional>
#include <vector>

#include "components/list/index_path.h"

namespace zephrin::components::list {

// The selection after a move down, given the row count of each section; none when no row exists.
std::optional<IndexPath> select_down(const std::optional<IndexPath>& selected,
                                     const std::vector<size_t>& counts);
// The selection after a move up; none when no row exists.
std::optional<IndexPath> select_up(const std::optional<IndexPath>& selected,
                                   const std::vector<size_t>& counts);
// Row 0 of the first section with rows, the selection after a new query.
std::optional<IndexPath> first_existing_row(const std::vector<size_t>& counts);
// The last row of the last section with rows.
std::optional<IndexPath> last_existing_row(const std::vector<size_t>& counts);

}  // namespace zephrin::components::list
