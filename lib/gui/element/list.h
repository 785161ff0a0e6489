#pragma once

// A variable-height list that builds only the items in view (plus an overdraw margin above and
// below). ListState, shared between a view and its list element, holds one entry per item with
// its measured height (unknown until the item was laid out), and the logical scroll position:
// the top item and the pixel offset into it, which survives items changing above and below.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/element/element.h"
#include "gui/element/style.h"

namespace gui {

enum class ListAlignment { Top, Bottom };

// The logical scroll position: `item` at the top of the viewport, scrolled `offset_in_item` into
// it. (item count, 0) stands for the end of the list.
struct ListOffset {
    size_t item{0};
    Pixels offset_in_item{0};
    friend bool operator==(const ListOffset&, const ListOffset&) = default;
};

struct ListScrollEvent {
    size_t visible_start{0};
    size_t visible_end{0};
    size_t count{0};
    // The list shows its end and keeps showing it as items are added.
    bool following_end{false};
};

struct ItemRange {
    size_t start{0};
    size_t end{0};
};

using ListItemBuilder = std::function<AnyElement(size_t index, Window&, App&)>;

// What of a row is in view while a list builds and lays the row out. A long row need not lay out
// all of itself: an element in it that can (a long text) lays out only what is in view, takes
// estimates for the rest, and reports how far the content above the anchor line moved as it
// replaced estimates by real sizes. The list scrolls by that much, so what is in view stays put,
// and lays its rows out again until no size changes.
class ListRowLayout {
public:
    // Farther than any row reaches.
    static constexpr Pixels kFar = 1e9f;

    // In row coordinates (0 is the row's top). Equal when nothing of the row is in view.
    Pixels visible_top{0};
    Pixels visible_bottom{0};
    // Content refined above this line moves the row's top: the row then scrolls by as much.
    // -kFar: nothing of the row is above the line; kFar: the list keeps its end in place.
    Pixels anchor{-kFar};
    // The row's top in window coordinates, while the row is prepainted.
    std::optional<Pixels> row_top;

    // The row is only built, a little before it comes into view, so that what it shows can start
    // preparing off the main thread (a long text parsing); it is neither laid out nor drawn.
    bool ahead{false};
    // Set by an element that prepares itself when built ahead. A list builds rows ahead only once
    // one of its rows holds such an element: building costs nothing else any good.
    bool prepares_ahead{false};

    bool in_view() const { return visible_bottom > visible_top; }
    void shift_anchor(Pixels distance) { shift_ += distance; }
    Pixels shift() const { return shift_; }

    // The row the innermost list is laying out now, if any.
    static ListRowLayout* current();

    // Makes `row` the current row until destroyed.
    class Scope {
    public:
        explicit Scope(ListRowLayout& row);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ListRowLayout* previous_;
    };

private:
    Pixels shift_{0};
};

class ListState {
public:
    ListState(size_t count = 0, ListAlignment alignment = ListAlignment::Top, Pixels overdraw = 0);

    size_t item_count() const;
    ListAlignment alignment() const;
    Pixels overdraw() const;
    // Empties the list to `count` unmeasured items, back at its start (or end, bottom-aligned).
    void reset(size_t count);
    // Replaces `old_range` with `count` new, unmeasured items; the scroll position stays on the
    // same item where that item survives.
    void splice(ItemRange old_range, size_t count);
    // Forgets the heights of `range` (every item without one) so they are laid out again.
    void remeasure_items(ItemRange range);
    void remeasure();

    ListOffset logical_scroll_top() const;
    void scroll_to(ListOffset offset);
    void scroll_to_end() { scroll_to({item_count(), 0}); }
    bool is_following_end() const;
    // Positive moves the content up (shows later items).
    void scroll_by(Pixels distance);
    // Scrolls the least amount that shows the whole item (its top when taller than the viewport).
    void scroll_to_reveal_item(size_t index);

    // In pixels, from the last layout: heights of unmeasured items are estimated.
    Pixels scroll_offset() const;
    Pixels content_height() const;
    Pixels viewport_height() const;
    // Window bounds of the list itself at the last layout.
    std::optional<Bounds<>> viewport_bounds() const;
    // Window bounds of an item laid out by the last frame.
    std::optional<Bounds<>> bounds_for_item(size_t index) const;
    std::optional<Pixels> item_height(size_t index) const;
    // Called after the user scrolled the list.
    void set_scroll_handler(std::function<void(const ListScrollEvent&, Window&, App&)> handler);

    // Scrollbar hooks: the pixel offset (0 at the top) and setting it from a thumb drag.
    Pixels scroll_px_offset_for_scrollbar() const { return scroll_offset(); }
    Pixels max_offset_for_scrollbar() const;
    void set_offset_from_scrollbar(Pixels offset);

private:
    friend class List;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

class List final : public Element {
public:
    List(ListState state, ListItemBuilder builder)
        : state_(std::move(state)), builder_(std::move(builder)) {}

    List&& w_full() && {
        style_.size.width = length(fraction(1));
        return std::move(*this);
    }
    List&& h_full() && {
        style_.size.height = length(fraction(1));
        return std::move(*this);
    }
    List&& size_full() && { return std::move(*this).w_full().h_full(); }
    List&& h(DefiniteLength l) && {
        style_.size.height = length(l);
        return std::move(*this);
    }
    List&& flex_1() && {
        style_.flex_grow = 1;
        style_.flex_shrink = 1;
        style_.flex_basis = length(fraction(0));
        return std::move(*this);
    }
    // Takes the height of its items, up to `max` (then scrolls).
    List&& size_to_content(Pixels max) && {
        size_to_content_ = max;
        return std::move(*this);
    }
    // A change of the key forgets every measured height (e.g. a width or theme the rows depend on).
    List&& measure_key(uint64_t key) && {
        measure_key_ = key;
        return std::move(*this);
    }
    LayoutStyle& style() { return style_; }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<> bounds, Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "list"; }

private:
    struct Placed {
        size_t index;
        AnyElement element;
        Bounds<> bounds;
    };
    Pixels measure_item(size_t index, Pixels width, Window& window, App& app);
    // Builds the unmeasured rows within a viewport's height past `first` .. `last` (the rows
    // placed) as rows ahead.
    void build_ahead(size_t first, size_t last, Pixels viewport, Window& window, App& app);
    // Lays row `index` out at `width` as `row` says, keeps its height and returns its layout node.
    std::optional<LayoutId> lay_out_row(size_t index, Pixels width, ListRowLayout& row,
                                        Window& window, App& app);
    AnyElement& built(size_t index, Window& window, App& app);

    ListState state_;
    ListItemBuilder builder_;
    LayoutStyle style_;
    std::optional<Pixels> size_to_content_;
    std::optional<uint64_t> measure_key_;

    // Per frame.
    std::vector<Placed> placed_;
    std::vector<std::pair<size_t, AnyElement>> cache_;
    uint64_t hitbox_{0};
};

inline List list(ListState state, ListItemBuilder builder) {
    return List(std::move(state), std::move(builder));
}

}  // namespace gui
