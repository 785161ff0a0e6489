#pragma once

// Vector paths (move, line, quadratic and cubic curves, close) and the builder that checks them.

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

}  // namespace gui
