/*
 * Treats a rounded rectangle as a closed path measured by distance and derives its animations from
 * the clock. The comet and the travelling stroke turn elapsed time into a distance, cut that
 * stretch with `rounded_outline_segment` and pass the result to `paint_outline_stroke`. Fades
 * store a starting value and time and compute the shown value on demand. What must last between
 * paints sits in the caller's `ActivityBorder` and `ScrollFades`, and in the app-wide
 * `DelayedRedraws`, which gathers redraw requests until a timer fires.
 */
#include "components/ui/outline_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "components/theme/colors.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::ui {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr gui::Duration kBorderFade = std::chrono::milliseconds(450);
constexpr gui::Duration kBandFade = std::chrono::milliseconds(160);

float seconds(gui::Duration d) {
    return std::chrono::duration<float>(d).count();
}
// A start later than `now` counts as no time passed, so a fade that hasn't begun holds its first
// value.
float seconds_since(gui::TimePoint start, gui::TimePoint now) {
    return now > start ? seconds(now - start) : 0.f;
}

// The outline as pieces walked clockwise from the end of the top-left corner: a straight edge or
// a quarter arc (centre, radius, start angle).
struct Piece {
    float length;
    bool arc;
    gui::Point<> a, b;    // straight: from, to
    gui::Point<> centre;  // arc
    float radius;
    float angle0;  // radians, arcs turn clockwise on screen (angle grows)
};

// The order keeps the outline continuous: a piece begins where the one before it ends, and the
// last arc closes on the top edge. For 100 × 50 with radius 10, the edges give 80 + 30 + 80 + 30
// and the arcs 15.71 each, 282.83 in all, matching `uniform`.
std::array<Piece, 8> pieces_of(const RoundedOutline& o) {
    float x = o.origin.x, y = o.origin.y, w = o.size.width, h = o.size.height;
    auto [tl, tr, br, bl] = o.radii;
    auto line = [](gui::Point<> a, gui::Point<> b) {
        return Piece{std::hypot(b.x - a.x, b.y - a.y), false, a, b, {}, 0, 0};
    };
    auto arc = [](gui::Point<> c, float r, float angle0) {
        return Piece{kPi / 2 * r, true, {}, {}, c, r, angle0};
    };
    return {line({x + tl, y}, {x + w - tr, y}),         arc({x + w - tr, y + tr}, tr, -kPi / 2),
            line({x + w, y + tr}, {x + w, y + h - br}), arc({x + w - br, y + h - br}, br, 0),
            line({x + w - br, y + h}, {x + bl, y + h}), arc({x + bl, y + h - bl}, bl, kPi / 2),
            line({x, y + h - bl}, {x, y + tl}),         arc({x + tl, y + tl}, tl, kPi)};
}

// `along` is a length, so on an arc it's divided by the radius to get an angle. Collapsed edges
// and square corners skip the division by zero.
gui::Point<> piece_point(const Piece& p, float along) {
    if (!p.arc) {
        float t = p.length > 0 ? along / p.length : 0;
        return {p.a.x + (p.b.x - p.a.x) * t, p.a.y + (p.b.y - p.a.y) * t};
    }
    float angle = p.angle0 + (p.radius > 0 ? along / p.radius : 0);
    return {p.centre.x + p.radius * std::cos(angle), p.centre.y + p.radius * std::sin(angle)};
}

float wrap(float d, float perimeter) {
    if (!(perimeter > 0))
        return 0;
    // `fmod` keeps the sign of `d`, so a negative distance needs a perimeter added: with 300, -120
    // becomes 180.
    float m = std::fmod(d, perimeter);
    return m < 0 ? m + perimeter : m;
}

gui::Hsla with_alpha(gui::Hsla c, float a) {
    return {c.h, c.s, c.l, a};
}

// Hue, saturation and lightness come from `a`; just the alpha is averaged. That suffices here
// because a stroke's two ends differ in alpha alone.
gui::Hsla mean(gui::Hsla a, gui::Hsla b) {
    return {a.h, a.s, a.l, (a.a + b.a) / 2};
}

float smoothstep(float q) {
    return q * q * (3 - 2 * q);
}

float ease_in_out(float q) {
    return q < 0.5f ? 2 * q * q : 1 - (2 - 2 * q) * (2 - 2 * q) / 2;
}

// Views waiting for a delayed redraw, per window.
struct DelayedRedraws {
    struct Entry {
        std::unordered_set<gui::EntityId> views;
        bool timer{false};
    };
    std::unordered_map<uint64_t, Entry> windows;
};

}  // namespace

RoundedOutline RoundedOutline::uniform(gui::Bounds<> bounds, float radius) {
    RoundedOutline o;
    o.radii = {radius, radius, radius, radius};
    o.origin = bounds.origin;
    o.size = bounds.size;
    // The radius isn't limited here, so callers keep it within half the shorter side. Beyond that
    // the edges turn back on themselves and the pieces no longer add up to this perimeter.
    o.perimeter = 2 * (bounds.size.width + bounds.size.height) - (8 - 2 * kPi) * radius;
    return o;
}

gui::Point<> rounded_outline_point(const RoundedOutline& outline, float distance) {
    float d = wrap(distance, outline.perimeter);
    auto pieces = pieces_of(outline);
    for (const Piece& p : pieces) {
        if (d <= p.length)
            return piece_point(p, d);
        d -= p.length;
    }
    // Rounding can leave a sliver of distance after the last piece. Its end is also the outline's
    // start, so the point doesn't jump.
    return piece_point(pieces.back(), pieces.back().length);
}

void rounded_outline_segment(const RoundedOutline& outline, gui::PathBuilder& builder, float from,
                             float to) {
    if (!(to > from) || !(outline.perimeter > 0))
        return;
    to = std::min(to, from + outline.perimeter);
    builder.move_to(rounded_outline_point(outline, from));
    auto pieces = pieces_of(outline);
    // Walk whole laps from the lap holding `from`, adding each piece's part inside [from, to].
    float lap = std::floor(from / outline.perimeter) * outline.perimeter;
    // A stretch that crosses the start point takes two passes. With a perimeter of 300, -20 to 30
    // begins at lap -300, adds that lap's last 20 px, then goes on at lap 0 with the first 30.
    while (lap < to) {
        float at = lap;
        for (const Piece& p : pieces) {
            float lo = std::max(at, from), hi = std::min(at + p.length, to);
            if (hi > lo) {
                // A chord spans at most π/32 (5.6°), so a whole quarter takes about 16.
                // Zero-radius corners have no length and never reach this point.
                if (p.arc) {
                    int steps = std::max(
                        1, static_cast<int>(
                               std::ceil((hi - lo) / std::max(p.radius, 0.001f) / (kPi / 32))));
                    for (int i = 1; i <= steps; ++i)
                        builder.line_to(piece_point(
                            p, lo - at +
                                   (hi - lo) * static_cast<float>(i) / static_cast<float>(steps)));
                } else {
                    builder.line_to(piece_point(p, hi - at));
                }
            }
            at += p.length;
        }
        lap += outline.perimeter;
    }
}

std::optional<OutlineStroke> comet_indicator(const CometSegment& seg, gui::TimePoint now) {
    const RoundedOutline& o = seg.outline;
    if (!(o.perimeter > 0))
        return std::nullopt;
    float k = seconds_since(seg.start, now);
    // The fractional part of the lap count keeps the head within one lap: after 7.5 s it's a
    // quarter of the way round.
    float head = o.perimeter * (k / 6 - std::floor(k / 6));
    float i = static_cast<float>(seg.index);
    // Index 0 starts a full tail behind the head and index 11 ends at it; a tail of 120 gives 10
    // px per segment. Near the start of a lap these distances go negative, and the outline
    // functions wrap them.
    float s0 = head - seg.tail * (1 - i / 12);
    float s1 = head - seg.tail * (1 - (i + 1) / 12);
    gui::Point<> p0 = rounded_outline_point(o, s0), p1 = rounded_outline_point(o, s1);
    // Direction of travel as a gradient angle, where 0 points up and 90 right. Motion up and to
    // the left gives -45, folded to 315.
    float angle = std::fmod(std::atan2(p1.y - p0.y, p1.x - p0.x) * 180 / kPi + 90, 360.f);
    if (angle < 0)
        angle += 360;
    gui::PathBuilder builder;
    rounded_outline_segment(o, builder, s0, s1);
    auto path = builder.build();
    if (!path)
        return std::nullopt;
    // A segment ends on the alpha the next one begins with, so the tail shows no steps in its end
    // values. Halfway along, alpha is about 0.33 of the colour's.
    float a0 = seg.color.a * std::clamp(std::pow(i / 12, 1.6f), 0.f, 1.f);
    float a1 = seg.color.a * std::clamp(std::pow((i + 1) / 12, 1.6f), 0.f, 1.f);
    return OutlineStroke{std::move(*path),          seg.stroke_width,          false,
                         with_alpha(seg.color, a0), with_alpha(seg.color, a1), angle};
}

std::optional<OutlineStroke> comet_frame(const CometSegment& seg, gui::TimePoint now) {
    auto stroke = comet_indicator(seg, now);
    if (!stroke)
        return stroke;
    float f = std::clamp(seg.fade, 0.f, 1.f);
    stroke->from.a *= f;
    stroke->to.a *= f;
    return stroke;
}

std::vector<CometSegment> pane_comet(gui::Bounds<> bounds, float corner_radius, gui::Hsla color,
                                     gui::TimePoint start, float rem_size, float fade) {
    float width = rem_size * 0.09375f;
    float half = width / 2;
    // The stroke is centred on the outline, so insetting by half its width puts its outer edge on
    // `bounds`. Sizes stay non-negative, which the radius clamp below needs as its upper limit.
    gui::Bounds<> inset{
        {bounds.origin.x + half, bounds.origin.y + half},
        {std::max(bounds.size.width - width, 0.f), std::max(bounds.size.height - width, 0.f)}};
    float radius =
        std::clamp(corner_radius - half, 0.f, std::min(inset.size.width, inset.size.height) / 2);
    RoundedOutline outline = RoundedOutline::uniform(inset, radius);
    // Proportional on small panes and capped on large ones: at a 16 px rem the cap is 260 px,
    // reached near a perimeter of 1444.
    float tail = std::min(0.18f * outline.perimeter, 16.25f * rem_size);
    std::vector<CometSegment> out;
    for (size_t i = 0; i < kCometSegments; ++i)
        out.push_back({start, i, color, outline, tail, width, fade, 1});
    return out;
}

std::optional<OutlineStroke> travelling_stroke(const TravellingStroke& stroke, gui::TimePoint now) {
    const RoundedOutline& o = stroke.outline;
    if (!(o.perimeter > 0))
        return std::nullopt;
    float k = seconds_since(stroke.start, now);
    float head = o.perimeter * (k / 2.2f - std::floor(k / 2.2f));
    gui::PathBuilder builder;
    // The end can pass the perimeter by up to 0.22 of it; the segment walk continues into the next
    // lap, so the stroke stays whole there.
    rounded_outline_segment(o, builder, head, head + 0.22f * o.perimeter);
    auto path = builder.build();
    if (!path)
        return std::nullopt;
    return OutlineStroke{std::move(*path), stroke.width, true, {}, {}, 0};
}

void paint_outline_stroke(const OutlineStroke& stroke, float opacity, gui::Window& window) {
    gui::PathStroke paint;
    paint.color = mean(stroke.from, stroke.to);
    paint.color.a *= opacity;
    paint.width = stroke.width;
    paint.cap = stroke.round_caps ? gui::LineCap::Round : gui::LineCap::Butt;
    paint.join = gui::LineJoin::Miter;
    paint.miter_limit = 4;
    window.scene().paint_path(gui::PathPrimitive{stroke.path, paint});
}

float activity_border_opacity(const ActivityBorder& border, gui::TimePoint now) {
    float target = border.shown ? 1.f : 0.f;
    float q = std::min(seconds_since(border.fade_start, now) / seconds(kBorderFade), 1.f);
    // Starting from `fade_from` lets a fade begin at partial opacity: hiding from 0.8 shows 0.4
    // after 225 ms.
    return border.fade_from + (target - border.fade_from) * smoothstep(q);
}

void activity_border(const ActivityBorder& border, gui::EntityId view, gui::Bounds<> bounds,
                     gui::Window& window, gui::App& app) {
    float rem = window.rem_size();
    float v = rem * 0.09375f;
    float w = std::max(bounds.size.width - v, 0.f), h = std::max(bounds.size.height - v, 0.f);
    float r = std::clamp(border.radius * rem / 16 - v / 2, 0.f, std::min(w, h) / 2);
    RoundedOutline outline =
        RoundedOutline::uniform({{bounds.origin.x + v / 2, bounds.origin.y + v / 2}, {w, h}}, r);
    if (outline.perimeter <= 1.1920929e-7f)
        return;
    gui::TimePoint now = app.now();
    float target = border.shown ? 1.f : 0.f;
    float c = activity_border_opacity(border, now);
    gui::Hsla color = gui::rgb(border.color);
    // A running fade re-renders the view at a reduced rate, lower still in an inactive window.
    // Once settled and hidden, it neither paints nor asks for another frame.
    if (c != target) {
        redraw_after(view, window, app,
                     window.native().is_active() ? std::chrono::milliseconds(33)
                                                 : std::chrono::milliseconds(100));
    } else if (!border.shown) {
        return;
    } else {
        // Settled and shown: the stroke keeps running through the layer's repeated paints.
        window.request_animation_frame();
    }
    if (auto stroke = travelling_stroke({border.start, outline, v}, now)) {
        stroke->from = stroke->to = color;
        paint_outline_stroke(*stroke, c * window.element_opacity(), window);
    }
}

void redraw_after(gui::EntityId view, gui::Window& window, gui::App& app, gui::Duration delay) {
    auto& entry = app.default_global<DelayedRedraws>().windows[window.id()];
    entry.views.insert(view);
    if (entry.timer)
        return;
    entry.timer = true;
    uint64_t window_id = window.id();
    app.spawn([window_id, delay](gui::App& a) -> gui::Task<void> {
           co_await gui::timer(delay);
           auto* redraws = a.try_global<DelayedRedraws>();
           if (!redraws)
               co_return;
           std::unordered_set<gui::EntityId> views;
           a.update_global<DelayedRedraws>([&](DelayedRedraws& r, gui::App&) {
               auto it = r.windows.find(window_id);
               if (it == r.windows.end())
                   return;
               // The batch leaves the map before its views are notified, so a request made in
               // response opens a new batch with its own timer.
               views = std::move(it->second.views);
               r.windows.erase(it);
           });
           for (gui::EntityId id : views)
               a.notify(id);
       })
        .detach();
}

float FadeValue::value(gui::TimePoint now) const {
    float q = std::min(seconds_since(start, now) / seconds(kBandFade), 1.f);
    return from + (to - from) * ease_in_out(q);
}

void FadeValue::retarget(float target, gui::TimePoint now) {
    // `scroll_fades` calls this on each paint; restarting for an unchanged target would keep
    // moving `start` and the fade would never finish.
    if (target == to)
        return;
    // Must come before `to` and `start` change, because `value` reads both.
    from = value(now);
    to = target;
    start = now;
}

std::pair<bool, bool> scroll_fade_targets(float offset, float max_offset) {
    float scrolled = std::max(-offset, 0.f);
    // At offset -299.5 of 300, 0.5 px remains, which isn't above the threshold, so the end band
    // stays hidden.
    float remaining = std::max(max_offset, 0.f) - std::min(scrolled, max_offset);
    return {scrolled > 0.5f, remaining > 0.5f};
}

void scroll_fades(ScrollFades& fades, const gui::ScrollHandle& scroll, gui::Hsla color,
                  float fade_rem, float corner_rem, bool horizontal, gui::Bounds<> bounds,
                  gui::Window& window, gui::App& app) {
    scroll_fades(fades, scroll.offset(), scroll.max_offset(), color, fade_rem, corner_rem,
                 horizontal, bounds, window, app);
}

void scroll_fades(ScrollFades& fades, gui::Point<> scroll_offset, gui::Size<> scroll_max,
                  gui::Hsla color, float fade_rem, float corner_rem, bool horizontal,
                  gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    if (components::theme::transparent_background_active())
        return;
    float extent = horizontal ? bounds.size.width : bounds.size.height;
    float rem = window.rem_size();
    // At most half the extent, so the two bands can't overlap in a short list.
    float band = std::min(extent / 2, fade_rem * rem);
    float offset = horizontal ? scroll_offset.x : scroll_offset.y;
    float max_offset = horizontal ? scroll_max.width : scroll_max.height;
    auto [show_start, show_end] = scroll_fade_targets(offset, max_offset);
    gui::TimePoint now = app.now();
    fades.start_band.retarget(show_start ? 1.f : 0.f, now);
    fades.end_band.retarget(show_end ? 1.f : 0.f, now);
    float radius = corner_rem * rem;
    auto paint = [&](const FadeValue& fade, bool at_start) {
        float v = fade.value(now);
        // Comes before the zero check because a band that has just begun to appear has value 0 and
        // still needs its next frame.
        if (v != fade.to)
            window.request_animation_frame();
        if (!(v > 0))
            return;
        gui::Quad quad;
        if (horizontal) {
            float x = at_start ? bounds.origin.x : bounds.origin.x + extent - band;
            quad.bounds = {{x, bounds.origin.y}, {band, bounds.size.height}};
            quad.corner_radii = at_start ? gui::Corners<>{radius, 0, 0, radius}
                                         : gui::Corners<>{0, radius, radius, 0};
        } else {
            float y = at_start ? bounds.origin.y : bounds.origin.y + extent - band;
            quad.bounds = {{bounds.origin.x, y}, {bounds.size.width, band}};
            quad.corner_radii = at_start ? gui::Corners<>{radius, radius, 0, 0}
                                         : gui::Corners<>{0, 0, radius, radius};
        }
        // The gradient runs inward from the outer edge. Full colour holds for the first fifth, 8
        // px of a 40 px band, then fades to zero alpha.
        float angle = horizontal ? (at_start ? 90.f : 270.f) : (at_start ? 180.f : 0.f);
        quad.background = gui::LinearGradient{angle,
                                              {with_alpha(color, color.a * std::min(v, 1.f)), 0.2f},
                                              {with_alpha(color, 0), 1}};
        window.scene().paint_quad(quad);
    };
    paint(fades.start_band, true);
    paint(fades.end_band, false);
}

}  // namespace zephrin::ui
