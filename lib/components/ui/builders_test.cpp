/*
 * Checks the parts of the UI builders that can be tested as plain values: text truncation, tree
 * guides, icon-name detection, logo sizes, colour conversion and the workspace mark's colour
 * arithmetic. No window or app is opened, since each function under test maps its arguments
 * straight to a result. Most tests walk a table of cases, and the failure message names the case
 * where the values alone would not tell.
 */
#include "components/ui/builders.h"

#include <gtest/gtest.h>

#include "components/ui/mark.h"

namespace zephrin::ui {
namespace {

TEST(TruncateGraphemes, CutsAfterTheNthClusterDroppingTrailingNonAlphanumericsThenAddsAnEllipsis) {
    struct Case {
        const char* text;
        size_t max;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {"hello", 5, "hello", "exactly n clusters stay whole"},
        {"hello", 0, "hello", "n 0 keeps the text"},
        {"hello, world", 6, "hello\u2026", "a comma at the cut goes before the ellipsis"},
        {"hello world", 7, "hello w\u2026", "letters at the cut stay"},
        {"!!!???", 3, "\u2026", "only punctuation kept leaves the ellipsis alone"},
        {"\u6f22\u5b57\u306e\u30c6\u30b9\u30c8", 2, "\u6f22\u5b57\u2026",
         "CJK ideographs count as alphanumeric"},
        {"e\u0301e\u0301e\u0301", 2, "e\u0301e\u2026",
         "clusters are counted whole; a trailing mark is no letter"},
        {"12345", 3, "123\u2026", "digits are kept"},
        {"", 3, "", "an empty text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncate_graphemes(c.text, c.max), c.expected) << c.why;
}

TEST(TreeGuides, EachRowGetsTheLevelsThatContinueBelowIt) {
    // Row 1 (depth 1) has level 1 open because row 3 returns to depth 1 before anything shallower.
    // Row 2 keeps level 1 for the same reason, but its level 2 ends at row 3. Depth 0 rows have no
    // levels and get an empty list.
    auto guides = tree_guides({0, 1, 2, 1, 0});
    std::vector<std::vector<bool>> expected = {{}, {true}, {true, false}, {false}, {}};
    EXPECT_EQ(guides, expected);
    EXPECT_TRUE(tree_guides({}).empty());
    // The list is as long as the row's own depth, even when no ancestor rows come before it.
    EXPECT_EQ(tree_guides({2}), (std::vector<std::vector<bool>>{{false, false}}));
}

TEST(IconOrTextButton, OnlyTextsLongerThanThreeBytesEndingInSvgNameIcons) {
    struct Case {
        const char* text;
        bool svg;
    };
    const Case cases[] = {{"icons/zoom-in-line.svg", true},
                          {"a.svg", true},
                          {".svg", true},
                          {"svg", false},
                          {"100%", false},
                          {"Fit", false}};
    for (const auto& c : cases)
        EXPECT_EQ(names_svg_icon(c.text), c.svg) << c.text;
}

TEST(Icon, TheHarnessLogosAreDrawnLargerOrSmallerInsideTheirBox) {
    // The factors are 1.05 (18 to 18.9) and 0.875 (16 to 14); other paths keep the box size.
    EXPECT_FLOAT_EQ(drawn_icon_size("icons/claude-logo.webp", 18), 18.9f);
    EXPECT_FLOAT_EQ(drawn_icon_size("icons/pi-logo.webp", 16), 14.f);
    EXPECT_FLOAT_EQ(drawn_icon_size("icons/other.webp", 16), 16.f);
    EXPECT_FLOAT_EQ(drawn_icon_size("icons/close-line.svg", 16), 16.f);
}

TEST(ColorConversion, RgbBecomesHueSaturationLightness) {
    EXPECT_EQ(gui::rgb(0x000000), (gui::Hsla{0, 0, 0, 1}));
    gui::Hsla red = gui::rgb(0xFF0000);
    EXPECT_FLOAT_EQ(red.h, 0);
    EXPECT_FLOAT_EQ(red.s, 1);
    EXPECT_FLOAT_EQ(red.l, 0.5f);
    gui::Hsla grey = gui::rgb(0x7F7F7F);
    EXPECT_EQ(grey.h, 0);
    EXPECT_EQ(grey.s, 0);
}

TEST(WorkspaceMark, SelectedTilesMixTowardWhiteAtTheTopAndDarkenAtTheBottom) {
    struct Case {
        uint32_t color, top, bottom, tint;
    };
    // White and black are the ends of each channel formula, so they pin both the scale and the
    // offset: only the top colour lifts black, by 56 (0x38).
    const Case cases[] = {
        {0xFFFFFF, 0xFFFFFF, 0xE7E7E7, 0x6E6E6E},
        {0x000000, 0x383838, 0x000000, 0x000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selected_gradient_top(c.color), c.top);
        EXPECT_EQ(selected_gradient_bottom(c.color), c.bottom);
        EXPECT_EQ(selected_tint(c.color), c.tint);
    }
}

}  // namespace
}  // namespace zephrin::ui
