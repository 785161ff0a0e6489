/*
 * Turns the offset of a scroll source into painted strips and thumbs, and pointer input back into
 * offsets. Each frame prepaint fetches the persistent state, picks colours and thickness for each
 * overflowing axis and stores the layouts; paint must come after it, since it draws those layouts
 * and registers the mouse listeners. The listeners change the shared state and the handle and then
 * ask for a refresh, so their effect shows through the next prepaint. The same geometry serves
 * painting, hit testing and dragging, which keeps the thumb under the pointer.
 */
#include "components/scroll/scrollbar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "gui/app/app.h"
#include "gui/window/window.h"

namespace zephrin::components::scroll {

using gui::Bounds;
using gui::Point;
using gui::Size;

namespace {

// Thumb thickness and radius: thin while only scrolling shows it, wide when it can be grabbed.
constexpr float kThin = 6, kWide = 8;
// Used twice: as the gap between the painted thumb and the outer edge, and as the gap at each end
// of the thumb's travel.
constexpr float kEdgeInset = 4;
// Offset updates during a drag must be further apart than this; the release is not held to it.
constexpr auto kDragInterval = std::chrono::milliseconds(8);

float along(ScrollbarAxis axis, Point<> p) {
    return axis == ScrollbarAxis::Vertical ? p.y : p.x;
}
float along(ScrollbarAxis axis, Size<> s) {
    return axis == ScrollbarAxis::Vertical ? s.height : s.width;
}
// Replaces one coordinate and keeps the other, so moving one bar leaves the other axis where it
// was.
Point<> with_along(ScrollbarAxis axis, Point<> p, float v) {
    return axis == ScrollbarAxis::Vertical ? Point<>{p.x, v} : Point<>{v, p.y};
}

// A missing time, or one later than `now`, counts as 0 seconds and so never gives a negative age.
float seconds_since(std::optional<gui::TimePoint> since, gui::TimePoint now) {
    if (!since || now < *since)
        return 0;
    return std::chrono::duration<float>(now - *since).count();
}

// True for less than three seconds after the last activity, the moment the fade reaches zero. An
// activity time ahead of `now` counts as recent; no activity at all does not.
bool recently_active(const ScrollbarState& s, gui::TimePoint now) {
    return s.last_activity && (now < *s.last_activity || now - *s.last_activity < kFadeEnd);
}

}  // namespace

// Needs content longer than the bounds along the axis, because `max_offset` is a divisor below;
// prepaint skips the other axes. With a 200 px area and 400 px of content, usable is 192, the
// thumb 96, the travel 96 and the largest offset 200, so an offset of -200 puts the thumb at 4 +
// 96 = 100.
ScrollbarAxisLayout scrollbar_axis_geometry(ScrollbarAxis axis, Bounds<> bounds, Size<> content,
                                            Point<> offset, float shortening, float thickness) {
    ScrollbarAxisLayout l;
    l.axis = axis;
    const bool vertical = axis == ScrollbarAxis::Vertical;
    if (vertical) {
        l.bar_bounds = {{bounds.right() - kStripWidth, bounds.top()},
                        {kStripWidth, bounds.size.height}};
    } else {
        l.bar_bounds = {{bounds.left(), bounds.bottom() - kStripWidth},
                        {std::max(bounds.size.width - shortening, 0.f), kStripWidth}};
    }
    const float strip_start = vertical ? l.bar_bounds.top() : l.bar_bounds.left();
    const float length = std::max(0.f, along(axis, l.bar_bounds.size));
    // The viewport is the full area, not the shortened strip: for 800 px of content in a 200 px
    // area, a 184 px strip has 176 usable and a proportional thumb of 44, raised to 48.
    const float viewport = along(axis, bounds.size);
    const float content_length = along(axis, content);
    // A strip under 8 px gives half its length to each inset, so the usable length ends at 0 and
    // not below.
    const float inset = std::min(length / 2, kEdgeInset);
    const float usable = length - 2 * inset;
    // The outer min comes last on purpose: on a strip too short for the minimum, the thumb shrinks
    // to the usable length instead of running past the ends.
    l.thumb_length =
        std::min(usable, std::max(usable * viewport / content_length, kMinThumbLength));
    l.travel_start = strip_start + inset;
    l.travel_range = usable - l.thumb_length;
    l.max_offset = content_length - viewport;
    // Offsets are negative when scrolled, hence the sign. The clamp holds the thumb inside its
    // travel when the source reports an offset beyond either end.
    const float fraction = std::clamp(-along(axis, offset) / l.max_offset, 0.f, 1.f);
    const float thumb_start = l.travel_start + l.travel_range * fraction;
    if (vertical) {
        l.thumb_bounds = {{bounds.right() - kEdgeInset - thickness, thumb_start},
                          {thickness, l.thumb_length}};
        l.thumb_hit_bounds = {{l.bar_bounds.left(), thumb_start}, {kStripWidth, l.thumb_length}};
    } else {
        l.thumb_bounds = {{thumb_start, bounds.bottom() - kEdgeInset - thickness},
                          {l.thumb_length, thickness}};
        l.thumb_hit_bounds = {{thumb_start, l.bar_bounds.top()}, {l.thumb_length, kStripWidth}};
    }
    return l;
}

// Inverse of the thumb placement above. With travel starting at 4, a range of 96 and a largest
// offset of 200, a pointer at 62 with grab 10 gives 48 / 96 = 0.5 and so -100. Returns NAN when
// the thumb fills its travel and no position can be derived; callers must test for it and keep the
// current offset.
float scrollbar_drag_target(const ScrollbarAxisLayout& l, float pointer, float grab) {
    if (l.travel_range <= 0)
        return NAN;
    float fraction = std::clamp((pointer - grab - l.travel_start) / l.travel_range, 0.f, 1.f);
    return -(l.max_offset * fraction);
}

Scrollbar::Scrollbar(std::shared_ptr<ScrollbarHandle> handle, std::source_location where)
    : where_(where), handle_(std::move(handle)) {}

// Built on first request and then cached. Only the file name of the path goes in, with line and
// column, so two scrollbars built at the same call site get the same id unless the caller sets
// one.
const std::optional<gui::ElementId>& Scrollbar::element_id() const {
    if (!id_)
        id_ = gui::ElementId(fmt::format(
            "scrollbar-{}:{}:{}", std::filesystem::path(where_.file_name()).filename().string(),
            where_.line(), where_.column()));
    return id_;
}

// Absolute with zero insets and full size: the scrollbar covers its container without taking room
// from its siblings.
gui::LayoutId Scrollbar::request_layout(gui::Window& window, gui::App&) {
    gui::LayoutStyle style;
    style.position = gui::Position::Absolute;
    style.inset = gui::Edges<gui::Length>::all(gui::length(gui::px(0)));
    style.size = {gui::length(gui::fraction(1)), gui::length(gui::fraction(1))};
    return window.layout_engine().request_layout(style, {});
}

void Scrollbar::prepaint(Bounds<> bounds, gui::Window& window, gui::App& app) {
    hitbox_ = window.insert_hitbox(bounds);
    // The state sits behind a shared pointer because listeners and the fade timer refer to it
    // beyond this call, while the Scrollbar itself is rebuilt.
    struct Kept {
        std::shared_ptr<ScrollbarState> state;
    };
    Kept& kept = window.element_state<Kept>();
    if (!kept.state) {
        kept.state = std::make_shared<ScrollbarState>();
        kept.state->last_drag_update = app.now();
    }
    state_ = kept.state;
    ScrollbarState& s = *state_;
    const auto& theme = theme::Theme::global(app);
    mode_ = show_.value_or(theme.scrollbar_show);
    const Size<> content = content_size_.value_or(handle_->content_size());
    const Point<> offset = handle_->offset();
    const gui::TimePoint now = app.now();

    std::vector<ScrollbarAxis> axes;
    if (both_axes_)
        axes.push_back(ScrollbarAxis::Horizontal);
    axes.push_back(ScrollbarAxis::Vertical);
    // Set when the vertical strip will be shown; only the horizontal axis uses it, so the two
    // strips don't overlap in the corner.
    const float shortening = content.height > bounds.size.height ? kStripWidth : 0;

    axes_.clear();
    for (ScrollbarAxis axis : axes) {
        // Written as a negated comparison so that a NaN length is skipped too. Passing this test
        // guarantees the positive `max_offset` the geometry divides by.
        if (!(along(axis, content) > along(axis, bounds.size)))
            continue;
        const bool thumb_hovered = s.hovered_thumb == axis;
        const bool strip_hovered = s.hovered_axis == axis;
        const float idle_thickness = mode_ == ScrollbarShow::Scrolling ? kThin : kWide;
        gui::Hsla hover_thumb = thumb_hovered ? theme.scrollbar_thumb_hover : theme.scrollbar_thumb;
        gui::Hsla thumb, track;
        float thickness = kWide;
        // The order of the cases sets their priority: a drag wins over everything, then hover in
        // Hover mode, then a scroll not yet recorded, then Always. Only the cases after that
        // depend on the time since the last activity.
        if (s.dragged_axis == axis) {
            thumb = theme.scrollbar_thumb_hover;
            track = theme.scrollbar_track;
        } else if (mode_ == ScrollbarShow::Hover && (strip_hovered || thumb_hovered)) {
            thumb = hover_thumb;
            track = theme.scrollbar_track;
        } else if (!(offset == s.last_scroll_offset)) {
            thumb = theme.scrollbar_thumb;
            track = theme.scrollbar_track;
            thickness = idle_thickness;
        } else if (mode_ == ScrollbarShow::Always) {
            thumb = hover_thumb;
            track = theme.scrollbar_track;
        } else if (!s.last_activity) {
            thumb = track = gui::transparent_black();
            thickness = idle_thickness;
        } else if (strip_hovered) {
            thumb = hover_thumb;
            track = theme.scrollbar_track;
            // Renewed on each prepaint while the pointer rests on the strip, so the countdown to
            // the fade starts only once it leaves.
            s.last_activity = now;
        } else {
            float e = seconds_since(s.last_activity, now);
            track = gui::transparent_black();
            thickness = idle_thickness;
            if (e < 2) {
                thumb = theme.scrollbar_thumb;
                // One timer at a time. At 0.5 s of age it waits the remaining 1.5 s, then clears
                // the flag and refreshes. If the content scrolled meanwhile, the age is again
                // under 2 s and the next prepaint starts a new timer.
                if (!s.fade_scheduled) {
                    s.fade_scheduled = true;
                    auto delay = std::chrono::duration_cast<gui::Duration>(
                        std::chrono::duration<float>(2 - e));
                    // The task is stored in the state, so a strong pointer here would make the
                    // state keep itself alive. The window is looked up by id for a similar reason:
                    // it may be gone when the timer ends.
                    std::weak_ptr<ScrollbarState> weak = state_;
                    s.fade_task = app.spawn(
                        [weak, delay, window_id = window.id()](gui::App& a) -> gui::Task<void> {
                            co_await gui::timer(delay);
                            if (auto st = weak.lock())
                                st->fade_scheduled = false;
                            if (gui::Window* w = gui::find_window(a, window_id))
                                w->refresh();
                        });
                }
            } else if (e < 3) {
                // The tenth power keeps the thumb nearly solid at first and drops it late: at 2.5
                // s the factor is about 0.999, at 2.9 s about 0.65, at 3 s zero. Each step
                // requests the next frame, and the requests end with the fade.
                thumb =
                    theme.scrollbar_thumb.opacity(std::clamp(1 - std::pow(e - 2, 10.f), 0.f, 1.f));
                window.request_animation_frame();
            } else {
                thumb = gui::transparent_black();
            }
        }
        ScrollbarAxisLayout l =
            scrollbar_axis_geometry(axis, bounds, content, offset,
                                    axis == ScrollbarAxis::Horizontal ? shortening : 0, thickness);
        l.thumb_color = thumb;
        l.track_color = track;
        l.thumb_radius = thickness / 2;
        l.bar_hitbox = window.insert_hitbox(l.bar_bounds);
        axes_.push_back(l);
    }
}

void Scrollbar::paint(Bounds<> bounds, gui::Window& window, gui::App& app) {
    ScrollbarState& s = *state_;
    const gui::TimePoint now = app.now();
    // Taken before the offset check below, so on the first frame after a scroll it can still be
    // false. The refresh requested there brings a frame in which it is true and the press listener
    // is added.
    const bool visible =
        s.dragged_axis || recently_active(s, now) || mode_ == ScrollbarShow::Always;
    const Point<> offset = handle_->offset();
    if (!(offset == s.last_scroll_offset)) {
        s.last_activity = now;
        s.last_scroll_offset = offset;
        window.refresh();
    }
    const float theme_radius = theme::Theme::global(app).radius;
    const float opacity = window.element_opacity();
    window.push_content_mask(bounds);
    for (const ScrollbarAxisLayout& l : axes_) {
        window.set_cursor_style(gui::CursorStyle::Arrow, l.bar_hitbox);
        window.scene().paint_quad(gui::Quad{
            l.bar_bounds, {}, l.track_color.opacity(opacity), {}, gui::transparent_black()});
        window.scene().paint_quad(
            gui::Quad{l.thumb_bounds,
                      gui::Corners<>::all(theme_radius == 0 ? 0 : l.thumb_radius),
                      l.thumb_color.opacity(opacity),
                      {},
                      gui::transparent_black()});

        // The listeners capture shared pointers and copies of the layout, not `this`, so they
        // don't depend on the element's lifetime and test against the geometry that was painted.
        auto state = state_;
        auto handle = handle_;
        const ScrollbarAxis axis = l.axis;
        const ScrollbarShow mode = mode_;
        const uint64_t whole = hitbox_;
        window.on_mouse_event([state, handle, whole](const gui::PlatformInput& in,
                                                     gui::DispatchPhase phase, gui::Window& w,
                                                     gui::App& a) {
            if (!std::holds_alternative<gui::ScrollWheelEvent>(in) ||
                phase != gui::DispatchPhase::Bubble || !w.is_hovered(whole))
                return;
            // A wheel event that leaves the offset unchanged, as at the end of the content, does
            // not wake the bar. With two axes this listener exists twice; the first to run records
            // the offset and the second finds nothing to do.
            if (!(handle->offset() == state->last_scroll_offset)) {
                state->last_activity = a.now();
                state->last_scroll_offset = handle->offset();
                w.refresh();
            }
        });
        // Without this condition a faded strip would still swallow presses meant for the content
        // beneath it.
        if (mode == ScrollbarShow::Hover || visible) {
            window.on_mouse_event([state, handle, l](const gui::PlatformInput& in,
                                                     gui::DispatchPhase phase, gui::Window& w,
                                                     gui::App&) {
                const auto* down = std::get_if<gui::MouseDownEvent>(&in);
                if (down == nullptr || phase != gui::DispatchPhase::Bubble ||
                    down->button != gui::MouseButton::Left || !w.is_hovered(l.bar_hitbox))
                    return;
                w.stop_propagation();
                const float pointer = along(l.axis, down->position);
                const Bounds<>& hit = l.thumb_hit_bounds;
                // Tests the full width of the strip, so a press beside the narrower painted thumb
                // still grabs it.
                const bool on_thumb =
                    down->position.x >= hit.left() && down->position.x <= hit.right() &&
                    down->position.y >= hit.top() && down->position.y <= hit.bottom();
                if (on_thumb) {
                    handle->drag_started();
                    // Remembers where on the thumb the press fell, so the thumb doesn't jump when
                    // the drag begins: a press at 20 on a thumb starting at 4 keeps 16.
                    state->grab_offset = pointer - along(l.axis, hit.origin);
                    state->dragged_axis = l.axis;
                } else {
                    // Half the thumb's length as grab centres it on the pointer. With 2000 px of
                    // content in a 200 px area, a press at 100 gives (100 - 24 - 4) / 144 = 0.5
                    // and an offset of -900. No drag starts from such a jump.
                    Point<> offset = handle->offset();
                    float target = scrollbar_drag_target(l, pointer, l.thumb_length / 2);
                    if (!std::isnan(target))
                        offset = with_along(l.axis, offset, target);
                    handle->set_offset(offset);
                }
                w.refresh();
            });
        }
        window.on_mouse_event([state, handle, l, mode, visible](const gui::PlatformInput& in,
                                                                gui::DispatchPhase phase,
                                                                gui::Window& w, gui::App& a) {
            const auto* move = std::get_if<gui::MouseMoveEvent>(&in);
            if (move == nullptr || phase != gui::DispatchPhase::Capture)
                return;
            const auto before_axis = state->hovered_axis;
            const auto before_thumb = state->hovered_thumb;
            const bool strip_hovered = w.is_hovered(l.bar_hitbox);
            // Outside Hover mode, entering a strip that was not visible when painted does not mark
            // it hovered, so the pointer alone can't bring back a faded bar.
            if ((mode == ScrollbarShow::Hover || visible) && strip_hovered) {
                if (state->hovered_axis != l.axis)
                    state->last_activity = a.now();
                state->hovered_axis = l.axis;
            } else if (!strip_hovered && state->hovered_axis == l.axis) {
                state->hovered_axis.reset();
            }
            const Bounds<>& hit = l.thumb_hit_bounds;
            const bool in_thumb = move->position.x >= hit.left() &&
                                  move->position.x <= hit.right() &&
                                  move->position.y >= hit.top() && move->position.y <= hit.bottom();
            if (strip_hovered && in_thumb) {
                if (state->hovered_thumb != l.axis &&
                    (state->dragged_axis || recently_active(*state, a.now())))
                    state->last_activity = a.now();
                state->hovered_thumb = l.axis;
            } else if (state->hovered_thumb == l.axis) {
                state->hovered_thumb.reset();
            }
            if (state->dragged_axis == l.axis && move->has_pressed_button &&
                move->pressed_button == gui::MouseButton::Left) {
                w.stop_propagation();
                Point<> current = handle->offset();
                float target =
                    scrollbar_drag_target(l, along(l.axis, move->position), state->grab_offset);
                Point<> next = std::isnan(target) ? current : with_along(l.axis, current, target);
                // Steps of 1 px or less, or too soon after the last update, are dropped to limit
                // redraws. Nothing is lost for good, because the target comes from the pointer's
                // absolute position and the release applies the last one.
                const bool moved =
                    std::abs(next.x - current.x) > 1 || std::abs(next.y - current.y) > 1;
                if (moved && a.now() - state->last_drag_update > kDragInterval) {
                    handle->set_offset(next);
                    state->last_drag_update = a.now();
                    w.refresh();
                }
            }
            if (before_axis != state->hovered_axis || before_thumb != state->hovered_thumb)
                w.refresh();
        });
        // There is no hit test, so a release away from the strip also ends the drag. The final
        // offset is set before `drag_ended`, so the handle hears of the end with the position
        // already in place.
        window.on_mouse_event([state, handle, l](const gui::PlatformInput& in,
                                                 gui::DispatchPhase phase, gui::Window& w,
                                                 gui::App&) {
            const auto* up = std::get_if<gui::MouseUpEvent>(&in);
            if (up == nullptr || phase != gui::DispatchPhase::Capture ||
                up->button != gui::MouseButton::Left || state->dragged_axis != l.axis)
                return;
            Point<> current = handle->offset();
            float target =
                scrollbar_drag_target(l, along(l.axis, up->position), state->grab_offset);
            handle->set_offset(std::isnan(target) ? current : with_along(l.axis, current, target));
            handle->drag_ended();
            state->dragged_axis.reset();
            w.stop_propagation();
            w.refresh();
        });
        (void)axis;
    }
    window.pop_content_mask();
}

}  // namespace zephrin::components::scroll
