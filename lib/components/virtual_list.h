#pragma once

// A scrolling element that builds, lays out and paints only the items in view. Its items come in
// runs of equal height (ListSegments); the owner supplies the runs, a function that builds the
// elements of a range of items, and a scroll handle it keeps across frames, through which it can
// ask for an item to be brought into view and through which a scrollbar reads and moves the
// offset.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gui/element/element.h"
#include "gui/element/element_id.h"
#include "gui/layout/style.h"

namespace zephrin::components {

// A run of `count` items of height `item_height`, the first at flat index `start` and y `top`.
struct ListSegment {
    size_t start{0};
    size_t count{0};
    float top{0};
    float item_height{0};
    friend bool operator==(const ListSegment&, const ListSegment&) = default;
};

// The vertical layout of a virtual list: runs in index order, covering the items without gaps.
// `top` and `total_height` sum item heights only; the list adds its gap between items.
struct ListSegments {
    std::vector<ListSegment> segments;
    size_t item_count{0};
    float total_height{0};

    // The run holding `index`, or null past the last item.
    const ListSegment* find(size_t index) const;
    // y of item `index` from the top of the content; past the last item, the content's end.
    float item_y(size_t index, float gap) const;
    // The height given to item `index` (its own, plus the gap unless it is the last); 0 past the
    // end.
    float item_extent(size_t index, float gap) const;
    float content_height(float gap) const;
    // The item whose extent holds content y `line` (walking runs, not items); item_count when none.
    size_t item_at(float line, float gap) const;
};

using SharedListSegments = std::shared_ptr<const ListSegments>;

// Half-open range of flat item indices.
struct ItemIndexRange {
    size_t start{0};
    size_t end{0};
    friend bool operator==(const ItemIndexRange&, const ItemIndexRange&) = default;
};

// The items built for a viewport of `visible_height` at vertical `offset_y` (0 or negative) with
// `padding_top`: the first and last items crossing the viewport, plus one more below.
ItemIndexRange visible_item_range(const ListSegments& segments, float gap, float offset_y,
                                  float padding_top, float visible_height);

// The vertical offset that brings item `index` into a viewport of `visible_height`, starting from
// `offset_y`: bottom-aligned when it ends below, top-aligned when it starts above.
float reveal_offset(const ListSegments& segments, float gap, size_t index, float offset_y,
                    float visible_height);

// Where a virtual list's scroll position and pending reveal request live. Cheap to copy; copies
// share their state. Offsets are 0 or negative (negative y: scrolled down).
class VirtualListScrollHandle {
public:
    VirtualListScrollHandle() : state_(std::make_shared<State>()) {}

    // Brings item `index` into view at the next prepaint of a list tracking this handle,
    // replacing a request not yet applied. An index past the end shows the end of the content.
    void scroll_to_item(size_t index) { state_->deferred_item = index; }
    std::optional<size_t> deferred_item() const { return state_->deferred_item; }
    std::optional<size_t> take_deferred_item() { return std::exchange(state_->deferred_item, {}); }

    gui::Point<> offset() const { return state_->offset; }
    void set_offset(gui::Point<> offset) { state_->offset = offset; }
    // The scrolled area's visible size and its content size, as the last prepaint recorded them.
    gui::Size<> viewport_size() const { return state_->viewport; }
    gui::Size<> content_size() const { return state_->content; }
    // Largest scroll distance per axis (never negative).
    gui::Size<> max_offset() const;
    void record_sizes(gui::Size<> viewport, gui::Size<> content) {
        state_->viewport = viewport;
        state_->content = content;
    }

    friend bool operator==(const VirtualListScrollHandle& a, const VirtualListScrollHandle& b) {
        return a.state_ == b.state_;
    }

private:
    struct State {
        std::optional<size_t> deferred_item;
        gui::Point<> offset;
        gui::Size<> viewport;
        gui::Size<> content;
    };
    std::shared_ptr<State> state_;
};

// Builds the elements of a range of items, one per index, in index order.
using RenderItems =
    std::function<std::vector<gui::AnyElement>(ItemIndexRange, gui::Window&, gui::App&)>;

class VirtualList final : public gui::Element {
public:
    VirtualList(gui::ElementId id, SharedListSegments segments, RenderItems render_items);
    VirtualList(VirtualList&&) noexcept = default;
    // Safe when an rvalue builder's result is assigned back to the same list.
    VirtualList& operator=(VirtualList&& other) noexcept {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }

    // Uses `handle` (kept by the owner across frames) for the offset and reveal requests.
    VirtualList&& track_scroll(VirtualListScrollHandle handle) && {
        scroll_handle_ = std::move(handle);
        return std::move(*this);
    }
    // The natural size is the content's (the owner's limits still apply).
    VirtualList&& size_to_content(bool on = true) && {
        size_to_content_ = on;
        return std::move(*this);
    }
    VirtualList&& size_full() && {
        style_.size = {gui::length(gui::fraction(1)), gui::length(gui::fraction(1))};
        return std::move(*this);
    }
    VirtualList&& padding(gui::Edges<gui::DefiniteLength> padding) && {
        style_.padding = padding;
        return std::move(*this);
    }
    VirtualList&& gap(gui::DefiniteLength gap) && {
        style_.gap.height = gap;
        return std::move(*this);
    }
    VirtualList&& max_h(gui::DefiniteLength l) && {
        style_.max_size.height = gui::length(l);
        return std::move(*this);
    }
    // Scrolls both ways (the box style setters reach the container through style()).
    VirtualList&& overflow_scroll() && {
        style_.overflow = {gui::Overflow::Scroll, gui::Overflow::Scroll};
        return std::move(*this);
    }
    // Also builds the items within `margin` px above and below the viewport, for items that are
    // drawn displaced from their slot (a negative or NaN margin counts as none).
    VirtualList&& overdraw(float margin) && {
        overdraw_ = margin > 0 ? margin : 0;
        return std::move(*this);
    }
    // Items drawn after (above) the others, as an item sliding past its neighbours.
    VirtualList&& draw_last(std::vector<size_t> indices) && {
        draw_last_ = std::move(indices);
        return std::move(*this);
    }
    gui::LayoutStyle& style() { return style_; }
    const VirtualListScrollHandle& scroll_handle() const { return scroll_handle_; }
    size_t item_count() const { return item_count_; }

    // gui::Element
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    const std::optional<gui::ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override;

private:
    struct Placed {
        gui::AnyElement element;
        gui::Bounds<> bounds;
    };
    float gap_px(gui::Window& window) const;

    std::optional<gui::ElementId> id_;
    gui::LayoutStyle style_;
    VirtualListScrollHandle scroll_handle_;
    SharedListSegments segments_;
    RenderItems render_items_;
    size_t item_count_{0};
    bool size_to_content_{false};
    float overdraw_{0};
    std::vector<size_t> draw_last_;

    // Per frame.
    gui::Size<> content_size_;
    std::vector<Placed> placed_;
    uint64_t hitbox_{0};
};

}  // namespace zephrin::components
