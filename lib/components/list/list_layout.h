#pragma once

// The layout cache of a list state and the arithmetic over it: the flat item sequence the virtual
// list shows (each section contributes a header item, of height 0 when it has none, then its
// rows), index paths to flat indices and back, and the sliding highlight of the selected row.

#include <memory>
#include <optional>
#include <vector>

#include "components/list/index_path.h"
#include "components/virtual_list.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::components::list {

struct ListLayout {
    std::vector<float> header_heights;
    gui::Size<> row_size;
    std::shared_ptr<const std::vector<size_t>> section_counts =
        std::make_shared<const std::vector<size_t>>();
    SharedListSegments segments = std::make_shared<const ListSegments>();
    size_t row_count{0};

    size_t section_count() const { return section_counts->size(); }
    size_t section_len(size_t section) const {
        return section < section_counts->size() ? (*section_counts)[section] : 0;
    }
    // Whether `path` names a row that exists now.
    bool has_row(const IndexPath& path) const {
        return path.section < section_count() && path.row < section_len(path.section);
    }
    // The listeners' notion of empty: no sections and no rows.
    bool is_empty() const { return section_count() + row_count == 0; }
};

// Rebuilds `layout` from freshly measured inputs, only when one of them changed; returns whether
// it did. Unchanged inputs keep the cache and the identity of its shared segments.
bool update_list_layout(ListLayout& layout, std::vector<float> header_heights, gui::Size<> row_size,
                        std::vector<size_t> section_counts);

// Σ over sections before s of (count + 1), plus 1, plus r.
size_t flat_index_of_row(const std::vector<size_t>& counts, const IndexPath& path);
size_t flat_index_of_header(const std::vector<size_t>& counts, size_t section);

// What flat item `index` is: a section's header, a row, or nothing (past the last section).
struct FlatItem {
    enum class Kind { Header, Row, None };
    Kind kind{Kind::None};
    IndexPath path;  // section (and row for a row)
};
FlatItem flat_item_at(const std::vector<size_t>& counts, size_t index);

// y and height of flat item `index` over `segments` (gap 0): a flat index past every run gives
// total_height and height 0.
struct ItemBox {
    float y{0};
    float height{0};
};
ItemBox item_box(const ListSegments& segments, size_t index);

// The slide of the selected row's highlight box: 180 ms, ease-out quint.
struct HighlightAnimation {
    gui::TimePoint started_at;
    SharedListSegments segments;
    float from_y{0};
    float to_y{0};

    static constexpr gui::Duration kDuration = std::chrono::milliseconds(180);
    // The box's y at `now`; a clock reading earlier than the start counts as the start.
    float position(gui::TimePoint now) const;
    // Whether another frame is needed at `now` to go on sliding.
    bool running(gui::TimePoint now) const;
};

// Moves `highlight` toward `target_y` over `segments`: a running slide against the same segments
// continues (same target) or restarts from where the box is now; anything else jumps.
void retarget_highlight(std::optional<HighlightAnimation>& highlight,
                        const SharedListSegments& segments, float target_y, gui::TimePoint now);

}  // namespace zephrin::components::list
