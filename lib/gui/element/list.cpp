#include "gui/element/list.h"

#include <algorithm>

#include "gui/window/window.h"

namespace gui {
namespace {
constexpr int kMaxLayoutPasses = 4;
// Rows looked at and built ahead on either side, at most: rows much shorter than the estimate
// (or empty) must not make a frame build hundreds.
constexpr size_t kMaxRowsAhead = 4;
constexpr size_t kMaxRowsLookedAhead = 64;
thread_local ListRowLayout* g_current_row = nullptr;
}  // namespace

ListRowLayout* ListRowLayout::current() {
    return g_current_row;
}

ListRowLayout::Scope::Scope(ListRowLayout& row) : previous_(g_current_row) {
    g_current_row = &row;
}

ListRowLayout::Scope::~Scope() {
    g_current_row = previous_;
}

struct ListState::Impl {
    std::vector<std::optional<Pixels>> heights;
    ListAlignment alignment{ListAlignment::Top};
    Pixels overdraw{0};
    ListOffset top;
    bool follow_end{false};
    std::optional<size_t> pending_reveal;
    // What the last frame showed at the viewport's top, when the list was scrolled since: rows
    // measured as they come into view grow away from it.
    std::optional<ListOffset> scroll_anchor;
    // From the last layout.
    ListOffset resolved_top;
    Pixels viewport{0};
    std::optional<Bounds<>> viewport_bounds;
    Pixels width{-1};
    std::optional<uint64_t> measure_key;
    std::vector<std::pair<size_t, Bounds<>>> item_bounds;
    std::function<void(const ListScrollEvent&, Window&, App&)> handler;
    // A row held something that prepares itself when built ahead.
    bool builds_ahead{false};

    Pixels estimate() const {
        Pixels sum = 0;
        size_t known = 0;
        for (const auto& h : heights) {
            if (h)
                sum += *h, ++known;
        }
        return known ? sum / static_cast<float>(known) : 0;
    }
    ListOffset current_top() const { return follow_end ? resolved_top : top; }
    // Whether everything below `t` is measured and fits in the viewport.
    bool reaches_end(ListOffset t) const {
        Pixels acc = -t.offset_in_item;
        for (size_t i = t.item; i < heights.size(); ++i) {
            if (!heights[i])
                return false;
            acc += *heights[i];
            if (acc > viewport)
                return false;
        }
        return true;
    }
};

ListState::ListState(size_t count, ListAlignment alignment, Pixels overdraw)
    : impl_(std::make_shared<Impl>()) {
    impl_->heights.assign(count, std::nullopt);
    impl_->alignment = alignment;
    impl_->overdraw = overdraw;
    impl_->follow_end = alignment == ListAlignment::Bottom;
}

size_t ListState::item_count() const {
    return impl_->heights.size();
}
ListAlignment ListState::alignment() const {
    return impl_->alignment;
}
Pixels ListState::overdraw() const {
    return impl_->overdraw;
}

void ListState::reset(size_t count) {
    impl_->heights.assign(count, std::nullopt);
    impl_->top = {};
    impl_->resolved_top = {};
    impl_->follow_end = impl_->alignment == ListAlignment::Bottom;
    impl_->pending_reveal.reset();
    impl_->scroll_anchor.reset();
}

void ListState::splice(ItemRange old_range, size_t count) {
    auto& s = *impl_;
    size_t size = s.heights.size();
    size_t start = std::min(old_range.start, size);
    size_t end = std::clamp(old_range.end, start, size);
    s.heights.erase(s.heights.begin() + static_cast<ptrdiff_t>(start),
                    s.heights.begin() + static_cast<ptrdiff_t>(end));
    s.heights.insert(s.heights.begin() + static_cast<ptrdiff_t>(start), count, std::nullopt);
    auto shift = [&](ListOffset& t) {
        if (t.item >= end) {
            t.item = t.item - (end - start) + count;
        } else if (t.item >= start) {
            // The top item itself was replaced: show the first item that replaced it.
            t = {start, 0};
        }
        t.item = std::min(t.item, s.heights.size());
    };
    shift(s.top);
    shift(s.resolved_top);
    if (s.scroll_anchor)
        shift(*s.scroll_anchor);
    if (s.pending_reveal && *s.pending_reveal >= s.heights.size())
        s.pending_reveal.reset();
}

void ListState::remeasure_items(ItemRange range) {
    auto& h = impl_->heights;
    for (size_t i = range.start; i < std::min(range.end, h.size()); ++i)
        h[i].reset();
}

void ListState::remeasure() {
    remeasure_items({0, item_count()});
}

ListOffset ListState::logical_scroll_top() const {
    if (impl_->follow_end)
        return {item_count(), 0};
    return impl_->top;
}

void ListState::scroll_to(ListOffset offset) {
    auto& s = *impl_;
    s.pending_reveal.reset();
    s.scroll_anchor.reset();
    if (offset.item >= s.heights.size()) {
        s.follow_end = true;
        return;
    }
    s.follow_end = false;
    s.top = {offset.item, std::max(0.f, offset.offset_in_item)};
}

bool ListState::is_following_end() const {
    return impl_->follow_end;
}

void ListState::scroll_by(Pixels distance) {
    auto& s = *impl_;
    if (distance == 0)
        return;
    ListOffset t = s.current_top();
    if (!s.scroll_anchor)
        s.scroll_anchor = s.resolved_top;
    t.offset_in_item += distance;
    // Normalised against the heights known now; the next layout measures whatever is missing.
    while (t.offset_in_item < 0 && t.item > 0 && s.heights[t.item - 1]) {
        --t.item;
        t.offset_in_item += *s.heights[t.item];
    }
    if (t.item == 0 && t.offset_in_item < 0)
        t.offset_in_item = 0;
    while (t.item < s.heights.size() && s.heights[t.item] &&
           t.offset_in_item >= *s.heights[t.item]) {
        t.offset_in_item -= *s.heights[t.item];
        ++t.item;
    }
    s.top = t;
    s.follow_end = distance > 0 && s.alignment == ListAlignment::Bottom && s.reaches_end(t);
}

void ListState::scroll_to_reveal_item(size_t index) {
    if (index < item_count()) {
        impl_->pending_reveal = index;
        impl_->scroll_anchor.reset();
    }
}

Pixels ListState::scroll_offset() const {
    const auto& s = *impl_;
    Pixels est = s.estimate();
    Pixels y = 0;
    ListOffset t = s.current_top();
    for (size_t i = 0; i < std::min(t.item, s.heights.size()); ++i)
        y += s.heights[i].value_or(est);
    return y + t.offset_in_item;
}

Pixels ListState::content_height() const {
    Pixels est = impl_->estimate();
    Pixels sum = 0;
    for (const auto& h : impl_->heights)
        sum += h.value_or(est);
    return sum;
}

Pixels ListState::viewport_height() const {
    return impl_->viewport;
}

std::optional<Bounds<>> ListState::viewport_bounds() const {
    return impl_->viewport_bounds;
}

std::optional<Bounds<>> ListState::bounds_for_item(size_t index) const {
    for (const auto& [i, b] : impl_->item_bounds) {
        if (i == index)
            return b;
    }
    return std::nullopt;
}

std::optional<Pixels> ListState::item_height(size_t index) const {
    if (index >= impl_->heights.size())
        return std::nullopt;
    return impl_->heights[index];
}

void ListState::set_scroll_handler(
    std::function<void(const ListScrollEvent&, Window&, App&)> handler) {
    impl_->handler = std::move(handler);
}

Pixels ListState::max_offset_for_scrollbar() const {
    return std::max(0.f, content_height() - impl_->viewport);
}

void ListState::set_offset_from_scrollbar(Pixels offset) {
    auto& s = *impl_;
    offset = std::clamp(offset, 0.f, max_offset_for_scrollbar());
    Pixels est = s.estimate();
    size_t i = 0;
    // An empty row holds the top only at its own place: an offset past it goes on to the rows
    // below, or the top would stand on it with the whole rest of the offset to lay out.
    while (i < s.heights.size() && offset >= s.heights[i].value_or(est) &&
           (s.heights[i].value_or(est) > 0 || offset > 0)) {
        offset -= s.heights[i].value_or(est);
        ++i;
    }
    scroll_to({i, offset});
    if (i >= s.heights.size())
        s.follow_end = true;
}

// ---- List element

AnyElement& List::built(size_t index, Window& window, App& app) {
    for (auto& [i, e] : cache_) {
        if (i == index)
            return e;
    }
    cache_.emplace_back(index, builder_(index, window, app));
    return cache_.back().second;
}

Pixels List::measure_item(size_t index, Pixels width, Window& window, App& app) {
    auto& s = *state_.impl_;
    if (s.heights[index])
        return *s.heights[index];
    AnyElement& e = built(index, window, app);
    Pixels h = 0;
    if (e) {
        LayoutId node = e.request_layout(window, app);
        window.layout_engine().compute_layout(
            node, {AvailableSpace::definite(width), AvailableSpace::max_content()},
            window.rem_size());
        h = window.layout_engine().layout_bounds(node).size.height;
    }
    s.heights[index] = h;
    return h;
}

LayoutId List::request_layout(Window& window, App& app) {
    auto& s = *state_.impl_;
    cache_.clear();
    placed_.clear();
    if (measure_key_ != s.measure_key) {
        s.measure_key = measure_key_;
        for (auto& h : s.heights)
            h.reset();
    }
    LayoutStyle style = style_;
    if (size_to_content_) {
        // Measured at last frame's width (the window's before the first one).
        Pixels width = s.width > 0 ? s.width : window.viewport_size().width;
        if (s.width != width) {
            for (auto& h : s.heights)
                h.reset();
            s.width = width;
        }
        Pixels total = 0;
        for (size_t i = 0; i < s.heights.size() && total < *size_to_content_; ++i) {
            total += measure_item(i, width, window, app);
        }
        style.size.height = length(px(std::min(total, *size_to_content_)));
    }
    return window.layout_engine().request_layout(style, {});
}

std::optional<LayoutId> List::lay_out_row(size_t index, Pixels width, ListRowLayout& row,
                                          Window& window, App& app) {
    auto& s = *state_.impl_;
    ListRowLayout::Scope in_row(row);
    AnyElement& e = built(index, window, app);
    if (!e) {
        s.heights[index] = 0;
        return std::nullopt;
    }
    LayoutId node = e.request_layout(window, app);
    window.layout_engine().compute_layout(
        node, {AvailableSpace::definite(width), AvailableSpace::max_content()}, window.rem_size());
    s.heights[index] = window.layout_engine().layout_bounds(node).size.height;
    if (row.prepares_ahead)
        s.builds_ahead = true;
    return node;
}

void List::build_ahead(size_t first, size_t last, Pixels viewport, Window& window, App& app) {
    auto& s = *state_.impl_;
    const Pixels est = s.estimate();
    // A row laid out before has prepared what it shows; one never laid out is built, not laid out.
    auto visit = [&](size_t i, Pixels& reach, size_t& built) {
        if (!s.heights[i]) {
            ListRowLayout row;
            row.ahead = true;
            ListRowLayout::Scope in_row(row);
            AnyElement discarded = builder_(i, window, app);
            ++built;
        }
        reach += s.heights[i].value_or(est);
    };
    auto more = [&](Pixels reach, size_t built, size_t looked) {
        return reach < viewport && built < kMaxRowsAhead && looked < kMaxRowsLookedAhead;
    };
    Pixels reach = 0;
    size_t built = 0, looked = 0;
    for (size_t i = last + 1; i < s.heights.size() && more(reach, built, looked); ++i, ++looked)
        visit(i, reach, built);
    reach = 0;
    built = looked = 0;
    for (size_t i = first; i > 0 && more(reach, built, looked); ++looked)
        visit(--i, reach, built);
}

void List::prepaint(Bounds<> bounds, Window& window, App& app) {
    auto& s = *state_.impl_;
    Pixels width = bounds.size.width;
    if (s.width != width) {
        // Rows wrap differently at another width.
        for (auto& h : s.heights)
            h.reset();
        cache_.clear();
        s.width = width;
    }
    const Pixels vh = bounds.size.height;
    s.viewport = vh;
    s.viewport_bounds = bounds;
    const size_t count = s.heights.size();
    // A row out of view may estimate whatever of it is costly to lay out.
    auto measure = [&](size_t i) {
        if (!s.heights[i]) {
            ListRowLayout hidden;
            lay_out_row(i, width, hidden, window, app);
        }
        return *s.heights[i];
    };

    // The top item when the end is shown: walk up from the end until the viewport is full.
    auto end_top = [&]() -> ListOffset {
        Pixels acc = 0;
        size_t i = count;
        while (i > 0 && acc < vh)
            acc += measure(--i);
        return {i, std::max(0.f, acc - vh)};
    };

    std::optional<size_t> reveal;
    if (s.pending_reveal && *s.pending_reveal < count)
        reveal = s.pending_reveal;
    s.pending_reveal.reset();
    ListOffset start = s.top;
    ListOffset top;
    bool follow = s.follow_end;
    // Rows measured as they come into view grow away from this line; without a scroll since the
    // last frame, it is the viewport's top.
    std::optional<ListOffset> anchor;
    if (!reveal)
        anchor = s.scroll_anchor;
    s.scroll_anchor.reset();
    // Laying the rows in view out may change their heights (what they estimated is measured
    // now), which may bring other rows into view: the top is found again until nothing changes.
    for (int pass = 1;; ++pass) {
        bool following = s.follow_end;
        top = following || start.item >= count ? end_top() : start;
        if (!following) {
            while (top.offset_in_item < 0 && top.item > 0)
                top.offset_in_item += measure(--top.item);
            top.offset_in_item = std::max(0.f, top.offset_in_item);
            while (top.item < count && top.offset_in_item >= measure(top.item) &&
                   measure(top.item) > 0) {
                top.offset_in_item -= measure(top.item);
                ++top.item;
            }
        }
        if (reveal) {
            size_t r = *reveal;
            auto bottom_aligned = [&] {
                Pixels acc = measure(r);
                size_t k = r;
                if (acc >= vh)
                    return ListOffset{r, 0};
                while (k > 0 && acc < vh)
                    acc += measure(--k);
                return ListOffset{k, std::max(0.f, acc - vh)};
            };
            if (r < top.item || (r == top.item && top.offset_in_item > 0)) {
                top = {r, 0};
            } else {
                Pixels acc = -top.offset_in_item;
                size_t i = top.item;
                while (i < r && acc < vh)
                    acc += measure(i++);
                if (i < r || acc + measure(r) > vh)
                    top = bottom_aligned();
            }
            following = false;
        }
        // Never scrolled past the end: the last item's bottom stays at the viewport's bottom.
        {
            Pixels acc = -top.offset_in_item;
            size_t i = top.item;
            while (i < count && acc < vh)
                acc += measure(i++);
            if (acc < vh) {
                top = end_top();
                if (s.alignment == ListAlignment::Bottom)
                    following = true;
            }
        }
        // A list showing its end keeps its end in place, a revealed row its place.
        bool anchored = !following && !reveal;
        if (anchored && !anchor)
            anchor = top;
        bool changed = false;
        Pixels y = -top.offset_in_item;
        for (size_t i = top.item; i < count && y < vh; ++i) {
            ListRowLayout row;
            row.visible_top = std::max(0.f, -y);
            row.visible_bottom = vh - y;
            if (!anchored)
                row.anchor = following ? ListRowLayout::kFar : -ListRowLayout::kFar;
            else
                row.anchor = i < anchor->item    ? ListRowLayout::kFar
                             : i == anchor->item ? anchor->offset_in_item
                                                 : -ListRowLayout::kFar;
            std::optional<Pixels> before = s.heights[i];
            lay_out_row(i, width, row, window, app);
            if (anchored && row.shift() != 0) {
                // What grew above the anchor pushes the rows up by as much.
                top.offset_in_item += row.shift();
                y -= row.shift();
                if (i == anchor->item)
                    anchor->offset_in_item += row.shift();
            }
            changed = changed || s.heights[i] != before;
            y += *s.heights[i];
        }
        follow = following;
        if (!changed || pass == kMaxLayoutPasses)
            break;
        if (!reveal && !following)
            start = top;
    }
    s.follow_end = follow;
    if (!s.follow_end)
        s.top = top;
    s.resolved_top = top;

    // Place the items in view plus the overdraw above and below.
    std::vector<std::pair<size_t, Pixels>> rows;  // index, y
    Pixels y = bounds.top() - top.offset_in_item;
    {
        Pixels ya = y;
        size_t j = top.item;
        std::vector<std::pair<size_t, Pixels>> above;
        while (j > 0 && ya > bounds.top() - s.overdraw) {
            ya -= measure(--j);
            above.emplace_back(j, ya);
        }
        rows.assign(above.rbegin(), above.rend());
    }
    for (size_t i = top.item; i < count && y < bounds.bottom() + s.overdraw; ++i) {
        rows.emplace_back(i, y);
        y += measure(i);
    }

    s.item_bounds.clear();
    hitbox_ = window.insert_hitbox(bounds);
    window.push_content_mask(bounds);
    for (auto [index, row_y] : rows) {
        ListRowLayout row;
        row.visible_top = std::clamp(bounds.top() - row_y, 0.f, measure(index));
        row.visible_bottom = std::clamp(bounds.bottom() - row_y, row.visible_top, measure(index));
        row.row_top = row_y;
        ListRowLayout::Scope in_row(row);
        std::optional<LayoutId> node = lay_out_row(index, width, row, window, app);
        if (!node)
            continue;
        AnyElement element = std::move(built(index, window, app));
        Bounds<> b = window.layout_engine().layout_bounds(*node);
        b.origin = {bounds.left(), row_y};
        element.prepaint(b, window, app);
        s.item_bounds.emplace_back(index, b);
        placed_.push_back({index, std::move(element), b});
    }
    window.pop_content_mask();
    cache_.clear();
    if (s.builds_ahead && !rows.empty())
        build_ahead(rows.front().first, rows.back().first, vh, window, app);
}

void List::paint(Bounds<> bounds, Window& window, App& app) {
    window.push_content_mask(bounds);
    for (auto& p : placed_)
        p.element.paint(p.bounds, window, app);
    window.pop_content_mask();
    ListState state = state_;
    HitboxId hitbox = hitbox_;
    window.on_mouse_event(
        [state, hitbox](const PlatformInput& in, DispatchPhase phase, Window& w, App&) mutable {
            const auto* e = std::get_if<ScrollWheelEvent>(&in);
            if (!e || phase != DispatchPhase::Bubble || !w.is_hovered(hitbox))
                return;
            Pixels dy = e->is_lines ? e->delta.y * kWheelLineScroll : e->delta.y;
            ListOffset before = state.impl_->current_top();
            state.scroll_by(-dy);
            if (state.impl_->top == before && !state.impl_->follow_end)
                return;  // let an outer scroller take it
            w.refresh();
            w.stop_propagation();
            if (!state.impl_->handler)
                return;
            // Reported once the next frame laid the rows out, so the visible range and whether the
            // end is shown are what the user sees.
            w.on_next_frame([state](Window& w, App& app) {
                const auto& s = *state.impl_;
                if (!s.handler)
                    return;
                ListScrollEvent event;
                if (!s.item_bounds.empty()) {
                    event.visible_start = s.item_bounds.front().first;
                    event.visible_end = s.item_bounds.back().first + 1;
                }
                event.count = state.item_count();
                event.following_end = s.follow_end;
                auto handler = s.handler;
                handler(event, w, app);
            });
        });
}

}  // namespace gui
