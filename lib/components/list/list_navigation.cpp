/*
 * Picks the row that an up or down step selects, passing over empty sections and wrapping at both
 * ends. The current selection may be stale, naming a row or section that no longer exists, and the
 * result still names an existing row, or nothing when there are no rows.
 */
#include "components/list/list_navigation.h"

#include <algorithm>

namespace zephrin::components::list {
namespace {

size_t count_of(const std::vector<size_t>& counts, uint64_t section) {
    return section < counts.size() ? counts[section] : 0;
}

}  // namespace

std::optional<IndexPath> first_existing_row(const std::vector<size_t>& counts) {
    for (size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] > 0)
            return IndexPath{s, 0, 0};
    }
    return std::nullopt;
}

std::optional<IndexPath> last_existing_row(const std::vector<size_t>& counts) {
    for (size_t s = counts.size(); s-- > 0;) {
        if (counts[s] > 0)
            return IndexPath{s, counts[s] - 1, 0};
    }
    return std::nullopt;
}

// With counts {2, 0, 3}, section 0 row 1 leads to section 2 row 0, and section 2 row 2 wraps to
// section 0 row 0.
std::optional<IndexPath> select_down(const std::optional<IndexPath>& selected,
                                     const std::vector<size_t>& counts) {
    std::optional<IndexPath> first = first_existing_row(counts);
    if (!first || !selected)
        return first;
    const IndexPath p = *selected;
    if (p.row + 1 < count_of(counts, p.section))
        return IndexPath{p.section, p.row + 1, p.column};
    for (uint64_t s = p.section + 1; s < counts.size(); ++s) {
        if (counts[s] > 0)
            return IndexPath{s, 0, p.column};
    }
    return IndexPath{first->section, 0, p.column};
}

std::optional<IndexPath> select_up(const std::optional<IndexPath>& selected,
                                   const std::vector<size_t>& counts) {
    std::optional<IndexPath> last = last_existing_row(counts);
    if (!last || !selected)
        return last;
    const IndexPath p = *selected;
    const size_t n = count_of(counts, p.section);
    // Clamped for a section that shrank: row 9 of a section now holding 3 rows gives min(8, 2) =
    // 2.
    if (p.row > 0 && n > 0)
        return IndexPath{p.section, std::min<uint64_t>(p.row - 1, n - 1), p.column};
    // Starting no higher than counts.size() keeps a stale section from indexing past the end.
    for (uint64_t s = std::min<uint64_t>(p.section, counts.size()); s-- > 0;) {
        if (counts[s] > 0)
            return IndexPath{s, counts[s] - 1, p.column};
    }
    return IndexPath{last->section, last->row, p.column};
}

}  // namespace zephrin::components::list
