#include "pane_group/working_effect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zephrin::pane_group {
namespace {

const gui::Bounds<> kPane{{100, 50}, {400, 300}};

float brightest(const std::vector<GridPoint>& points) {
    float m = 0;
    for (const auto& p : points)
        m = std::max(m, p.strength);
    return m;
}

// The wave starts before the pane's top-left corner, crosses it and leaves past its bottom-right
// one, then comes round again.
TEST(WorkingGrid, AWaveOfLightCrossesThePaneFromCornerToCorner) {
    EXPECT_TRUE(working_grid(kPane, 16, 0).empty()) << "the crest starts outside the pane";
    auto early = working_grid(kPane, 16, 0.4f);
    auto late = working_grid(kPane, 16, 1.6f);
    ASSERT_FALSE(early.empty());
    ASSERT_FALSE(late.empty());
    auto mean_diagonal = [](const std::vector<GridPoint>& pts) {
        float sum = 0;
        for (const auto& p : pts)
            sum += p.bounds.origin.x + p.bounds.origin.y;
        return sum / static_cast<float>(pts.size());
    };
    EXPECT_LT(mean_diagonal(early), mean_diagonal(late)) << "it travels toward the bottom right";
    EXPECT_GT(brightest(late), 0.9f);
    // One period later the grid looks the same.
    auto again = working_grid(kPane, 16, 0.4f + 2.4f);
    EXPECT_EQ(again.size(), early.size());
}

TEST(WorkingGrid, EveryPointLiesInsideThePaneOnItsLattice) {
    for (float t : {0.3f, 0.9f, 1.5f, 2.1f})
        for (const auto& p : working_grid(kPane, 16, t)) {
            EXPECT_GE(p.bounds.origin.x, kPane.origin.x);
            EXPECT_GE(p.bounds.origin.y, kPane.origin.y);
            EXPECT_LE(p.bounds.origin.x + p.bounds.size.width, kPane.origin.x + kPane.size.width);
            EXPECT_LE(p.bounds.origin.y + p.bounds.size.height, kPane.origin.y + kPane.size.height);
            EXPECT_GT(p.strength, 0);
            EXPECT_LE(p.strength, 1);
            // Points sit every 1.5 rem (24 px), the first half a step in.
            const float cx = p.bounds.origin.x + p.bounds.size.width / 2 - kPane.origin.x;
            EXPECT_NEAR(std::remainder(cx - 12, 24.f), 0, 0.01f);
        }
}

TEST(WorkingGrid, AnEmptyPaneHasNoPoints) {
    EXPECT_TRUE(working_grid({{0, 0}, {0, 0}}, 16, 1).empty());
    EXPECT_TRUE(working_grid({{0, 0}, {300, 0}}, 16, 1).empty());
}

}  // namespace
}  // namespace zephrin::pane_group
