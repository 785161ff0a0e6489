#pragma once

// Vector paths (move, line, quadratic and cubic curves, close), the builder that checks them,
// and lengths along a path (for a stroke that travels along an outline).

#include <optional>
#include <vector>

#include "base/result.h"
#include "gui/core/geometry.h"

namespace gui {

enum class PathVerb { MoveTo, LineTo, QuadTo, CubicTo, Close };

struct PathCommand {
    PathVerb verb{PathVerb::MoveTo};
    // MoveTo/LineTo use points[0]; QuadTo uses control points[0], end points[1]; CubicTo uses
    // points[0], points[1] as controls and points[2] as the end.
    Point<> points[3]{};
    friend bool operator==(const PathCommand& a, const PathCommand& b) {
        return a.verb == b.verb && a.points[0] == b.points[0] && a.points[1] == b.points[1] &&
               a.points[2] == b.points[2];
    }
};

class Path {
public:
    const std::vector<PathCommand>& commands() const { return commands_; }
    // The control-point box: contains the whole path.
    Bounds<> bounds() const;
    friend bool operator==(const Path&, const Path&) = default;

private:
    friend class PathBuilder;
    std::vector<PathCommand> commands_;
};

// Collects commands; `build` refuses paths that no renderer could draw sensibly: drawing before
// the first move, non-finite coordinates, or nothing drawn at all.
class PathBuilder {
public:
    PathBuilder& move_to(Point<> p);
    PathBuilder& line_to(Point<> p);
    PathBuilder& quad_to(Point<> control, Point<> to);
    PathBuilder& cubic_to(Point<> control_a, Point<> control_b, Point<> to);
    PathBuilder& close();

    zephrin::Result<Path> build() const;

private:
    void fail(const char* message);

    std::vector<PathCommand> commands_;
    bool has_current_point_{false};
    const char* error_{nullptr};
};

// A rounded rectangle as one closed contour, clockwise from the end of its top-left corner. A
// radius larger than half the shorter side is reduced to that.
Path rounded_rect_path(Bounds<> bounds, Pixels radius);

// Distances along a path. Curves are flattened into lines a fraction of a pixel off the curve,
// so a part of the path can be taken by distance from its start: the moving piece of an animated
// outline is `segment(t * speed, t * speed + length)` of the outline's path, each frame.
class PathMeasure {
public:
    explicit PathMeasure(const Path& path);

    Pixels length() const { return length_; }
    // The point at `distance` from the start; on a closed path distances wrap around.
    Point<> point_at(Pixels distance) const;
    // The part between two distances, as lines. On a closed path both wrap around and a part
    // across the start continues past it (no more than the whole contour); on an open one they
    // are clamped to its ends. Nothing when the part has no length.
    std::optional<Path> segment(Pixels start, Pixels end) const;

private:
    struct Piece {
        Point<> from, to;
        Pixels start{};     // distance at `from`
        bool opens{false};  // the first piece of a contour
    };
    Pixels wrap(Pixels distance) const;
    void append(PathBuilder& out, Pixels from, Pixels to, bool& started) const;

    std::vector<Piece> pieces_;
    Pixels length_{};
    bool closed_{false};  // one closed contour: distances wrap
};

}  // namespace gui
