/*
 * Checks the aim geometry with hand-computed points: which moves lie in the triangle towards a
 * submenu, and which points count as inside its bounds.
 */
#include "components/menu/aim.h"

#include <gtest/gtest.h>

namespace zephrin::components::menu {
namespace {

TEST(IsAiming, TheTriangleToTheNearEdgeDecides) {
    // A submenu to the right of x = 100, rows 0..100 high.
    gui::Bounds<> right{{100, 0}, {80, 100}};
    // Ends at x = 0, so for a pointer at x 50 the near edge is its right one.
    gui::Bounds<> left{{-80, 0}, {80, 100}};
    struct Case {
        const char* why;
        std::optional<gui::Bounds<>> submenu;
        std::optional<gui::Point<>> last;
        gui::Point<> pointer;
        bool aiming;
    };
    // From (50, 50) to the edge at x 100 the triangle widens by one pixel up and down per pixel
    // moved. At x 60 it spans y 40 to 60, which is why (60, 58) still aims.
    const Case cases[] = {
        {"no submenu open", std::nullopt, gui::Point<>{50, 50}, {60, 50}, false},
        {"no earlier move", right, std::nullopt, {60, 50}, false},
        {"straight toward the submenu", right, gui::Point<>{50, 50}, {60, 50}, true},
        {"diagonally down toward it", right, gui::Point<>{50, 50}, {60, 58}, true},
        {"backward, away from the submenu", right, gui::Point<>{50, 50}, {40, 50}, false},
        {"a point on the triangle's edge counts", right, gui::Point<>{50, 50}, {100, 0}, true},
        {"past the near edge's end", right, gui::Point<>{50, 50}, {75, -10}, false},
        {"a submenu opened to the left uses its right edge",
         left,
         gui::Point<>{50, 50},
         {20, 50},
         true},
        {"the last position between the edges never aims",
         gui::Bounds<>{{0, 0}, {100, 100}},
         gui::Point<>{50, 50},
         {60, 50},
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_aiming(c.submenu, c.last, c.pointer), c.aiming) << c.why;
}

TEST(IsAiming, MovingStraightDownLeavesTheTriangle) {
    gui::Bounds<> right{{100, 0}, {80, 100}};
    // No movement towards the edge: at x 50 the triangle is a single point, so y 70 is outside.
    EXPECT_FALSE(is_aiming(right, gui::Point<>{50, 50}, {50, 70}));
}

TEST(ContainsInclusive, CountsTheBorderAsInside) {
    gui::Bounds<> b{{10, 10}, {20, 20}};
    EXPECT_TRUE(contains_inclusive(b, {10, 10}));
    // The far corner is origin plus size, 10 + 20 = 30, and it still counts.
    EXPECT_TRUE(contains_inclusive(b, {30, 30}));
    EXPECT_FALSE(contains_inclusive(b, {30.01f, 20}));
    EXPECT_FALSE(contains_inclusive(b, {9.99f, 20}));
}

}  // namespace
}  // namespace zephrin::components::menu
