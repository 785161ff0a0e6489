#include "gui/scene/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gui {
namespace {

TEST(PathBuilder, BuildsEveryVerb) {
    auto path = PathBuilder()
                    .move_to({0, 0})
                    .line_to({10, 0})
                    .quad_to({15, 5}, {10, 10})
                    .cubic_to({5, 15}, {0, 15}, {-2, 10})
                    .close()
                    .build();
    ASSERT_TRUE(path.ok()) << path.error().to_string();
    ASSERT_EQ(path->commands().size(), 5u);
    EXPECT_EQ(path->commands()[2].verb, PathVerb::QuadTo);
    EXPECT_EQ(path->bounds(), (Bounds<>{{-2, 0}, {17, 15}}));
}

// The builder refuses what no renderer can draw, naming the fault.
TEST(PathBuilder, RefusesBrokenPaths) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        PathBuilder builder;
        const char* message;
    } cases[] = {
        {"line first", PathBuilder().line_to({1, 1}),
         "path draws a line before moving to a start point"},
        {"curve first", PathBuilder().quad_to({1, 1}, {2, 2}),
         "path draws a curve before moving to a start point"},
        {"close first", PathBuilder().close(), "path closes before moving to a start point"},
        {"not finite", PathBuilder().move_to({0, 0}).line_to({nan, 1}), "path point is not finite"},
        {"empty", PathBuilder(), "path is empty"},
        {"moves only", PathBuilder().move_to({0, 0}).move_to({1, 1}), "path is empty"},
    };
    for (auto& c : cases) {
        auto path = c.builder.build();
        ASSERT_FALSE(path.ok()) << c.name;
        EXPECT_EQ(path.error().to_string(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

Path square_path() {
    return PathBuilder()
        .move_to({0, 0})
        .line_to({10, 0})
        .line_to({10, 10})
        .line_to({0, 10})
        .close()
        .build()
        .value();
}

// Distances along a closed outline wrap around it, in both directions.
TEST(PathMeasure, PointsAlongAClosedPathWrap) {
    PathMeasure m(square_path());
    EXPECT_FLOAT_EQ(m.length(), 40);
    struct Case {
        Pixels distance;
        Point<> point;
    } cases[] = {
        {0, {0, 0}},  {5, {5, 0}},  {15, {10, 5}}, {35, {0, 5}},
        {40, {0, 0}}, {45, {5, 0}}, {-5, {0, 5}},
    };
    for (const auto& c : cases) {
        Point<> p = m.point_at(c.distance);
        EXPECT_NEAR(p.x, c.point.x, 1e-4) << c.distance;
        EXPECT_NEAR(p.y, c.point.y, 1e-4) << c.distance;
    }
}

// A part of the outline follows its corners, continues across the start, and is at most the
// whole outline.
TEST(PathMeasure, SegmentsFollowTheOutline) {
    PathMeasure m(square_path());
    auto points = [](const Path& p) {
        std::vector<Point<>> out;
        for (const auto& c : p.commands())
            out.push_back(c.points[0]);
        return out;
    };
    EXPECT_EQ(points(*m.segment(5, 15)), (std::vector<Point<>>{{5, 0}, {10, 0}, {10, 5}}));
    EXPECT_EQ(points(*m.segment(35, 45)), (std::vector<Point<>>{{0, 5}, {0, 0}, {5, 0}}));
    EXPECT_EQ(PathMeasure(*m.segment(3, 100)).length(), 40);
    EXPECT_FALSE(m.segment(7, 7));

    Path open = PathBuilder().move_to({0, 0}).line_to({10, 0}).build().value();
    EXPECT_EQ(points(*PathMeasure(open).segment(-5, 4)), (std::vector<Point<>>{{0, 0}, {4, 0}}));
}

// A rounded rectangle's outline is its straight sides plus a circle of its radius (the curves
// flattened to within a fraction of a pixel).
TEST(PathMeasure, RoundedRectangleOutlineLength) {
    struct Case {
        Bounds<> bounds;
        Pixels radius;
        Pixels length;
    } cases[] = {
        {{{0, 0}, {100, 40}}, 0, 280},
        {{{10, 10}, {100, 40}}, 8, 280 - 8 * 8 + 2 * 3.14159265f * 8},
        {{{0, 0}, {100, 40}}, 50, 120 + 2 * 3.14159265f * 20},  // reduced to half the height
    };
    for (const auto& c : cases)
        EXPECT_NEAR(PathMeasure(rounded_rect_path(c.bounds, c.radius)).length(), c.length, 0.25f)
            << c.radius;
    PathMeasure rounded(rounded_rect_path({{0, 0}, {100, 40}}, 8));
    EXPECT_EQ(rounded.point_at(0), (Point<>{8, 0}));
}

}  // namespace
}  // namespace gui
