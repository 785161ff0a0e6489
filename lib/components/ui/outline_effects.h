#pragma once

// Painted decorations that move along the outline of a rounded rectangle or fade at the edges of
// a scrolled list:
// - the comet: a bright head with a tail of 12 segments running round a working pane's frame,
//   one lap every 6 s;
// - the travelling stroke: 22 % of the outline running round it every 2.2 s;
// - the activity border: a workspace tile's border fading in and out over 0.45 s that carries the
//   travelling stroke while shown;
// - `redraw_after`: re-renders views after a delay, batched per window (fades at 30 or 10 fps
//   instead of every display frame);
// - the scroll fades: bands at the start and end of a scrolled list while content lies beyond.
// Each is painted from an invisible layer the user places over the decorated element.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "components/theme/roles.h"
#include "gui/app/app.h"
#include "gui/core/color.h"
#include "gui/core/geometry.h"
#include "gui/element/element.h"
#include "gui/scene/path.h"

namespace gui {
class Window;
class ScrollHandle;
}  // namespace gui

namespace zephrin::ui {

struct RoundedOutline {
    // top-left, top-right, bottom-right, bottom-left
    std::array<float, 4> radii{};
    gui::Point<> origin;
    gui::Size<> size;
    float perimeter{0};

    // Four equal radii, the perimeter filled in: 2 (w + h) − (8 − 2π) r.
    static RoundedOutline uniform(gui::Bounds<> bounds, float radius);
};

// The point at `distance` along the outline, clockwise from the end of the top-left corner;
// distances wrap round the perimeter (negative ones count back from the end).
gui::Point<> rounded_outline_point(const RoundedOutline& outline, float distance);
// Appends the outline between two distances (from < to, possibly past the start onto the next
// lap) to `builder`; corners are circular arcs (drawn as short chords).
void rounded_outline_segment(const RoundedOutline& outline, gui::PathBuilder& builder, float from,
                             float to);

struct CometSegment {
    gui::TimePoint start;
    size_t index{0};  // 0..11, 11 at the head
    gui::Hsla color;
    RoundedOutline outline;
    float tail{0};
    float stroke_width{1.5f};
    float fade{1};
    float scale{1};
};

// A stroked piece of an outline and its colour from one end to the other (the stroke is drawn in
// the mean of the two, since paths take one colour).
struct OutlineStroke {
    gui::Path path;
    float width{1};
    bool round_caps{false};
    gui::Hsla from;
    gui::Hsla to;
    float angle{0};  // of the gradient, degrees
};

inline constexpr size_t kCometSegments = 12;

std::optional<OutlineStroke> comet_indicator(const CometSegment& segment, gui::TimePoint now);
// The segment as drawn each frame: its alphas scaled by the fade.
std::optional<OutlineStroke> comet_frame(const CometSegment& segment, gui::TimePoint now);
// The comet of a working pane framed by `bounds` (12 segments), for the pane frame's overlay.
std::vector<CometSegment> pane_comet(gui::Bounds<> bounds, float corner_radius, gui::Hsla color,
                                     gui::TimePoint start, float rem_size, float fade);

struct TravellingStroke {
    gui::TimePoint start;
    RoundedOutline outline;
    float width{1.5f};
};
std::optional<OutlineStroke> travelling_stroke(const TravellingStroke& stroke, gui::TimePoint now);

// Paints an outline stroke into the window's scene.
void paint_outline_stroke(const OutlineStroke& stroke, float opacity, gui::Window& window);

struct ActivityBorder {
    gui::TimePoint start;
    gui::TimePoint fade_start;
    float fade_from{0};
    bool shown{false};
    float radius{0};  // px at a 16 px rem
    uint32_t color{role::accent};
};
// The border's opacity at `now` (smoothstep over 0.45 s toward shown or hidden).
float activity_border_opacity(const ActivityBorder& border, gui::TimePoint now);
// The paint callback of the border's layer; `view` is re-rendered while the border fades.
void activity_border(const ActivityBorder& border, gui::EntityId view, gui::Bounds<> bounds,
                     gui::Window& window, gui::App& app);

// Re-renders `view` after `delay`, together with every view that asks in the same window before
// that (the first request's delay holds for the batch).
void redraw_after(gui::EntityId view, gui::Window& window, gui::App& app, gui::Duration delay);

struct FadeValue {
    float from{0};
    float to{0};
    gui::TimePoint start{};
    // The value shown at `now` (ease-in-out over 160 ms).
    float value(gui::TimePoint now) const;
    // Heads for `target` from the value shown at `now`; nothing when heading there already.
    void retarget(float target, gui::TimePoint now);
};
struct ScrollFades {
    FadeValue start_band;
    FadeValue end_band;
};

// Whether the start and end bands should show for a scroll `offset` (non-positive) along the axis
// of a list that can scroll `max_offset`: only past half a pixel of content beyond each edge.
std::pair<bool, bool> scroll_fade_targets(float offset, float max_offset);

// The two gradient bands of a list scrolled through `scroll`, painted over `bounds` in
// (colour, alpha) fading inward over `fade_rem`, their outer corners rounded `corner_rem`.
void scroll_fades(ScrollFades& fades, const gui::ScrollHandle& scroll, gui::Hsla color,
                  float fade_rem, float corner_rem, bool horizontal, gui::Bounds<> bounds,
                  gui::Window& window, gui::App& app);
// The same for a list that keeps its own scroll position: its `offset` (0 or negative per axis)
// and how far it can scroll, as its last layout recorded them.
void scroll_fades(ScrollFades& fades, gui::Point<> offset, gui::Size<> max_offset, gui::Hsla color,
                  float fade_rem, float corner_rem, bool horizontal, gui::Bounds<> bounds,
                  gui::Window& window, gui::App& app);

}  // namespace zephrin::ui
