/*
 * Draws a long list by building only the items near the visible part. ListSegments describes the
 * items as runs of equal height, so positions and indices are computed by arithmetic per run and
 * not by measuring each item. Layout measures the first item for the width; prepaint settles the
 * scroll offset, picks the index range, then lays out and places those items; paint draws them and
 * listens for the wheel. Offsets are zero or negative: scrolling down makes y smaller.
 */
#include "components/virtual_list.h"

#include <algorithm>
#include <cmath>

#include "gui/window/window.h"

namespace zephrin::components {

using gui::AvailableSpace;
using gui::Bounds;
using gui::Pixels;
using gui::Point;
using gui::Size;

namespace {

constexpr float kLineScroll = 20;  // pixels per wheel line, as scrolling boxes move

// End of run `s` in content y, gaps included.
float run_end(const ListSegment& s, float gap) {
    // `top` leaves gaps out, so the gaps before the run are added by index. The end also includes
    // the gap after the run's last item.
    return s.top + gap * float(s.start) + (s.item_height + gap) * float(s.count);
}

}  // namespace

// ---- ListSegments

const ListSegment* ListSegments::find(size_t index) const {
    // Runs are few (one or two per list section): a binary search over them.
    auto it = std::upper_bound(segments.begin(), segments.end(), index,
                               [](size_t i, const ListSegment& s) { return i < s.start; });
    if (it == segments.begin())
        return nullptr;
    // upper_bound gives the first run that starts after `index`, so the one before it is the only
    // candidate. Its count still has to be checked, because the index may lie past its end.
    --it;
    return index < it->start + it->count ? &*it : nullptr;
}

// With two 30 px items, then three of 20 px (start 2, top 60) and a gap of 4, item 3 is at 60 + 20
// * 1 + 4 * 3 = 92. An index in no run gives the end of the content.
float ListSegments::item_y(size_t index, float gap) const {
    if (const ListSegment* s = find(index))
        return s->top + s->item_height * float(index - s->start) + gap * float(index);
    return content_height(gap);
}

// The item's height plus the gap below it; the last item has no gap, and an index in no run has no
// extent.
float ListSegments::item_extent(size_t index, float gap) const {
    const ListSegment* s = find(index);
    if (s == nullptr)
        return 0;
    return s->item_height + (index + 1 < item_count ? gap : 0);
}

// The empty case is separate because item_count - 1 would wrap around for an unsigned zero.
float ListSegments::content_height(float gap) const {
    return item_count == 0 ? 0 : total_height + gap * float(item_count - 1);
}

// Finds the item at content position `line`. A gap counts as part of the item above it, a position
// before the content gives the first item, and one past the end gives item_count.
size_t ListSegments::item_at(float line, float gap) const {
    for (const ListSegment& s : segments) {
        float stride = s.item_height + gap;
        // A run without items or height can't contain the line, and its stride would be a division
        // by zero.
        if (!(stride > 0) || s.count == 0)
            continue;
        if (line < run_end(s, gap)) {
            float within = std::floor((line - s.top - gap * float(s.start)) / stride);
            // A line above the run gives a negative step, which must be raised to 0 before the
            // conversion to an unsigned type. The limit of count - 1 below keeps rounding from
            // reaching into the next run.
            size_t step = size_t(std::max(within, 0.f));
            return s.start + std::min(s.count - 1, step);
        }
    }
    return item_count;
}

ItemIndexRange visible_item_range(const ListSegments& segments, float gap, float offset_y,
                                  float padding_top, float visible_height) {
    const size_t n = segments.item_count;
    size_t first = segments.item_at(-(offset_y + padding_top), gap);
    size_t last = segments.item_at(visible_height - offset_y, gap);
    return {std::min(n, first), std::min(n, last + 2)};
}

// Moves the offset as little as possible: an item already in view leaves it unchanged. For an item
// at y 92 with extent 24 in a 100 px view at offset 0, the result is 100 - 92 - 24 = -16.
float reveal_offset(const ListSegments& segments, float gap, size_t index, float offset_y,
                    float visible_height) {
    float y = segments.item_y(index, gap);
    float h = segments.item_extent(index, gap);
    float top = offset_y + y;  // relative to the visible top
    if (top + h > visible_height)
        offset_y = visible_height - y - h;
    // Checked second so that an item taller than the view ends up with its top visible, not its
    // bottom.
    if (offset_y + y < 0)
        offset_y = -y;
    return offset_y;
}

Size<> VirtualListScrollHandle::max_offset() const {
    return {std::max(0.f, state_->content.width - state_->viewport.width),
            std::max(0.f, state_->content.height - state_->viewport.height)};
}

// ---- VirtualList

VirtualList::VirtualList(gui::ElementId id, SharedListSegments segments, RenderItems render_items)
    : id_(std::move(id)),
      segments_(std::move(segments)),
      render_items_(std::move(render_items)),
      item_count_(segments_ ? segments_->item_count : 0) {}

std::string VirtualList::debug_name() const {
    return "virtual-list#" + (id_ ? id_->to_string() : std::string());
}

float VirtualList::gap_px(gui::Window& window) const {
    return style_.gap.height.resolve(0, window.rem_size());
}

// Only item 0 is measured, at its minimum content size, so its width stands for the whole list and
// a wider item further down doesn't count.
gui::LayoutId VirtualList::request_layout(gui::Window& window, gui::App& app) {
    // Drops the elements placed for the previous frame.
    placed_.clear();
    Pixels width = 0;
    if (item_count_ > 0 && render_items_) {
        std::vector<gui::AnyElement> first = render_items_({0, 1}, window, app);
        if (!first.empty() && first.front()) {
            gui::LayoutId node = first.front().request_layout(window, app);
            width =
                window.layout_engine()
                    .measure(node, {AvailableSpace::min_content(), AvailableSpace::min_content()},
                             window.rem_size())
                    .width;
        }
    }
    content_size_ = {width, segments_ ? segments_->content_height(gap_px(window)) : 0};
    // Reports the content's size whatever space is offered; otherwise the list's size comes from
    // its style alone, as its items are not children in the layout tree.
    if (size_to_content_) {
        Size<> content = content_size_;
        return window.layout_engine().request_measured_layout(
            style_,
            [content](Size<std::optional<Pixels>>, Size<AvailableSpace>) { return content; });
    }
    return window.layout_engine().request_layout(style_, {});
}

// The order matters: the offset is settled first, since both the range and the item positions
// depend on it, and the sizes are recorded for the wheel handler.
void VirtualList::prepaint(Bounds<> bounds, gui::Window& window, gui::App& app) {
    const Pixels rem = window.rem_size();
    auto edge = [&](const gui::DefiniteLength& l, Pixels basis) { return l.resolve(basis, rem); };
    const auto& pad = style_.padding;
    const auto& border = style_.border_widths;
    const Pixels w = bounds.size.width, h = bounds.size.height;
    Bounds<> visible{{bounds.left() + edge(border.left, w) + edge(pad.left, w),
                      bounds.top() + edge(border.top, h) + edge(pad.top, h)},
                     {std::max(0.f, w - edge(border.left, w) - edge(border.right, w) -
                                        edge(pad.left, w) - edge(pad.right, w)),
                      std::max(0.f, h - edge(border.top, h) - edge(border.bottom, h) -
                                        edge(pad.top, h) - edge(pad.bottom, h))}};
    const float gap = gap_px(window);
    static const ListSegments kEmpty;
    const ListSegments& segments = segments_ ? *segments_ : kEmpty;

    Point<> offset = scroll_handle_.offset();
    // A request to reveal an item waits until here because it needs the visible height, which is
    // known only after layout.
    if (auto index = scroll_handle_.take_deferred_item())
        offset.y = reveal_offset(segments, gap, *index, offset.y, visible.size.height);
    // If the content is smaller than the view, the lower bound is positive and the outer min
    // brings the offset back to 0. std::clamp isn't allowed with such reversed bounds.
    offset.x = std::min(std::max(offset.x, visible.size.width - content_size_.width), 0.f);
    offset.y = std::min(std::max(offset.y, visible.size.height - content_size_.height), 0.f);
    if (!(offset == scroll_handle_.offset()))
        scroll_handle_.set_offset(offset);
    scroll_handle_.record_sizes(visible.size,
                                {std::max(content_size_.width, visible.size.width),
                                 std::max(content_size_.height, visible.size.height)});

    // Inserted before the items' own hitboxes, so that those lie above it, and before the early
    // returns, so that paint has a current hitbox even for an empty list.
    hitbox_ = window.insert_hitbox(bounds);
    if (item_count_ == 0 || !render_items_)
        return;
    // Widens the range by the overdraw on both sides. With offset -200, overdraw 50, height 100
    // and no padding, the lines are 150 to 350 instead of 200 to 300.
    ItemIndexRange range = visible_item_range(segments, gap, offset.y + overdraw_, edge(pad.top, h),
                                              visible.size.height + 2 * overdraw_);
    if (range.start >= range.end)
        return;
    std::vector<gui::AnyElement> items = render_items_(range, window, app);
    // Items drawn last are also laid out last, so their hitboxes lie above their neighbours'.
    std::vector<size_t> order;
    order.reserve(items.size());
    auto last = [&](size_t index) {
        return std::find(draw_last_.begin(), draw_last_.end(), index) != draw_last_.end();
    };
    // Two passes keep index order within each group. The range check ignores surplus elements if
    // the callback returns more than it was asked for.
    for (size_t k = 0; k < items.size() && range.start + k < range.end; ++k)
        if (draw_last_.empty() || !last(range.start + k))
            order.push_back(k);
    for (size_t k = 0; !draw_last_.empty() && k < items.size() && range.start + k < range.end; ++k)
        if (last(range.start + k))
            order.push_back(k);
    window.push_content_mask(bounds);
    for (size_t k : order) {
        if (!items[k])
            continue;
        size_t index = range.start + k;
        Pixels extent = segments.item_extent(index, gap);
        gui::LayoutId node = items[k].request_layout(window, app);
        window.layout_engine().compute_layout(
            node, {AvailableSpace::definite(visible.size.width), AvailableSpace::definite(extent)},
            rem);
        Bounds<> b = window.layout_engine().layout_bounds(node);
        // The computed layout supplies only the size; the position comes from the scroll offset
        // and the item's place in the content.
        b.origin = {visible.left() + offset.x,
                    visible.top() + offset.y + segments.item_y(index, gap)};
        items[k].prepaint(b, window, app);
        // Kept until paint, in this same order, so the items prepared last are also drawn on top.
        placed_.push_back({std::move(items[k]), b});
    }
    window.pop_content_mask();
}

void VirtualList::paint(Bounds<> bounds, gui::Window& window, gui::App& app) {
    window.push_content_mask(bounds);
    for (Placed& p : placed_)
        p.element.paint(p.bounds, window, app);
    window.pop_content_mask();
    // The handle and the hitbox are captured by value, so the listener doesn't refer back to this
    // element.
    window.on_mouse_event([handle = scroll_handle_, hitbox = hitbox_](
                              const gui::PlatformInput& in, gui::DispatchPhase phase,
                              gui::Window& w, gui::App&) mutable {
        const auto* e = std::get_if<gui::ScrollWheelEvent>(&in);
        if (!e || phase != gui::DispatchPhase::Bubble || !w.is_hovered(hitbox))
            return;
        // A wheel step of 3 lines moves 60 px; pixel deltas are used as they come.
        Point<> delta = e->is_lines ? e->delta * kLineScroll : e->delta;
        Point<> before = handle.offset();
        Size<> max = handle.max_offset();
        Point<> after{std::clamp(before.x + delta.x, -max.width, 0.f),
                      std::clamp(before.y + delta.y, -max.height, 0.f)};
        if (after == before)
            return;  // let an outer scroller take it
        handle.set_offset(after);
        // The new offset takes effect only when the next prepaint places the items again.
        w.refresh();
        w.stop_propagation();
    });
}

}  // namespace zephrin::components
