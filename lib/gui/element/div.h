#pragma once

// Div: the styled box every view is built from. A flex container with children, a look
// (background, borders, radii, shadows, opacity, backdrop blur), an inherited text style, state
// styles (hover, active, focus, group hover and active), pointer and key listeners, a key context,
// focus tracking and scrolling. Built fluently: div().flex_col().gap(px(4)).child(...).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/type_key.h"
#include "gui/element/element.h"
#include "gui/element/style.h"
#include "gui/input/action.h"
#include "gui/input/dispatch_tree.h"
#include "gui/input/focus_handle.h"
#include "gui/input/key_context.h"
#include "gui/platform/platform_window.h"
#include "gui/window/drag.h"

namespace gui {
using HitboxId = uint64_t;
}

namespace gui {

// Shared between a view and its scrolling div: the offset (content moved up/left is negative,
// as the content's origin moves) and the sizes the last frame measured.
class ScrollHandle {
public:
    ScrollHandle() : state_(std::make_shared<State>()) {}
    Point<> offset() const { return state_->offset; }
    void set_offset(Point<> offset);
    // Largest scroll distance per axis (content minus viewport, never negative).
    Size<> max_offset() const;
    Size<> viewport_size() const { return state_->viewport; }
    Size<> content_size() const { return state_->content; }
    // Scrolls as little as it takes to show `rect`, given relative to the content's origin (as
    // child bounds are, e.g. a text cursor's line in an editor). A rect larger than the viewport
    // shows its top-left part. The new offset applies from the next frame.
    void scroll_to_rect(Bounds<> rect);
    // Scrolls so that a child's bounds (from the last frame, by index) are in view.
    void scroll_to_child(size_t index);
    std::optional<Bounds<>> child_bounds(size_t index) const;

private:
    friend class Div;
    struct State {
        Point<> offset;
        Size<> viewport;
        Size<> content;
        Point<> origin;
        std::vector<Bounds<>> children;  // relative to the content's origin
    };
    std::shared_ptr<State> state_;
};

// How long the pointer rests on an element before its tooltip shows.
inline constexpr std::chrono::milliseconds kTooltipDelay{500};
// Where a tooltip shows relative to the pointer.
inline constexpr Point<> kTooltipOffset{0, 20};
inline constexpr int kTooltipPriority = 5000;

// A drag of a T moving over the window; `bounds` are the listening element's.
template <typename T>
struct DragMoveEvent {
    Point<> position;
    Bounds<> bounds;
    const T* payload;
};

struct ClickEvent {
    MouseDownEvent down;
    MouseUpEvent up;
};

class Div final : public Element {
public:
    using MouseDownFn = std::function<void(const MouseDownEvent&, Window&, App&)>;
    using MouseUpFn = std::function<void(const MouseUpEvent&, Window&, App&)>;
    using MouseMoveFn = std::function<void(const MouseMoveEvent&, Window&, App&)>;
    using ScrollFn = std::function<void(const ScrollWheelEvent&, Window&, App&)>;
    using ClickFn = std::function<void(const ClickEvent&, Window&, App&)>;
    using KeyFn = std::function<void(const KeyDownEvent&, KeyPropagation&, Window&, App&)>;
    using KeyUpFn = std::function<void(const KeyUpEvent&, KeyPropagation&, Window&, App&)>;

    Div() = default;
    Div(Div&&) noexcept = default;
    // Builders chain on rvalues, so growing a div in a loop reads `d = std::move(d).child(x)`: a
    // Div assigned to itself, which a member-wise move would leave with empty lists.
    Div& operator=(Div&& other) noexcept {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }

    // ---- Identity, focus and keys
    Div&& id(ElementId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }
    Div&& key_context(std::string_view context) &&;
    Div&& track_focus(FocusHandle handle) && {
        focus_ = std::move(handle);
        return std::move(*this);
    }
    template <typename A, typename F>
    Div&& on_action(F f) && {
        actions_.push_back({action_type<A>(), DispatchPhase::Bubble, wrap_action<A>(std::move(f))});
        return std::move(*this);
    }
    template <typename A, typename F>
    Div&& capture_action(F f) && {
        actions_.push_back(
            {action_type<A>(), DispatchPhase::Capture, wrap_action<A>(std::move(f))});
        return std::move(*this);
    }
    Div&& on_key_down(KeyFn f) && {
        keys_.push_back({DispatchPhase::Bubble, std::move(f)});
        return std::move(*this);
    }
    Div&& capture_key_down(KeyFn f) && {
        keys_.push_back({DispatchPhase::Capture, std::move(f)});
        return std::move(*this);
    }
    // Key releases while this element or one inside it has the focus; only elements that ask
    // get them.
    Div&& on_key_up(KeyUpFn f) && {
        key_ups_.push_back({DispatchPhase::Bubble, std::move(f)});
        return std::move(*this);
    }
    Div&& capture_key_up(KeyUpFn f) && {
        key_ups_.push_back({DispatchPhase::Capture, std::move(f)});
        return std::move(*this);
    }

    // ---- Pointer
    Div&& on_mouse_down(MouseButton button, MouseDownFn f) &&;
    Div&& capture_mouse_down(MouseButton button, MouseDownFn f) &&;
    Div&& on_mouse_up(MouseButton button, MouseUpFn f) &&;
    Div&& on_mouse_move(MouseMoveFn f) &&;
    Div&& on_scroll_wheel(ScrollFn f) &&;
    // Before anything inside it (a list scrolling itself) sees the wheel.
    Div&& capture_scroll_wheel(ScrollFn f) &&;
    // A left-button press and release on this element (needs an id).
    Div&& on_click(ClickFn f) && {
        click_.push_back(std::move(f));
        return std::move(*this);
    }
    // A press of any button outside this element's bounds (its edges count as inside), in the
    // capture phase: menus and lists close on it.
    Div&& on_mouse_down_out(MouseDownFn f) &&;
    // Pointer moves while this element is hovered, in the bubble phase.
    Div&& on_hovered_mouse_move(MouseMoveFn f) &&;
    // `f(true)` when the pointer comes over this element, `f(false)` when it leaves (needs an id).
    Div&& on_hover(std::function<void(bool, Window&, App&)> f) && {
        hover_fns_.push_back(std::move(f));
        return std::move(*this);
    }
    // Hitboxes painted before this one are not hovered while the pointer is over it.
    Div&& block_mouse() && {
        block_mouse_ = true;
        return std::move(*this);
    }
    Div&& cursor(CursorStyle c) && {
        style_.cursor = c;
        return std::move(*this);
    }
    Div&& cursor_pointer() && { return std::move(*this).cursor(CursorStyle::PointingHand); }

    // ---- Tooltip: built when shown, after the pointer rested here kTooltipDelay (needs an id)
    Div&& tooltip(std::function<AnyElement(Window&, App&)> build) && {
        tooltip_ = std::move(build);
        return std::move(*this);
    }

    // ---- Drag and drop inside the app
    // Pressing here and moving past kDragThreshold starts a drag of `payload` (needs an id);
    // `build_preview(const T&, Point<> grab_offset, Window&, App&)` draws what follows the pointer.
    template <typename T, typename F>
    Div&& on_drag(T payload, F build_preview) && {
        auto shared = std::make_shared<const T>(std::move(payload));
        drag_source_ = DragSource{
            zephrin::TypeKey::of<T>(), shared,
            [shared, build = std::move(build_preview)](Point<> offset, Window& w, App& app) {
                return AnyElement(build(*shared, offset, w, app));
            }};
        return std::move(*this);
    }
    // Every move of a drag of T, wherever the pointer is.
    template <typename T>
    Div&& on_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> f) && {
        drag_moves_.push_back(
            {zephrin::TypeKey::of<T>(), [f = std::move(f)](const ActiveDrag& d, Point<> position,
                                                           Bounds<> bounds, Window& w, App& app) {
                 f(DragMoveEvent<T>{position, bounds, d.payload_as<T>()}, w, app);
             }});
        return std::move(*this);
    }
    // A drag of T released over this element (when can_drop allows it); outer targets do not see
    // it.
    template <typename T>
    Div&& on_drop(std::function<void(const T&, Window&, App&)> f) && {
        drops_.push_back({zephrin::TypeKey::of<T>(),
                          [f = std::move(f)](const ActiveDrag& d, Window& w, App& app) {
                              f(*d.payload_as<T>(), w, app);
                          }});
        return std::move(*this);
    }
    Div&& can_drop(std::function<bool(const ActiveDrag&, Window&, App&)> f) && {
        can_drop_ = std::move(f);
        return std::move(*this);
    }
    // Applied while a droppable drag of T is over this element.
    template <typename T>
    Div&& drag_over(StyleRefinement f) && {
        drag_over_.emplace_back(zephrin::TypeKey::of<T>(), std::move(f));
        return std::move(*this);
    }

    // ---- State styles
    Div&& hover(StyleRefinement f) && {
        hover_ = std::move(f);
        return std::move(*this);
    }
    Div&& active(StyleRefinement f) && {
        active_ = std::move(f);
        return std::move(*this);
    }
    Div&& focus_style(StyleRefinement f) && {
        focus_style_ = std::move(f);
        return std::move(*this);
    }
    Div&& group(std::string name) && {
        group_ = std::move(name);
        return std::move(*this);
    }
    Div&& group_hover(std::string group, StyleRefinement f) && {
        group_hover_.emplace_back(std::move(group), std::move(f));
        return std::move(*this);
    }
    Div&& group_active(std::string group, StyleRefinement f) && {
        group_active_.emplace_back(std::move(group), std::move(f));
        return std::move(*this);
    }

    // ---- Layout
    Div&& flex() && { return std::move(*this); }  // every div is a flex container
    Div&& flex_row() && {
        style_.layout.flex_direction = FlexDirection::Row;
        return std::move(*this);
    }
    Div&& flex_col() && {
        style_.layout.flex_direction = FlexDirection::Column;
        return std::move(*this);
    }
    Div&& flex_wrap() && {
        style_.layout.flex_wrap = FlexWrap::Wrap;
        return std::move(*this);
    }
    Div&& flex_grow(float g = 1) && {
        style_.layout.flex_grow = g;
        return std::move(*this);
    }
    Div&& flex_shrink(float s = 1) && {
        style_.layout.flex_shrink = s;
        return std::move(*this);
    }
    Div&& flex_none() && {
        style_.layout.flex_grow = 0;
        style_.layout.flex_shrink = 0;
        return std::move(*this);
    }
    Div&& flex_1() && {
        style_.layout.flex_grow = 1;
        style_.layout.flex_shrink = 1;
        style_.layout.flex_basis = length(fraction(0));
        return std::move(*this);
    }
    Div&& flex_basis(Length l) && {
        style_.layout.flex_basis = l;
        return std::move(*this);
    }
    Div&& gap(DefiniteLength l) && {
        style_.layout.gap = {l, l};
        return std::move(*this);
    }
    Div&& gap_x(DefiniteLength l) && {
        style_.layout.gap.width = l;
        return std::move(*this);
    }
    Div&& gap_y(DefiniteLength l) && {
        style_.layout.gap.height = l;
        return std::move(*this);
    }
    Div&& items_start() && {
        style_.layout.align_items = AlignItems::FlexStart;
        return std::move(*this);
    }
    Div&& items_end() && {
        style_.layout.align_items = AlignItems::FlexEnd;
        return std::move(*this);
    }
    Div&& items_center() && {
        style_.layout.align_items = AlignItems::Center;
        return std::move(*this);
    }
    Div&& items_baseline() && {
        style_.layout.align_items = AlignItems::Baseline;
        return std::move(*this);
    }
    Div&& items_stretch() && {
        style_.layout.align_items = AlignItems::Stretch;
        return std::move(*this);
    }
    Div&& self_start() && {
        style_.layout.align_self = AlignItems::FlexStart;
        return std::move(*this);
    }
    Div&& self_center() && {
        style_.layout.align_self = AlignItems::Center;
        return std::move(*this);
    }
    Div&& self_end() && {
        style_.layout.align_self = AlignItems::FlexEnd;
        return std::move(*this);
    }
    Div&& justify_start() && {
        style_.layout.justify_content = JustifyContent::FlexStart;
        return std::move(*this);
    }
    Div&& justify_center() && {
        style_.layout.justify_content = JustifyContent::Center;
        return std::move(*this);
    }
    Div&& justify_end() && {
        style_.layout.justify_content = JustifyContent::FlexEnd;
        return std::move(*this);
    }
    Div&& justify_between() && {
        style_.layout.justify_content = JustifyContent::SpaceBetween;
        return std::move(*this);
    }
    Div&& justify_around() && {
        style_.layout.justify_content = JustifyContent::SpaceAround;
        return std::move(*this);
    }
    Div&& justify_evenly() && {
        style_.layout.justify_content = JustifyContent::SpaceEvenly;
        return std::move(*this);
    }
    Div&& w(DefiniteLength l) && {
        style_.layout.size.width = length(l);
        return std::move(*this);
    }
    Div&& h(DefiniteLength l) && {
        style_.layout.size.height = length(l);
        return std::move(*this);
    }
    Div&& size(DefiniteLength l) && {
        style_.layout.size = {length(l), length(l)};
        return std::move(*this);
    }
    Div&& w_full() && { return std::move(*this).w(fraction(1)); }
    Div&& h_full() && { return std::move(*this).h(fraction(1)); }
    Div&& size_full() && { return std::move(*this).size(fraction(1)); }
    Div&& min_w(DefiniteLength l) && {
        style_.layout.min_size.width = length(l);
        return std::move(*this);
    }
    Div&& min_h(DefiniteLength l) && {
        style_.layout.min_size.height = length(l);
        return std::move(*this);
    }
    Div&& max_w(DefiniteLength l) && {
        style_.layout.max_size.width = length(l);
        return std::move(*this);
    }
    Div&& max_h(DefiniteLength l) && {
        style_.layout.max_size.height = length(l);
        return std::move(*this);
    }
    Div&& p(DefiniteLength l) && {
        style_.layout.padding = Edges<DefiniteLength>::all(l);
        return std::move(*this);
    }
    Div&& p_x(DefiniteLength l) && {
        style_.layout.padding.left = style_.layout.padding.right = l;
        return std::move(*this);
    }
    Div&& p_y(DefiniteLength l) && {
        style_.layout.padding.top = style_.layout.padding.bottom = l;
        return std::move(*this);
    }
    Div&& pt(DefiniteLength l) && {
        style_.layout.padding.top = l;
        return std::move(*this);
    }
    Div&& pr(DefiniteLength l) && {
        style_.layout.padding.right = l;
        return std::move(*this);
    }
    Div&& pb(DefiniteLength l) && {
        style_.layout.padding.bottom = l;
        return std::move(*this);
    }
    Div&& pl(DefiniteLength l) && {
        style_.layout.padding.left = l;
        return std::move(*this);
    }
    Div&& m(Length l) && {
        style_.layout.margin = Edges<Length>::all(l);
        return std::move(*this);
    }
    Div&& m(DefiniteLength l) && { return std::move(*this).m(length(l)); }
    Div&& mt(DefiniteLength l) && {
        style_.layout.margin.top = length(l);
        return std::move(*this);
    }
    Div&& mr(DefiniteLength l) && {
        style_.layout.margin.right = length(l);
        return std::move(*this);
    }
    Div&& mb(DefiniteLength l) && {
        style_.layout.margin.bottom = length(l);
        return std::move(*this);
    }
    Div&& ml(DefiniteLength l) && {
        style_.layout.margin.left = length(l);
        return std::move(*this);
    }
    Div&& relative() && {
        style_.layout.position = Position::Relative;
        return std::move(*this);
    }
    Div&& absolute() && {
        style_.layout.position = Position::Absolute;
        return std::move(*this);
    }
    Div&& top(DefiniteLength l) && {
        style_.layout.inset.top = length(l);
        return std::move(*this);
    }
    Div&& right(DefiniteLength l) && {
        style_.layout.inset.right = length(l);
        return std::move(*this);
    }
    Div&& bottom(DefiniteLength l) && {
        style_.layout.inset.bottom = length(l);
        return std::move(*this);
    }
    Div&& left(DefiniteLength l) && {
        style_.layout.inset.left = length(l);
        return std::move(*this);
    }
    Div&& inset(DefiniteLength l) && {
        style_.layout.inset = Edges<Length>::all(length(l));
        return std::move(*this);
    }
    Div&& overflow_hidden() && {
        style_.layout.overflow = {Overflow::Hidden, Overflow::Hidden};
        return std::move(*this);
    }
    Div&& overflow_x_hidden() && {
        style_.layout.overflow.x = Overflow::Hidden;
        return std::move(*this);
    }
    Div&& overflow_y_hidden() && {
        style_.layout.overflow.y = Overflow::Hidden;
        return std::move(*this);
    }
    Div&& overflow_scroll() && {
        style_.layout.overflow = {Overflow::Scroll, Overflow::Scroll};
        return std::move(*this);
    }
    Div&& overflow_x_scroll() && {
        style_.layout.overflow.x = Overflow::Scroll;
        return std::move(*this);
    }
    Div&& overflow_y_scroll() && {
        style_.layout.overflow.y = Overflow::Scroll;
        return std::move(*this);
    }
    Div&& track_scroll(ScrollHandle handle) && {
        scroll_ = std::move(handle);
        return std::move(*this);
    }
    Div&& hidden() && {
        style_.layout.display = BoxDisplay::None;
        return std::move(*this);
    }
    Div&& invisible() && {
        style_.visible = false;
        return std::move(*this);
    }

    // ---- Look
    Div&& bg(Hsla color) && {
        style_.background = color;
        return std::move(*this);
    }
    Div&& bg(LinearGradient gradient) && {
        style_.background = gradient;
        return std::move(*this);
    }
    Div&& border(Pixels width) && {
        style_.layout.border_widths = Edges<DefiniteLength>::all(px(width));
        return std::move(*this);
    }
    Div&& border_t(Pixels w) && {
        style_.layout.border_widths.top = px(w);
        return std::move(*this);
    }
    Div&& border_r(Pixels w) && {
        style_.layout.border_widths.right = px(w);
        return std::move(*this);
    }
    Div&& border_b(Pixels w) && {
        style_.layout.border_widths.bottom = px(w);
        return std::move(*this);
    }
    Div&& border_l(Pixels w) && {
        style_.layout.border_widths.left = px(w);
        return std::move(*this);
    }
    Div&& border_color(Hsla c) && {
        style_.border_color = c;
        return std::move(*this);
    }
    Div&& rounded(AbsoluteLength r) && {
        style_.corner_radii = Corners<AbsoluteLength>::all(r);
        return std::move(*this);
    }
    Div&& rounded(Corners<AbsoluteLength> r) && {
        style_.corner_radii = r;
        return std::move(*this);
    }
    Div&& shadow(std::vector<BoxShadow> shadows) && {
        style_.shadows = std::move(shadows);
        return std::move(*this);
    }
    Div&& backdrop_blur(float radius) && {
        style_.backdrop_blur = radius;
        return std::move(*this);
    }
    Div&& opacity(float o) && {
        style_.opacity = o;
        return std::move(*this);
    }

    // ---- Text style for everything inside
    Div&& text_color(Hsla c) && {
        style_.text.color = c;
        return std::move(*this);
    }
    Div&& text_size(AbsoluteLength s) && {
        style_.text.font_size = s;
        return std::move(*this);
    }
    Div&& font_family(std::string f) && {
        style_.text.font_family = std::move(f);
        return std::move(*this);
    }
    Div&& font_weight(FontWeight w) && {
        style_.text.font_weight = w;
        return std::move(*this);
    }
    Div&& italic() && {
        style_.text.font_style = FontStyle::Italic;
        return std::move(*this);
    }
    Div&& line_height(DefiniteLength l) && {
        style_.text.line_height = l;
        return std::move(*this);
    }
    Div&& whitespace_nowrap() && {
        style_.text.white_space = WhiteSpace::NoWrap;
        return std::move(*this);
    }
    Div&& truncate() && {
        style_.text.truncate = true;
        return std::move(*this);
    }
    Div&& text_center() && {
        style_.text.align = TextAlign::Center;
        return std::move(*this);
    }
    Div&& text_right() && {
        style_.text.align = TextAlign::Right;
        return std::move(*this);
    }
    Div&& text_style(TextStyleRefinement t) && {
        style_.text = std::move(t);
        return std::move(*this);
    }

    // ---- Children and escape hatches
    Div&& child(AnyElement e) && {
        if (e)
            children_.push_back(std::move(e));
        return std::move(*this);
    }
    Div&& children(std::vector<AnyElement> es) && {
        for (auto& e : es) {
            if (e)
                children_.push_back(std::move(e));
        }
        return std::move(*this);
    }
    // `f` may take and return the div by value or by rvalue reference; either way the result is
    // kept here, so no reference to a temporary escapes.
    template <typename F>
    Div&& when(bool condition, F f) && {
        if (condition)
            *this = f(std::move(*this));
        return std::move(*this);
    }
    Style& style() { return style_; }

    // Element
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<> bounds, Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override;

private:
    // A listener is `f(const A&, Window&, App&)`, which stops the action, or
    // `f(const A&, ActionPropagation&, Window&, App&)`, which may let it go on.
    template <typename A, typename F>
    static std::function<void(const Action&, ActionPropagation&, Window&, App&)> wrap_action(F f) {
        return
            [f = std::move(f)](const Action& a, ActionPropagation& p, Window& w, App& app) mutable {
                if constexpr (std::is_invocable_v<F&, const A&, ActionPropagation&, Window&, App&>)
                    f(static_cast<const A&>(a), p, w, app);
                else
                    f(static_cast<const A&>(a), w, app);
            };
    }
    struct ActionEntry {
        ActionType type;
        DispatchPhase phase;
        std::function<void(const Action&, ActionPropagation&, Window&, App&)> fn;
    };
    struct KeyEntry {
        DispatchPhase phase;
        KeyFn fn;
    };
    struct KeyUpEntry {
        DispatchPhase phase;
        KeyUpFn fn;
    };
    struct MouseEntry {
        DispatchPhase phase;
        std::function<void(const PlatformInput&, Window&, App&, HitboxId)> fn;
    };
    struct TooltipState {
        bool visible{false};
        bool pending{false};
        uint64_t generation{0};
        Point<> anchor;
    };
    // What survives between frames for a div with an id.
    struct InteractiveState {
        std::optional<MouseDownEvent> pending_click;
        ScrollHandle scroll;
        std::optional<Point<>> drag_press;
        Point<> drag_origin;
        std::shared_ptr<TooltipState> tooltip = std::make_shared<TooltipState>();
        std::shared_ptr<bool> hovered = std::make_shared<bool>(false);
    };
    struct DragSource {
        zephrin::TypeKey type;
        std::shared_ptr<const void> payload;
        std::function<AnyElement(Point<>, Window&, App&)> preview;
    };
    struct DragMoveEntry {
        zephrin::TypeKey type;
        std::function<void(const ActiveDrag&, Point<>, Bounds<>, Window&, App&)> fn;
    };
    struct DropEntry {
        zephrin::TypeKey type;
        std::function<void(const ActiveDrag&, Window&, App&)> fn;
    };

    bool needs_hitbox() const;
    Style effective_style(Window& window) const;
    std::function<bool(Bounds<>)> scroll_into_view(Point<> content_origin) const;
    void paint_background(const Style& style, Bounds<> bounds, Window& window) const;
    void register_listeners(Window& window, App& app);
    void register_drag_and_drop(Window& window);
    void register_tooltip(Window& window, App& app);
    bool accepts(const ActiveDrag& drag, Window& window) const;

    Style style_;
    std::optional<ElementId> id_;
    std::optional<KeyContext> key_context_;
    std::optional<FocusHandle> focus_;
    std::vector<ActionEntry> actions_;
    std::vector<KeyEntry> keys_;
    std::vector<KeyUpEntry> key_ups_;
    std::vector<MouseEntry> mouse_;
    std::vector<ClickFn> click_;
    std::vector<std::function<void(bool, Window&, App&)>> hover_fns_;
    bool block_mouse_{false};
    StyleRefinement hover_, active_, focus_style_;
    std::optional<std::string> group_;
    std::vector<std::pair<std::string, StyleRefinement>> group_hover_, group_active_;
    std::optional<ScrollHandle> scroll_;
    std::vector<AnyElement> children_;
    std::function<AnyElement(Window&, App&)> tooltip_;
    std::optional<DragSource> drag_source_;
    std::vector<DragMoveEntry> drag_moves_;
    std::vector<DropEntry> drops_;
    std::function<bool(const ActiveDrag&, Window&, App&)> can_drop_;
    std::vector<std::pair<zephrin::TypeKey, StyleRefinement>> drag_over_;

    // Per frame.
    HitboxId hitbox_{0};
    Bounds<> bounds_;
    Point<> scroll_offset_;
    std::vector<Bounds<>> child_bounds_;
    InteractiveState* state_{nullptr};
};

inline Div div() {
    return Div();
}

}  // namespace gui
