/*
 * Builds checked paths and measures them by distance. PathBuilder records commands and keeps the
 * first fault, which build reports in place of a path, so chained calls need no checks in between.
 * PathMeasure flattens a path into straight pieces, each with its distance from the start;
 * point_at looks a distance up among them, and segment sends a range of them through a new
 * PathBuilder.
 */
#include "gui/scene/path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gui {
namespace {

bool finite(Point<> p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// How many entries of `points` the verb uses. The rest hold defaults and must stay out of the
// bounds, which they could stretch.
int point_count(PathVerb verb) {
    switch (verb) {
        case PathVerb::MoveTo:
        case PathVerb::LineTo:
            return 1;
        case PathVerb::QuadTo:
            return 2;
        case PathVerb::CubicTo:
            return 3;
        case PathVerb::Close:
            return 0;
    }
    return 0;
}

}  // namespace

Bounds<> Path::bounds() const {
    // Starts inside out, so the first point replaces all four limits. lowest() is needed because
    // min() for a float is the smallest positive value.
    float min_x = std::numeric_limits<float>::max(), min_y = min_x;
    float max_x = std::numeric_limits<float>::lowest(), max_y = max_x;
    bool any = false;
    for (const auto& c : commands_) {
        for (int i = 0; i < point_count(c.verb); ++i) {
            any = true;
            min_x = std::min(min_x, c.points[i].x);
            min_y = std::min(min_y, c.points[i].y);
            max_x = std::max(max_x, c.points[i].x);
            max_y = std::max(max_y, c.points[i].y);
        }
    }
    if (!any)
        return {};
    return {{min_x, min_y}, {max_x - min_x, max_y - min_y}};
}

// Stores only the pointer, so the message must outlive the builder, as a string literal does. The
// faulty command is still recorded, but build never hands it out.
void PathBuilder::fail(const char* message) {
    if (!error_)
        error_ = message;
}

PathBuilder& PathBuilder::move_to(Point<> p) {
    if (!finite(p))
        fail("path point is not finite");
    commands_.push_back({PathVerb::MoveTo, {p}});
    has_current_point_ = true;
    return *this;
}

PathBuilder& PathBuilder::line_to(Point<> p) {
    if (!has_current_point_)
        fail("path draws a line before moving to a start point");
    if (!finite(p))
        fail("path point is not finite");
    commands_.push_back({PathVerb::LineTo, {p}});
    return *this;
}

PathBuilder& PathBuilder::quad_to(Point<> control, Point<> to) {
    if (!has_current_point_)
        fail("path draws a curve before moving to a start point");
    if (!finite(control) || !finite(to))
        fail("path point is not finite");
    commands_.push_back({PathVerb::QuadTo, {control, to}});
    return *this;
}

PathBuilder& PathBuilder::cubic_to(Point<> control_a, Point<> control_b, Point<> to) {
    if (!has_current_point_)
        fail("path draws a curve before moving to a start point");
    if (!finite(control_a) || !finite(control_b) || !finite(to))
        fail("path point is not finite");
    commands_.push_back({PathVerb::CubicTo, {control_a, control_b, to}});
    return *this;
}

// The current point stays set, so drawing on after a close is accepted; PathMeasure then continues
// from the contour's start.
PathBuilder& PathBuilder::close() {
    if (!has_current_point_)
        fail("path closes before moving to a start point");
    commands_.push_back({PathVerb::Close, {}});
    return *this;
}

zephrin::Result<Path> PathBuilder::build() const {
    if (error_)
        return zephrin::Error(error_);
    bool draws = std::any_of(commands_.begin(), commands_.end(), [](const PathCommand& c) {
        return c.verb == PathVerb::LineTo || c.verb == PathVerb::QuadTo ||
               c.verb == PathVerb::CubicTo;
    });
    if (!draws)
        return zephrin::Error("path is empty");
    Path path;
    path.commands_ = commands_;
    return path;
}

}  // namespace gui

namespace gui {
namespace {

// Control points of a quarter circle as a cubic curve.
constexpr float kArc = 0.5522847f;

Point<> lerp(Point<> a, Point<> b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
Pixels distance(Point<> a, Point<> b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}
// Enough lines that each stays within a fraction of a pixel of a curve this long.
int flatten_steps(Pixels control_length) {
    // One line per two pixels of control length, which is never shorter than the curve. A corner
    // of radius 8 has about 13.9 pixels of it and gets 7 lines; from 126 pixels up the cap of 64
    // holds.
    return std::clamp(static_cast<int>(std::ceil(control_length / 2)), 1, 64);
}

}  // namespace

Path rounded_rect_path(Bounds<> b, Pixels radius) {
    Pixels r = std::clamp(radius, 0.f, std::min(b.size.width, b.size.height) / 2);
    // Distance from the box's corner to a control point, about 3.58 for a radius of 8.
    Pixels k = r * (1 - kArc);
    Pixels l = b.left(), t = b.top(), rt = b.right(), bt = b.bottom();
    PathBuilder p;
    p.move_to({l + r, t}).line_to({rt - r, t});
    if (r > 0)
        p.cubic_to({rt - k, t}, {rt, t + k}, {rt, t + r});
    p.line_to({rt, bt - r});
    if (r > 0)
        p.cubic_to({rt, bt - k}, {rt - k, bt}, {rt - r, bt});
    p.line_to({l + r, bt});
    if (r > 0)
        p.cubic_to({l + k, bt}, {l, bt - k}, {l, bt - r});
    p.line_to({l, t + r});
    if (r > 0)
        p.cubic_to({l, t + k}, {l + k, t}, {l + r, t});
    // The outline is already back at its start, but without this command PathMeasure would treat
    // it as open and clamp distances instead of wrapping them.
    p.close();
    auto path = p.build();
    if (!path.ok())  // non-finite bounds: nothing sensible to outline
        return Path{};
    return std::move(path).value();
}

PathMeasure::PathMeasure(const Path& path) {
    Point<> current{}, contour_start{};
    bool opens = false;
    int contours = 0, closes = 0;
    // `start` is the length before this piece is added, so starts never decrease, which the binary
    // search in point_at relies on. A move adds no length: the gap between contours is not
    // counted.
    auto add = [&](Point<> to) {
        pieces_.push_back({current, to, length_, opens});
        length_ += distance(current, to);
        current = to;
        opens = false;
    };
    for (const PathCommand& c : path.commands()) {
        switch (c.verb) {
            case PathVerb::MoveTo:
                current = contour_start = c.points[0];
                opens = true;
                ++contours;
                break;
            case PathVerb::LineTo:
                add(c.points[0]);
                break;
            case PathVerb::QuadTo: {
                // The start is copied because add() moves `current`. Steps begin at 1, as t = 0 is
                // the point already reached.
                Point<> p0 = current, p1 = c.points[0], p2 = c.points[1];
                int n = flatten_steps(distance(p0, p1) + distance(p1, p2));
                for (int i = 1; i <= n; ++i) {
                    float t = static_cast<float>(i) / static_cast<float>(n);
                    add(lerp(lerp(p0, p1, t), lerp(p1, p2, t), t));
                }
                break;
            }
            case PathVerb::CubicTo: {
                Point<> p0 = current, p1 = c.points[0], p2 = c.points[1], p3 = c.points[2];
                int n = flatten_steps(distance(p0, p1) + distance(p1, p2) + distance(p2, p3));
                for (int i = 1; i <= n; ++i) {
                    float t = static_cast<float>(i) / static_cast<float>(n);
                    Point<> a = lerp(p0, p1, t), b = lerp(p1, p2, t), d = lerp(p2, p3, t);
                    add(lerp(lerp(a, b, t), lerp(b, d, t), t));
                }
                break;
            }
            case PathVerb::Close:
                if (current != contour_start)
                    add(contour_start);
                ++closes;
                break;
        }
    }
    // A single contour makes the command list non-empty, so back() is valid. With several
    // contours, or drawing after the close, distances do not wrap.
    closed_ = contours == 1 && closes == 1 && path.commands().back().verb == PathVerb::Close;
}

Pixels PathMeasure::wrap(Pixels d) const {
    if (!closed_)
        return std::clamp(d, 0.f, length_);
    // Callers rule out a zero length first. fmod keeps the sign of `d`: for a length of 40, 45
    // gives 5, while -5 stays -5 and becomes 35 below.
    d = std::fmod(d, length_);
    return d < 0 ? d + length_ : d;
}

Point<> PathMeasure::point_at(Pixels d) const {
    if (pieces_.empty())
        return {};
    if (length_ <= 0)
        return pieces_.front().from;
    d = wrap(d);
    // The last piece starting at or before `d`.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), d,
                               [](Pixels v, const Piece& p) { return v < p.start; });
    // On a 10 by 10 square, distance 15 finds the piece starting at 20 and steps back to the one
    // starting at 10, halfway along it.
    const Piece& p = it == pieces_.begin() ? *it : *(it - 1);
    Pixels len = distance(p.from, p.to);
    return len > 0 ? lerp(p.from, p.to, std::clamp((d - p.start) / len, 0.f, 1.f)) : p.from;
}

// Lines from distance `from` to `to` (0 <= from <= to <= length), moving to each contour's start.
void PathMeasure::append(PathBuilder& out, Pixels from, Pixels to, bool& started) const {
    // `started` carries over between calls, so the second part of a segment that crosses the start
    // continues the line without a new move.
    if (!started) {
        out.move_to(point_at(from));
        started = true;
    }
    for (const Piece& p : pieces_) {
        Pixels end = p.start + distance(p.from, p.to);
        if (end <= from || p.start >= to)
            continue;
        if (p.opens && p.start > from)
            out.move_to(p.from);
        // Only pieces ending inside the range are drawn whole; the last stretch is left to the
        // line after the loop. From 5 to 15 on the square this gives (5,0), (10,0), (10,5).
        if (end < to)
            out.line_to(p.to);
    }
    out.line_to(to >= length_ && !pieces_.empty() ? pieces_.back().to : point_at(to));
}

std::optional<Path> PathMeasure::segment(Pixels start, Pixels end) const {
    // Written as a negation so that NaN distances are refused too.
    if (length_ <= 0 || !(end > start))
        return std::nullopt;
    PathBuilder out;
    bool started = false;
    if (closed_) {
        // At most one lap. On a length of 40, 3 to 100 becomes 3 to 43, drawn as 3 to 40 and then
        // 0 to 3.
        Pixels span = std::min(end - start, length_);
        Pixels from = wrap(start);
        Pixels to = from + span;
        append(out, from, std::min(to, length_), started);
        if (to > length_)
            append(out, 0, to - length_, started);
    } else {
        Pixels from = wrap(start), to = wrap(end);
        // Clamping can bring both ends together, as when both lie past the end of the path.
        if (!(to > from))
            return std::nullopt;
        append(out, from, to, started);
    }
    auto path = out.build();
    if (!path.ok())
        return std::nullopt;
    return std::move(path).value();
}

}  // namespace gui
