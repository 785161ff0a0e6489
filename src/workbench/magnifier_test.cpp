#include "workbench/magnifier.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zephrin::workbench {
namespace {

using namespace std::chrono_literals;
namespace target = magnifier_target;

// The colour row of the appearance chooser: eight 18 px items, 44/7 px apart, 188 px wide.
Magnifier colour_row() {
    Magnifier m;
    m.bounds = {{100, 40}, {188, 30.5f}};
    return m;
}

// Runs frames 16 ms apart until the magnifier settles (or a second has passed).
std::vector<float> settle(Magnifier& m, const MagnifierTarget& t, size_t n, gui::TimePoint& now) {
    std::vector<float> s = m.scales(t, n, 16, now);
    for (int i = 0; i < 60 && !m.settled; ++i) {
        now += 16ms;
        s = m.scales(t, n, 16, now);
    }
    return s;
}

void expect_scales(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4) << "item " << i;
}

TEST(Magnifier, APointerOverTheRowMagnifiesTheItemsNearIt) {
    struct Case {
        const char* where;
        float c;  // along the unmagnified row
        std::vector<float> scales;
    };
    const float pitch = 18 + 44.f / 7;
    const Case cases[] = {
        {"the row's centre, between items 3 and 4", 94, {1, 1, 1, 1.1875f, 1.1875f, 1, 1, 1}},
        {"the centre of item 3", 9 + 3 * pitch, {1, 1, 1.0625f, 1.25f, 1.0625f, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Magnifier m = colour_row();
        gui::TimePoint now{};
        // The pointer's x for coordinate c in a row centred in its bounds.
        const target::Pointer pointer{m.bounds.origin.x + m.bounds.size.width / 2 + (c.c - 94), 50};
        expect_scales(settle(m, pointer, 8, now), c.scales);
        EXPECT_NEAR(m.position, c.c, 0.001);
        EXPECT_TRUE(m.settled);
    }
}

TEST(Magnifier, LeavingTheRowFadesBackToExactlyOne) {
    Magnifier m = colour_row();
    gui::TimePoint now{};
    settle(m, target::Pointer{194, 50}, 8, now);
    ASSERT_EQ(m.magnitude, 1);
    const float where = m.position;
    auto s = settle(m, target::None{}, 8, now);
    for (float v : s)
        EXPECT_EQ(v, 1.f);
    EXPECT_TRUE(m.at_rest());
    EXPECT_EQ(m.position, where) << "the magnification fades where it was";
}

TEST(Magnifier, StepsAreSmoothedAndCapped) {
    Magnifier m = colour_row();
    gui::TimePoint now{};
    // From rest the position jumps to the target; only the strength fades in, and the first frame
    // after a change takes no step at all.
    auto first = m.scales(target::Index{2}, 8, 16, now);
    EXPECT_EQ(m.position, 9 + 2 * (18 + 44.f / 7));
    EXPECT_EQ(m.magnitude, 0);
    EXPECT_FALSE(m.settled);
    for (float v : first)
        EXPECT_EQ(v, 1.f);
    // A long pause counts as one thirtieth of a second.
    now += 5s;
    m.scales(target::Index{2}, 8, 16, now);
    EXPECT_NEAR(m.magnitude, 1 - std::exp(-(1.f / 30) / 0.045f), 1e-5);
    // A clock that went backwards takes no step.
    const float before = m.magnitude;
    now -= 1s;
    m.scales(target::Index{2}, 8, 16, now);
    EXPECT_EQ(m.magnitude, before);
    // Settled on an item, it peaks at exactly a quarter.
    auto s = settle(m, target::Index{2}, 8, now);
    EXPECT_FLOAT_EQ(s[2], 1.25f);
}

TEST(Magnifier, AVerticalRowCountsFromItsTopEdge) {
    Magnifier m;
    m.item_size = 32;
    m.gap = 6;
    m.horizontal = false;
    m.bounds = {{0, 100}, {48, 5 * 38 - 6}};
    gui::TimePoint now{};
    // Pointer on the centre of the second tile.
    auto s = settle(m, target::Pointer{24, 100 + 38 + 16}, 5, now);
    EXPECT_GT(s[1], s[0]);
    EXPECT_GT(s[1], s[2]);
    EXPECT_NEAR(s[1], 1.25f, 0.01f);
    // Above the top edge counts as the edge.
    Magnifier above = m;
    settle(above, target::Pointer{24, 0}, 5, now);
    EXPECT_NEAR(above.position, 0, 0.1);
    // A row of nothing follows the pointer itself.
    Magnifier empty = m;
    settle(empty, target::Pointer{24, 130}, 0, now);
    EXPECT_NEAR(empty.position, 30, 0.1);
}

TEST(Magnifier, ContainsIncludesTheEdges) {
    Magnifier m = colour_row();
    EXPECT_TRUE(m.contains({100, 40}));
    EXPECT_TRUE(m.contains({288, 70.5f}));
    EXPECT_FALSE(m.contains({99.9f, 50}));
    EXPECT_FALSE(m.contains({150, 70.6f}));
}

}  // namespace
}  // namespace zephrin::workbench
