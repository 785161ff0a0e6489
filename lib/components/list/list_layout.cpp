/*
 * Turns section row counts and measured heights into runs of equally tall items, and maps between
 * index paths, flat item indices and y positions. The index functions work from the counts alone,
 * so they have to number items exactly as update_list_layout lays them out. The highlight
 * functions use the identity of the shared segments to tell a moved selection from a rebuilt
 * layout.
 */
#include "components/list/list_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zephrin::components::list {

std::string IndexPath::debug_text() const {
    return fmt::format("IndexPath(section: {}, row: {}, column: {})", section, row, column);
}

bool update_list_layout(ListLayout& layout, std::vector<float> header_heights, gui::Size<> row_size,
                        std::vector<size_t> section_counts) {
    if (section_counts == *layout.section_counts && row_size == layout.row_size &&
        header_heights == layout.header_heights)
        return false;
    // A new object is made instead of editing the old one: a highlight may still hold the old
    // segments, and the changed pointer is what makes it jump.
    auto segments = std::make_shared<ListSegments>();
    size_t index = 0;
    float y = 0;
    size_t rows = 0;
    for (size_t s = 0; s < section_counts.size(); ++s) {
        // Sections beyond the measured headers get height 0 but still take one flat index.
        float header = s < header_heights.size() ? header_heights[s] : 0;
        segments->segments.push_back({index, 1, y, header});
        index += 1;
        y += header;
        size_t count = section_counts[s];
        if (count > 0) {
            segments->segments.push_back({index, count, y, row_size.height});
            index += count;
            y += float(count) * row_size.height;
        }
        rows += count;
    }
    segments->item_count = index;
    segments->total_height = y;
    layout.header_heights = std::move(header_heights);
    layout.row_size = row_size;
    layout.section_counts = std::make_shared<const std::vector<size_t>>(std::move(section_counts));
    layout.segments = std::move(segments);
    layout.row_count = rows;
    return true;
}

size_t flat_index_of_header(const std::vector<size_t>& counts, size_t section) {
    size_t index = 0;
    for (size_t s = 0; s < section && s < counts.size(); ++s)
        index += counts[s] + 1;
    return index;
}

// The row is not checked against its section. With counts {2, 0, 3}, section 2 row 0 gives 3 + 1 +
// 1 + 0 = 5.
size_t flat_index_of_row(const std::vector<size_t>& counts, const IndexPath& path) {
    return flat_index_of_header(counts, path.section) + 1 + path.row;
}

FlatItem flat_item_at(const std::vector<size_t>& counts, size_t index) {
    size_t remaining = index;
    for (size_t s = 0; s < counts.size(); ++s) {
        if (remaining == 0)
            return {FlatItem::Kind::Header, {s, 0, 0}};
        if (counts[s] >= remaining)
            return {FlatItem::Kind::Row, {s, remaining - 1, 0}};
        // Cannot wrap below zero, since counts[s] < remaining here. For counts {2, 0, 3} and index
        // 5, remaining goes 5, 2, 1, which is row 0 of section 2.
        remaining -= counts[s] + 1;
    }
    return {};
}

ItemBox item_box(const ListSegments& segments, size_t index) {
    if (const ListSegment* s = segments.find(index))
        return {s->top + s->item_height * float(index - s->start), s->item_height};
    return {segments.total_height, 0};
}

float HighlightAnimation::position(gui::TimePoint now) const {
    float eased = 0;
    if (now >= started_at) {
        float p = std::chrono::duration<float>(now - started_at).count() /
                  std::chrono::duration<float>(kDuration).count();
        p = std::min(p, 1.f);
        eased = 1 - std::pow(1 - p, 5.f);
    }
    return from_y + (to_y - from_y) * eased;
}

bool HighlightAnimation::running(gui::TimePoint now) const {
    // A jump has equal ends and so never asks for another frame.
    return from_y != to_y && (now < started_at || now - started_at < kDuration);
}

void retarget_highlight(std::optional<HighlightAnimation>& highlight,
                        const SharedListSegments& segments, float target_y, gui::TimePoint now) {
    if (highlight && highlight->segments == segments) {
        if (highlight->to_y == target_y)
            return;
        // Read before the assignment below replaces the slide it depends on.
        float from = highlight->position(now);
        highlight = HighlightAnimation{now, segments, from, target_y};
        return;
    }
    highlight = HighlightAnimation{now, segments, target_y, target_y};
}

}  // namespace zephrin::components::list
