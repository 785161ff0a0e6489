#include "gui/scene/path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gui {
namespace {

bool finite(Point<> p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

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
