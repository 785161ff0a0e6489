/*
 * Turns a built Div into a frame in three walks that must run in order. Layout requests boxes for
 * the children and fetches the element state, prepaint places the children and records hitbox and
 * scroll data, and paint draws and registers listeners from what prepaint stored. Pointer
 * listeners capture copies of the div's callbacks along with its hitbox id, so they do not refer
 * back to the Div. What has to outlast a frame, such as a pending click, a drag press or tooltip
 * timing, sits in the element state that an id gives access to. Scroll offsets and sizes sit in a
 * shared ScrollHandle state, which a view and the div can both hold.
 */
#include "gui/element/div.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"
#include "gui/element/tooltip_host.h"
#include "gui/window/window.h"

namespace gui {
namespace {

// For a 100 by 20 box the limit is 10, so a radius of 16 becomes 10 while a radius of 4 stays 4.
Corners<> resolve_radii(const Corners<AbsoluteLength>& r, Pixels rem, Bounds<> bounds) {
    // Radii never exceed half the shorter side, as browsers clamp them.
    float limit = std::min(bounds.size.width, bounds.size.height) / 2;
    auto f = [&](AbsoluteLength l) { return std::min(limit, l.to_pixels(rem)); };
    return {f(r.top_left), f(r.top_right), f(r.bottom_right), f(r.bottom_left)};
}

// Every edge resolves against the same `parent` length. The callers pass the box's width, so
// fractional top and bottom edges follow the width too: 5% on a box 200 wide gives 10 on each
// side.
Edges<> resolve_edges(const Edges<DefiniteLength>& e, Pixels parent, Pixels rem) {
    return {e.top.resolve(parent, rem), e.right.resolve(parent, rem), e.bottom.resolve(parent, rem),
            e.left.resolve(parent, rem)};
}

Background with_opacity(const Background& b, float o) {
    if (const auto* c = std::get_if<Hsla>(&b))
        return c->opacity(o);
    // This is a copy, so the stops in the caller's style keep their own opacity. A further
    // alternative in Background would need its own branch, because std::get throws when the
    // variant holds something else.
    auto g = std::get<LinearGradient>(b);
    g.from.color = g.from.color.opacity(o);
    g.to.color = g.to.color.opacity(o);
    return g;
}

}  // namespace

// ---- ScrollHandle

void ScrollHandle::set_offset(Point<> offset) {
    // Offsets run from minus the maximum up to 0. With content 500 high in a viewport of 200 the
    // maximum is 300, so -350 becomes -300 and 20 becomes 0.
    Size<> max = max_offset();
    state_->offset = {std::clamp(offset.x, -max.width, 0.f),
                      std::clamp(offset.y, -max.height, 0.f)};
}

Size<> ScrollHandle::max_offset() const {
    // The floor at 0 also keeps the clamp in set_offset valid, since std::clamp needs its low
    // bound to be no greater than its high bound.
    return {std::max(0.f, state_->content.width - state_->viewport.width),
            std::max(0.f, state_->content.height - state_->viewport.height)};
}

std::optional<Bounds<>> ScrollHandle::child_bounds(size_t index) const {
    // The list is refilled by prepaint of a scrolling div, so before the first frame every index
    // is out of range and yields nullopt.
    if (index >= state_->children.size())
        return std::nullopt;
    return state_->children[index];
}

void ScrollHandle::scroll_to_rect(Bounds<> rect) {
    // Works on a local copy and stores it once through set_offset, which clamps the result. Take a
    // viewport 100 high at offset 0: a rect from 150 to 180 gives -80. A rect from 150 to 300
    // first gives -200, then the top test pulls it back to -150.
    Point<> o = state_->offset;
    Size<> view = state_->viewport;
    // The viewport shows [-offset, -offset + viewport) of the content. The far edge is brought in
    // first, so that for a rect larger than the viewport its near edge wins.
    if (rect.bottom() > -o.y + view.height)
        o.y = -(rect.bottom() - view.height);
    if (rect.top() < -o.y)
        o.y = -rect.top();
    if (rect.right() > -o.x + view.width)
        o.x = -(rect.right() - view.width);
    if (rect.left() < -o.x)
        o.x = -rect.left();
    set_offset(o);
}

void ScrollHandle::scroll_to_child(size_t index) {
    // An index unknown to the last frame leaves the offset as it is.
    if (auto b = child_bounds(index))
        scroll_to_rect(*b);
}

// ---- Div builder

Div&& Div::key_context(std::string_view context) && {
    auto parsed = KeyContext::parse(context);
    // The check comes before the dereference below, so a context string that does not parse is
    // reported together with its text.
    ZCHECK(parsed.ok(), "invalid key context: " + std::string(context));
    key_context_ = std::move(*parsed);
    return std::move(*this);
}

Div&& Div::on_mouse_down(MouseButton button, MouseDownFn f) && {
    // The hitbox does not exist yet while the div is being built. The stored function therefore
    // takes the id as a parameter, and register_listeners supplies it after prepaint has inserted
    // the hitbox.
    mouse_.push_back(
        {DispatchPhase::Bubble,
         [button, f = std::move(f)](const PlatformInput& in, Window& w, App& app, HitboxId hitbox) {
             const auto* e = std::get_if<MouseDownEvent>(&in);
             if (e && e->button == button && w.is_hovered(hitbox))
                 f(*e, w, app);
         }});
    return std::move(*this);
}

Div&& Div::capture_mouse_down(MouseButton button, MouseDownFn f) && {
    // Same tests as on_mouse_down, but filed under the capture phase; the wrapper in
    // register_listeners compares the phase before calling.
    mouse_.push_back(
        {DispatchPhase::Capture,
         [button, f = std::move(f)](const PlatformInput& in, Window& w, App& app, HitboxId hitbox) {
             const auto* e = std::get_if<MouseDownEvent>(&in);
             if (e && e->button == button && w.is_hovered(hitbox))
                 f(*e, w, app);
         }});
    return std::move(*this);
}

Div&& Div::on_mouse_down_out(MouseDownFn f) && {
    mouse_.push_back({DispatchPhase::Capture, [f = std::move(f)](const PlatformInput& in, Window& w,
                                                                 App& app, HitboxId hitbox) {
                          // No button test here: a press of any button counts.
                          const auto* e = std::get_if<MouseDownEvent>(&in);
                          if (!e)
                              return;
                          // The hitbox's bounds are this element's; inclusive at every edge.
                          for (const auto& h : w.rendered_hitboxes()) {
                              if (h.id != hitbox)
                                  continue;
                              const Bounds<>& b = h.bounds;
                              Point<> p = e->position;
                              bool inside = p.x >= b.left() && p.x <= b.right() && p.y >= b.top() &&
                                            p.y <= b.bottom();
                              if (!inside)
                                  f(*e, w, app);
                              // The element's own hitbox was found, so the search ends. If it is
                              // not among the rendered hitboxes, `f` is not called at all.
                              return;
                          }
                      }});
    return std::move(*this);
}

Div&& Div::on_hovered_mouse_move(MouseMoveFn f) && {
    // Differs from on_mouse_move by the hover test, so moves elsewhere in the window are dropped.
    mouse_.push_back({DispatchPhase::Bubble, [f = std::move(f)](const PlatformInput& in, Window& w,
                                                                App& app, HitboxId hitbox) {
                          const auto* e = std::get_if<MouseMoveEvent>(&in);
                          if (e && w.is_hovered(hitbox))
                              f(*e, w, app);
                      }});
    return std::move(*this);
}

Div&& Div::on_mouse_up(MouseButton button, MouseUpFn f) && {
    mouse_.push_back(
        {DispatchPhase::Bubble,
         [button, f = std::move(f)](const PlatformInput& in, Window& w, App& app, HitboxId hitbox) {
             // Looks at the release alone. The press may have begun on another element; on_click
             // is the listener that pairs the two.
             const auto* e = std::get_if<MouseUpEvent>(&in);
             if (e && e->button == button && w.is_hovered(hitbox))
                 f(*e, w, app);
         }});
    return std::move(*this);
}

Div&& Div::on_mouse_move(MouseMoveFn f) && {
    mouse_.push_back({DispatchPhase::Bubble,
                      [f = std::move(f)](const PlatformInput& in, Window& w, App& app, HitboxId) {
                          // Moves reach every listener, hovered or not, so drags can follow the
                          // pointer.
                          if (const auto* e = std::get_if<MouseMoveEvent>(&in))
                              f(*e, w, app);
                      }});
    return std::move(*this);
}

Div&& Div::on_scroll_wheel(ScrollFn f) && {
    mouse_.push_back({DispatchPhase::Bubble, [f = std::move(f)](const PlatformInput& in, Window& w,
                                                                App& app, HitboxId hitbox) {
                          const auto* e = std::get_if<ScrollWheelEvent>(&in);
                          if (e && w.is_hovered(hitbox))
                              f(*e, w, app);
                      }});
    return std::move(*this);
}

Div&& Div::capture_scroll_wheel(ScrollFn f) && {
    // Seeing the wheel here does not consume it; the event goes on unless `f` stops it.
    mouse_.push_back({DispatchPhase::Capture, [f = std::move(f)](const PlatformInput& in, Window& w,
                                                                 App& app, HitboxId hitbox) {
                          const auto* e = std::get_if<ScrollWheelEvent>(&in);
                          if (e && w.is_hovered(hitbox))
                              f(*e, w, app);
                      }});
    return std::move(*this);
}

std::string Div::debug_name() const {
    return id_ ? "div#" + id_->to_string() : "div";
}

bool Div::needs_hitbox() const {
    // Lists what depends on knowing whether the pointer is over this div. Drag move listeners are
    // absent because they run wherever the pointer is, and group hover and group active styles
    // because they query the group's hitbox. A new feature that tests `hitbox_` has to be added
    // here, or it stays inactive on a div with nothing else in the list.
    return !mouse_.empty() || !click_.empty() || !hover_fns_.empty() || block_mouse_ ||
           style_.cursor || hover_ || active_ || group_ || tooltip_ || drag_source_ ||
           !drops_.empty() || !drag_over_.empty() || focus_ ||
           style_.layout.overflow.x == Overflow::Scroll ||
           style_.layout.overflow.y == Overflow::Scroll;
}

// ---- Walks

LayoutId Div::request_layout(Window& window, App& app) {
    // prepaint and the listener registration in paint read this pointer, so this walk has to come
    // first. A div without an id gets null, which the features that need stored state check for.
    state_ = id_ ? &window.element_state<InteractiveState>() : nullptr;
    // The children are measured under this div's text style, so it must be in place before their
    // layout requests and popped after them.
    window.push_text_style(style_.text);
    // The children's layout ids must exist before this div's own request, which takes them as
    // input.
    std::vector<LayoutId> ids;
    ids.reserve(children_.size());
    for (auto& c : children_)
        ids.push_back(c.request_layout(window, app));
    window.pop_text_style();
    return window.layout_engine().request_layout(style_.layout, ids);
}

void Div::prepaint(Bounds<> bounds, Window& window, App& app) {
    // Kept for register_drag_and_drop, which hands the bounds to drag listeners.
    bounds_ = bounds;
    // Zero stands for no hitbox, and later code tests `hitbox_` for that.
    hitbox_ = needs_hitbox() ? window.insert_hitbox(bounds, block_mouse_) : 0;
    if (style_.cursor && hitbox_)
        window.set_cursor_style(*style_.cursor, hitbox_);

    bool scrolls = style_.layout.overflow.x == Overflow::Scroll ||
                   style_.layout.overflow.y == Overflow::Scroll;
    Edges<> border =
        resolve_edges(style_.layout.border_widths, bounds.size.width, window.rem_size());
    Bounds<> viewport = bounds.inset(border);
    // Rebuilt each time with one entry per child, in the same order as `children_`; paint indexes
    // both lists together.
    child_bounds_.clear();
    Size<> content{};
    for (auto& c : children_) {
        // Relative to this div's outer corner, border included. That is why the border is
        // subtracted when measuring content and storing child bounds.
        Bounds<> rel = window.layout_engine().layout_bounds(c.layout_id());
        child_bounds_.push_back(rel);
        // Content is measured from the inner side of the border. With a left border of 1, a child
        // whose right edge is at 301 makes the content 300 wide.
        content.width = std::max(content.width, rel.right() - border.left);
        content.height = std::max(content.height, rel.bottom() - border.top);
    }
    // A handle that comes neither from the view nor from element state is a fresh one, so its
    // scrolling starts at zero.
    if (scrolls) {
        // Child positions already include the left and top padding, so the right and bottom are
        // added here. Content of 300 with a right padding of 8 becomes 308, and the last child can
        // be scrolled clear of the far edge.
        Edges<> padding =
            resolve_edges(style_.layout.padding, bounds.size.width, window.rem_size());
        content.width += padding.right;
        content.height += padding.bottom;
        // Without a handle from the view, the offset lives in element state (given an id).
        if (!scroll_)
            scroll_ = state_ ? state_->scroll : ScrollHandle();
        // A reference into the shared state: a view holding the same handle sees these sizes and
        // child bounds.
        auto& st = *scroll_->state_;
        // Viewport and content must be stored before the set_offset call below, which clamps
        // against them. In the other order, content that shrank would be clamped against the
        // previous frame's sizes.
        st.viewport = viewport.size;
        st.content = content;
        st.origin = viewport.origin;
        st.children.clear();
        for (const auto& rel : child_bounds_)
            st.children.push_back(rel.offset({-border.left, -border.top}));
        scroll_->set_offset(st.offset);  // clamps to the new sizes
        scroll_offset_ = st.offset;
        // The handle may hold an offset on an axis this div does not scroll; zeroing the local
        // copy keeps the children in place on that axis.
        if (style_.layout.overflow.x != Overflow::Scroll)
            scroll_offset_.x = 0;
        if (style_.layout.overflow.y != Overflow::Scroll)
            scroll_offset_.y = 0;
    } else {
        scroll_offset_ = {};
    }

    // Hidden overflow clips as well, although it does not scroll.
    bool clips = style_.layout.overflow.x != Overflow::Visible ||
                 style_.layout.overflow.y != Overflow::Visible;
    // The mask, the group and the scroll container go around the children's prepaint and are
    // popped in reverse order. Each pop repeats the condition of its push, so the pairs must be
    // changed together.
    if (clips)
        window.push_content_mask(viewport);
    if (group_ && hitbox_)
        window.push_group(*group_, hitbox_);
    if (scrolls)
        window.push_scroll_container(scroll_into_view(viewport.origin + scroll_offset_));
    for (size_t i = 0; i < children_.size(); ++i) {
        // Moves the child from div coordinates to window coordinates, then by the scroll. paint
        // repeats this sum and must stay in step with it, or children are drawn away from where
        // they were prepainted.
        Bounds<> child = child_bounds_[i].offset(bounds.origin + scroll_offset_);
        children_[i].prepaint(child, window, app);
    }
    if (scrolls)
        window.pop_scroll_container();
    if (group_ && hitbox_)
        window.pop_group(*group_);
    if (clips)
        window.pop_content_mask();
}

// Only the axes this div scrolls move; `content_origin` is where its content's origin is drawn.
std::function<bool(Bounds<>)> Div::scroll_into_view(Point<> content_origin) const {
    bool x = style_.layout.overflow.x == Overflow::Scroll,
         y = style_.layout.overflow.y == Overflow::Scroll;
    // The copied handle shares its state with the div's own, so scrolling through the copy moves
    // the real offset. `scroll_` must be set by now, which prepaint ensures before calling.
    return [handle = *scroll_, content_origin, x, y](Bounds<> rect) mutable {
        Point<> before = handle.offset();
        // Converts a window rect to content coordinates. With the viewport's top at 20 and a
        // scroll of -50, the content origin is at -30, so a rect at y 70 lies at y 100 in the
        // content.
        handle.scroll_to_rect(rect.offset(Point<>{} - content_origin));
        // scroll_to_rect may move both axes, so an axis this div does not scroll gets its earlier
        // value back.
        Point<> after{x ? handle.offset().x : before.x, y ? handle.offset().y : before.y};
        handle.set_offset(after);
        // True means the offset really changed; a rect already in view gives false.
        return !(after == before);
    };
}

Style Div::effective_style(Window& window) const {
    // Refinements are applied to a copy, and a later one overrides an earlier one on the same
    // property: hover, active, focus, group hover, group active, then drag over. Layout and
    // prepaint use `style_` itself, so a state style does not change the measured size or
    // position.
    Style style = style_;
    bool hovered = hitbox_ && window.is_hovered(hitbox_);
    if (hover_ && hovered)
        hover_(style);
    if (active_ && hovered && window.left_mouse_down())
        active_(style);
    if (focus_style_ && focus_ && window.is_focused(*focus_))
        focus_style_(style);
    for (const auto& [group, f] : group_hover_) {
        // A group name that resolves to no hitbox is skipped. paint calls this before pushing the
        // div's own group, so the lookup concerns groups that enclose it.
        if (auto h = window.group_hitbox(group); h && window.is_hovered(*h))
            f(style);
    }
    for (const auto& [group, f] : group_active_) {
        if (auto h = window.group_hitbox(group);
            h && window.is_hovered(*h) && window.left_mouse_down())
            f(style);
    }
    // The same `accepts` test guards the drop itself, so the highlight is not shown for a drag
    // that can_drop refuses.
    if (const auto& drag = window.active_drag(); drag && hovered) {
        for (const auto& [type, f] : drag_over_) {
            if (drag->payload_type == type && accepts(*drag, window))
                f(style);
        }
    }
    return style;
}

void Div::paint_background(const Style& style, Bounds<> bounds, Window& window) const {
    // Reads the opacity paint has just pushed, so the push has to come first.
    float o = window.element_opacity();
    Corners<> radii = resolve_radii(style.corner_radii, window.rem_size(), bounds);
    // Painted back to front: shadows, then the backdrop blur, then the quad with fill and border
    // over them.
    for (const auto& s : style.shadows) {
        Shadow shadow;
        shadow.bounds = bounds;
        shadow.corner_radii = radii;
        shadow.offset = s.offset;
        shadow.blur_radius = s.blur_radius;
        shadow.spread_radius = s.spread_radius;
        shadow.color = s.color.opacity(o);
        window.scene().paint_shadow(shadow);
    }
    if (style.backdrop_blur)
        window.scene().paint_backdrop_blur({bounds, radii, *style.backdrop_blur});
    Edges<> border =
        resolve_edges(style.layout.border_widths, bounds.size.width, window.rem_size());
    // A transparent border colour draws nothing, yet the border widths still take up space in
    // layout.
    bool has_border = border != Edges<>{} && !style.border_color.is_transparent();
    if (style.background || has_border) {
        Quad q;
        q.bounds = bounds;
        q.corner_radii = radii;
        // With a border but no background the quad is still needed, so its fill is made
        // transparent.
        q.background =
            style.background ? with_opacity(*style.background, o) : Background(transparent_black());
        if (has_border) {
            q.border_widths = border;
            q.border_color = style.border_color.opacity(o);
        }
        window.scene().paint_quad(q);
    }
}

void Div::register_listeners(Window& window, App& /*app*/) {
    HitboxId hitbox = hitbox_;
    for (auto& m : mouse_) {
        // The phase test sits in this wrapper, so the functions stored by the builder methods need
        // not check it themselves.
        window.on_mouse_event([phase = m.phase, fn = m.fn, hitbox](
                                  const PlatformInput& in, DispatchPhase p, Window& w, App& app) {
            if (p == phase)
                fn(in, w, app, hitbox);
        });
    }
    if (!hover_fns_.empty() && hitbox) {
        ZCHECK(state_ != nullptr, "an element with a hover listener needs an id");
        // `hovered` is a shared flag from element state. A rebuilt div carries on from the last
        // known value, so a new frame alone does not report the pointer as entering again.
        window.on_mouse_event([fns = hover_fns_, hitbox, hovered = state_->hovered](
                                  const PlatformInput&, DispatchPhase p, Window& w, App& app) {
            if (p != DispatchPhase::Capture)
                return;
            bool now = w.is_hovered(hitbox);
            // Any event can reveal a change, but the functions run just when the value flips.
            if (now == *hovered)
                return;
            *hovered = now;
            for (auto& fn : fns)
                fn(now, w, app);
        });
    }
    // Focus follows a left press on a focus-tracking element unless something inside prevented it.
    if (focus_ && hitbox) {
        window.on_mouse_event([focus = *focus_, hitbox](const PlatformInput& in, DispatchPhase p,
                                                        Window& w, App&) {
            const auto* e = std::get_if<MouseDownEvent>(&in);
            if (!e || p != DispatchPhase::Bubble || !w.is_hovered(hitbox) || w.default_prevented())
                return;
            w.focus(focus);
            // Another listener of this kind reached later by the same press sees the default
            // prevented and leaves the focus where it was put.
            w.prevent_default();
        });
    }
    if (!click_.empty() && hitbox) {
        ZCHECK(state_ != nullptr, "an element with a click listener needs an id");
        // The pending press lives in element state, so a re-render between press and release keeps
        // it.
        std::string key = window.global_element_id();
        auto clicks = click_;
        // `state` is a raw pointer, so the window's element state must stay in place for as long
        // as this listener can run.
        window.on_mouse_event([clicks, hitbox, state = state_, key](
                                  const PlatformInput& in, DispatchPhase p, Window& w, App& app) {
            if (p != DispatchPhase::Bubble)
                return;
            if (const auto* down = std::get_if<MouseDownEvent>(&in)) {
                if (down->button == MouseButton::Left && w.is_hovered(hitbox))
                    state->pending_click = *down;
            } else if (const auto* up = std::get_if<MouseUpEvent>(&in)) {
                if (up->button != MouseButton::Left)
                    return;
                // Takes and clears the press even when the release lands elsewhere. Otherwise an
                // old press could pair with a later release that began outside the element.
                auto pending = std::exchange(state->pending_click, std::nullopt);
                if (pending && w.is_hovered(hitbox)) {
                    ClickEvent click{*pending, *up};
                    for (const auto& f : clicks)
                        f(click, w, app);
                }
            }
        });
    }
    bool scrolls = style_.layout.overflow.x == Overflow::Scroll ||
                   style_.layout.overflow.y == Overflow::Scroll;
    if (scrolls && scroll_ && hitbox) {
        // The copied handle shares the offset with the div and the view, so the change is there
        // for the next prepaint.
        window.on_mouse_event([handle = *scroll_, hitbox](const PlatformInput& in, DispatchPhase p,
                                                          Window& w, App&) mutable {
            const auto* e = std::get_if<ScrollWheelEvent>(&in);
            if (!e || p != DispatchPhase::Bubble || !w.is_hovered(hitbox))
                return;
            // Line-based wheels report lines, which are scaled to a distance; other deltas are
            // used as they come.
            Point<> delta = e->is_lines ? e->delta * kWheelLineScroll : e->delta;
            Point<> before = handle.offset();
            handle.set_offset(before + delta);
            // At the end of the range the clamp gives back the same offset. With a maximum of 300,
            // an offset of -300 and a delta of -40 stays at -300, and the event travels on.
            if (handle.offset() == before)
                return;  // let an outer scroller take it
            w.refresh();
            w.stop_propagation();
        });
    }
}

bool Div::accepts(const ActiveDrag& drag, Window& window) const {
    // Without a can_drop function every drag of a matching type is accepted.
    return !can_drop_ || can_drop_(drag, window, window.app());
}

void Div::register_drag_and_drop(Window& window) {
    HitboxId hitbox = hitbox_;
    Bounds<> bounds = bounds_;
    if (drag_source_ && hitbox) {
        ZCHECK(state_ != nullptr, "a drag source needs an id");
        // The press is kept in element state, so a frame drawn between press and move does not
        // lose it.
        window.on_mouse_event([source = *drag_source_, hitbox, bounds, state = state_](
                                  const PlatformInput& in, DispatchPhase p, Window& w, App&) {
            if (p != DispatchPhase::Bubble)
                return;
            if (const auto* down = std::get_if<MouseDownEvent>(&in)) {
                if (down->button == MouseButton::Left && w.is_hovered(hitbox) &&
                    !w.has_active_drag()) {
                    state->drag_press = down->position;
                    // Remembered at press time, so the grab offset stays right even if the element
                    // has moved when the drag starts.
                    state->drag_origin = bounds.origin;
                }
            } else if (const auto* move = std::get_if<MouseMoveEvent>(&in)) {
                if (!state->drag_press)
                    return;
                if (!move->has_pressed_button || move->pressed_button != MouseButton::Left) {
                    state->drag_press.reset();  // the release happened outside the window
                    return;
                }
                Point<> travel = move->position - *state->drag_press;
                // Uses the larger of the two axis distances, not the diagonal: travel of (3, -5)
                // counts as 5.
                if (std::max(std::abs(travel.x), std::abs(travel.y)) < kDragThreshold)
                    return;
                ActiveDrag drag;
                drag.payload_type = source.type;
                drag.payload = source.payload;
                // Where inside the element it was grabbed: a press at (110, 45) on an element at
                // (100, 40) gives (10, 5). The preview builder receives this value.
                drag.cursor_offset = *state->drag_press - state->drag_origin;
                drag.position = move->position;
                drag.preview = [preview = source.preview, offset = drag.cursor_offset](
                                   Window& w, App& app) { return preview(offset, w, app); };
                // Cleared before the drag starts, so further moves with the button held do not
                // start another one.
                state->drag_press.reset();
                state->pending_click.reset();  // a drag is not a click
                w.start_drag(std::move(drag));
            } else if (std::get_if<MouseUpEvent>(&in)) {
                state->drag_press.reset();
            }
        });
    }
    for (const auto& m : drag_moves_) {
        // There is no hover test, which is why the listener is also given this element's bounds to
        // compare with the position.
        window.on_mouse_event(
            [m, bounds](const PlatformInput& in, DispatchPhase p, Window& w, App& app) {
                const auto* move = std::get_if<MouseMoveEvent>(&in);
                const auto& drag = w.active_drag();
                if (!move || p != DispatchPhase::Bubble || !drag || drag->payload_type != m.type)
                    return;
                m.fn(*drag, move->position, bounds, w, app);
            });
    }
    if (!drops_.empty() && hitbox) {
        window.on_mouse_event([drops = drops_, can = can_drop_, hitbox](
                                  const PlatformInput& in, DispatchPhase p, Window& w, App& app) {
            const auto* up = std::get_if<MouseUpEvent>(&in);
            const auto& drag = w.active_drag();
            if (!up || up->button != MouseButton::Left || p != DispatchPhase::Bubble || !drag ||
                !w.is_hovered(hitbox)) {
                return;
            }
            // Refusing leaves the event running, so an outer target can still take the drop.
            if (can && !can(*drag, w, app))
                return;
            bool dropped = false;
            for (const auto& d : drops) {
                if (d.type != drag->payload_type)
                    continue;
                // The drag ends after this event; keep the payload alive through the listener.
                ActiveDrag held = *drag;
                d.fn(held, w, app);
                dropped = true;
            }
            // Stops the event just when a listener of the right type ran; a target for other types
            // lets it through.
            if (dropped)
                w.stop_propagation();
        });
    }
}

void Div::register_tooltip(Window& window, App& app) {
    if (!tooltip_ || !hitbox_)
        return;
    ZCHECK(state_ != nullptr, "an element with a tooltip needs an id");
    auto tip = state_->tooltip;
    // A visible tooltip is built anew on each paint, and is left out while a drag is active. An
    // empty element from the builder draws nothing.
    if (tip->visible && !window.has_active_drag()) {
        AnyElement content = tooltip_(window, app);
        if (content) {
            window.defer_draw_anchored(AnyElement(TooltipHost(std::move(content))), tip->anchor,
                                       AnchorCorner::TopLeft, 4, kTooltipPriority);
        }
    }
    HitboxId hitbox = hitbox_;
    // Neither the listener nor the timer keeps the tooltip state alive. Once the element state is
    // gone, lock() gives null and both do nothing.
    std::weak_ptr<TooltipState> weak = tip;
    window.on_mouse_event(
        [weak, hitbox](const PlatformInput& in, DispatchPhase p, Window& w, App& app) {
            auto tip = weak.lock();
            if (!tip || p != DispatchPhase::Bubble)
                return;
            bool hide = std::holds_alternative<MouseDownEvent>(in) ||
                        std::holds_alternative<MouseExitEvent>(in) ||
                        std::holds_alternative<ScrollWheelEvent>(in) ||
                        (std::holds_alternative<MouseMoveEvent>(in) && !w.is_hovered(hitbox));
            if (hide) {
                // Makes a timer already posted out of date. Say entering posts with generation 1,
                // leaving makes it 2 and entering again posts with 3: the first timer finds 3
                // instead of 1 and returns, so the tooltip does not show early.
                ++tip->generation;
                tip->pending = false;
                if (tip->visible) {
                    tip->visible = false;
                    w.refresh();
                }
                return;
            }
            // Moves made while a timer is pending do not restart it, so the delay counts from the
            // first move over the element.
            if (!std::holds_alternative<MouseMoveEvent>(in) || tip->visible || tip->pending)
                return;
            tip->pending = true;
            uint64_t generation = ++tip->generation;
            uint64_t window_id = w.id();
            // A raw pointer, so the App must outlive the posted timer. The window is looked up
            // again by id instead, since it may have closed by then.
            App* application = &app;
            app.dispatcher().post_after(kTooltipDelay, [weak, generation, window_id, application] {
                auto tip = weak.lock();
                if (!tip || tip->generation != generation || !tip->pending)
                    return;
                Window* w = find_window(*application, window_id);
                if (!w)
                    return;
                tip->pending = false;
                tip->visible = true;
                // Uses the pointer's position when the delay ends, not where it was when the timer
                // was posted.
                tip->anchor = w->mouse_position() + kTooltipOffset;
                w->refresh();
            });
        });
}

void Div::paint(Bounds<> bounds, Window& window, App& app) {
    Style style = effective_style(window);
    window.push_opacity(style.opacity);
    if (style.visible)
        paint_background(style, bounds, window);

    // A div with no key handling adds no node, and the nodes of its children attach to the nearest
    // enclosing one.
    bool node = key_context_ || focus_ || !actions_.empty() || !keys_.empty() || !key_ups_.empty();
    if (node) {
        auto& tree = window.dispatch_tree();
        // Stays open until the children have painted, so their nodes nest inside it; the pop below
        // depends on the same `node` flag.
        tree.push_node();
        if (key_context_)
            tree.set_key_context(*key_context_);
        if (focus_)
            tree.set_focusable(*focus_);
        for (auto& a : actions_) {
            // Captures window and app by reference, so both must outlive the handlers kept in the
            // dispatch tree.
            tree.on_action(
                a.type, a.phase,
                [fn = a.fn, &window, &app](const Action& action, DispatchPhase,
                                           ActionPropagation& p) { fn(action, p, window, app); });
        }
        for (auto& k : keys_) {
            tree.on_key_down(k.phase, [fn = k.fn, &window, &app](
                                          const KeyDownEvent& e, DispatchPhase,
                                          KeyPropagation& prop) { fn(e, prop, window, app); });
        }
        for (auto& k : key_ups_) {
            tree.on_key_up(k.phase, [fn = k.fn, &window, &app](const KeyUpEvent& e, DispatchPhase,
                                                               KeyPropagation& prop) {
                fn(e, prop, window, app);
            });
        }
    }
    // Registered before the children paint, so an enclosing div's listeners enter the window ahead
    // of those inside it.
    register_listeners(window, app);
    register_drag_and_drop(window);
    register_tooltip(window, app);

    // Text gets the state-dependent style here, though it was measured with the plain one. A hover
    // colour therefore works without a new layout.
    window.push_text_style(style.text);
    Edges<> border =
        resolve_edges(style_.layout.border_widths, bounds.size.width, window.rem_size());
    bool clips = style_.layout.overflow.x != Overflow::Visible ||
                 style_.layout.overflow.y != Overflow::Visible;
    if (clips)
        window.push_content_mask(bounds.inset(border));
    // Pushed again for this walk, because children look up group hitboxes when they work out their
    // effective style during paint.
    if (group_ && hitbox_)
        window.push_group(*group_, hitbox_);
    for (size_t i = 0; i < children_.size(); ++i) {
        Bounds<> child = child_bounds_[i].offset(bounds.origin + scroll_offset_);
        // Children wholly outside a clipping box cost nothing to skip.
        if (clips && !child.intersects(bounds))
            continue;
        children_[i].paint(child, window, app);
    }
    if (group_ && hitbox_)
        window.pop_group(*group_);
    if (clips)
        window.pop_content_mask();
    // The pops mirror the pushes in reverse; an early return added above would leave the window's
    // stacks unbalanced for whatever paints next.
    window.pop_text_style();
    if (node)
        window.dispatch_tree().pop_node();
    window.pop_opacity();
}

}  // namespace gui
