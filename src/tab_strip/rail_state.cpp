/*
 * Computes the rail's fades, tile slides, drag order, auto-scroll and alerts hover from values and
 * instants the caller passes in. Drawing asks for a value at `now`, while the calls that change a
 * target first store the value shown at that instant, so a reversal midway goes on without a jump.
 * The drag functions work on the live order in RailDrag, and the hover functions share the
 * `rearmed` flag of AlertsHover.
 */
#include "tab_strip/rail_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "components/ui/animated_bounds.h"

namespace zephrin::tab_strip {
namespace {

constexpr float kFadeSeconds = 0.45f;
constexpr float kRingSeconds = 0.7f;

float seconds_since(gui::TimePoint start, gui::TimePoint now) {
    return now > start ? std::chrono::duration<float>(now - start).count() : 0.f;
}

float smoothstep_fade(float from, bool target, gui::TimePoint start, gui::TimePoint now) {
    const float to = target ? 1.f : 0.f;
    const float t = std::min(seconds_since(start, now) / kFadeSeconds, 1.f);
    return from + (to - from) * t * t * (3 - 2 * t);
}

gui::Bounds<> lerp(gui::Bounds<> a, gui::Bounds<> b, float k) {
    auto mix = [k](float x, float y) { return x + (y - x) * k; };
    return {{mix(a.origin.x, b.origin.x), mix(a.origin.y, b.origin.y)},
            {mix(a.size.width, b.size.width), mix(a.size.height, b.size.height)}};
}

// How far into the ring at `now`, 0 to 1; none without a ring.
std::optional<float> ring_progress(const std::optional<gui::TimePoint>& start, gui::TimePoint now) {
    if (!start)
        return std::nullopt;
    return std::min(seconds_since(*start, now) / kRingSeconds, 1.f);
}

}  // namespace

float Fade::value(gui::TimePoint now) const {
    return smoothstep_fade(from, target, start, now);
}

bool Fade::retarget(bool to, gui::TimePoint now) {
    if (to == target)
        return false;
    // `value` reads `start`, `from` and `target`, so it must run before they change. Turned off
    // 0.225 s into a fade from 0 to 1, the fade goes on from 0.5 and takes a full 0.45 s to reach
    // 0.
    from = value(now);
    start = now;
    target = to;
    return true;
}

// A record whose two ends are equal counts as finished even with a start, until `follow` gives it
// another target.
bool TileMotion::finished(gui::TimePoint now) const {
    return !start || from == to || now - *start >= ui::kBoundsSlide;
}

gui::Bounds<> TileMotion::follow(gui::Bounds<> target, gui::TimePoint now) {
    auto shown = [&] {
        if (!start)
            return to;
        return lerp(from, to, ui::slide_progress(now > *start ? now - *start : gui::Duration{}));
    };
    // An untouched record, all zeros, takes the target as its place and gets no start, so a tile
    // drawn for the first time does not slide in from the origin.
    if (!start && from == gui::Bounds<>{} && to == gui::Bounds<>{}) {
        from = to = target;
        return target;
    }
    // An unchanged target leaves the clock alone, so a call on each frame carries the slide on. A
    // new one restarts it from the place shown now, which has to be read while the old ends and
    // start still stand.
    if (to != target) {
        from = shown();
        to = target;
        start = now;
    }
    return shown();
}

float rail_autoscroll(float offset_y, float max_offset, float pointer_y, float viewport_top,
                      float viewport_bottom, float dt_seconds, float rem) {
    const float zone = 1.5f * rem;
    const float top = std::clamp((zone + viewport_top - pointer_y) / zone, 0.f, 1.f);
    const float bottom = std::clamp((zone + pointer_y - viewport_bottom) / zone, 0.f, 1.f);
    const float dt = std::clamp(dt_seconds, 0.f, 0.05f);
    // The top pull raises the offset and the bottom pull lowers it. With a 16 px rem and the
    // pointer 6 px inside the top edge, the pull is 18 / 24 = 0.75, so 50 ms moves 9 px. Flooring
    // `max_offset` at 0 keeps the clamp's lower limit from passing its upper one.
    return std::clamp(offset_y + dt * 15 * rem * (top - bottom), -std::max(max_offset, 0.f), 0.f);
}

bool rail_drag_reorder(RailDrag& drag, float pointer_y, float group_top, float pitch) {
    auto at = std::find(drag.order.begin(), drag.order.end(), drag.dragged);
    if (at == drag.order.end() || pitch <= 0)
        return false;
    const float row = std::floor((pointer_y - group_top) / pitch);
    const auto last = static_cast<float>(drag.order.size() - 1);
    // The clamp comes before the cast because a negative float has no defined conversion to
    // size_t; a row that is not finite counts as slot 0.
    const auto index = static_cast<size_t>(std::clamp(std::isfinite(row) ? row : 0.f, 0.f, last));
    const auto from = static_cast<size_t>(at - drag.order.begin());
    if (index == from)
        return false;
    // `index` is the place in the finished order: after the erase it may equal the shorter
    // vector's size, which inserts at the end. `at` is invalid from here on.
    drag.order.erase(at);
    drag.order.insert(drag.order.begin() + static_cast<std::ptrdiff_t>(index), drag.dragged);
    return true;
}

std::optional<uint32_t> rail_drop_before(const RailDrag& drag) {
    auto at = std::find(drag.order.begin(), drag.order.end(), drag.dragged);
    if (at == drag.order.end() || at + 1 == drag.order.end())
        return std::nullopt;
    return *(at + 1);
}

void AlertsBadge::update(std::optional<uint64_t> latest, uint64_t count, gui::TimePoint now) {
    if (count == 0) {
        // Recorded with nothing unread too, so this same alert does not ring if the count rises
        // later.
        last_key = latest;
        if (!badge_hidden) {
            badge_from = badge(now);
            badge_start = now;
            badge_hidden = true;
        }
        return;
    }
    if (latest && latest != last_key)
        ring_start = now;
    last_key = latest;
    if (badge_hidden) {
        badge_from = badge(now);
        badge_start = now;
        badge_hidden = false;
    }
    shown_count = count;
}

float AlertsBadge::badge(gui::TimePoint now) const {
    return smoothstep_fade(badge_from, !badge_hidden, badge_start, now);
}

float AlertsBadge::ring_scale(gui::TimePoint now) const {
    auto t = ring_progress(ring_start, now);
    return t ? 1 + 0.3f * std::pow(1 - *t, 3.f) : 1.f;
}

float AlertsBadge::wiggle(gui::TimePoint now) const {
    auto t = ring_progress(ring_start, now);
    // Three full swings that shrink to nothing: a twelfth of the way in, the sine is 1 and the
    // angle 11/12 × 0.4, about 0.37 radians.
    return t ? (1 - *t) * std::sin(6 * std::numbers::pi_v<float> * *t) * 0.4f : 0.f;
}

bool AlertsBadge::moving(gui::TimePoint now) const {
    const float target = badge_hidden ? 0.f : 1.f;
    auto t = ring_progress(ring_start, now);
    return badge(now) != target || (t && *t < 1);
}

namespace {

bool contains(const std::optional<gui::Bounds<>>& b, gui::Point<> p) {
    return b && p.x >= b->origin.x && p.x <= b->origin.x + b->size.width && p.y >= b->origin.y &&
           p.y <= b->origin.y + b->size.height;
}

// Between the bell and the panel beside it, level with the bell.
bool in_gap(const gui::Bounds<>& bell, const gui::Bounds<>& panel, gui::Point<> p) {
    if (p.y < bell.origin.y || p.y > bell.origin.y + bell.size.height)
        return false;
    const float bell_right = bell.origin.x + bell.size.width;
    const float panel_right = panel.origin.x + panel.size.width;
    // The panel may open on either side of the bell. If the two overlap sideways, the range tested
    // last is empty and there is no gap.
    if (panel.origin.x >= bell_right)
        return p.x >= bell_right && p.x <= panel.origin.x;
    return p.x >= panel_right && p.x <= bell.origin.x;
}

}  // namespace

AlertsHoverStep alerts_pointer_moved(AlertsHover& hover, gui::Point<> p,
                                     const std::optional<gui::Bounds<>>& bell,
                                     const std::optional<gui::Bounds<>>& panel, bool panel_open,
                                     bool over_tiles) {
    const bool on_bell = contains(bell, p);
    // Re-arming comes before the early return, so leaving the bell counts with no panel open as
    // well.
    if (!on_bell)
        hover.rearmed = true;
    if (!panel_open || hover.pinned_open)
        return AlertsHoverStep::None;
    if (on_bell || contains(panel, p) || (bell && panel && in_gap(*bell, *panel, p))) {
        hover.pointer_over = true;
        return AlertsHoverStep::Keep;
    }
    hover.pointer_over = false;
    return over_tiles ? AlertsHoverStep::CloseNow : AlertsHoverStep::CloseSoon;
}

bool alerts_hover_opens(const AlertsHover& hover, bool panel_open, bool menu_shown, bool dragging) {
    return !panel_open && hover.rearmed && !menu_shown && !dragging;
}

}  // namespace zephrin::tab_strip
