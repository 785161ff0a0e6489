#include "components/text/highlights.h"

#include <gtest/gtest.h>

namespace zephrin::components::text {
namespace {

TEST(LayerHighlights, SplitsAtEveryEdge) {
    // 0..5 and 3..8 become 0..3, 3..5 (both), 5..8; empty runs are ignored; gaps stay out.
    HighlightStyle bold{.font_weight = 700};
    HighlightStyle italic{.font_style = FontStyle::Italic};
    auto out =
        layer_highlights({{{0, 5}, bold}, {{3, 8}, italic}, {{9, 9}, bold}, {{10, 12}, bold}});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].range, (ByteRange{0, 3}));
    EXPECT_EQ(out[1].range, (ByteRange{3, 5}));
    EXPECT_EQ(out[1].style.font_weight, 700);
    EXPECT_EQ(out[1].style.font_style, FontStyle::Italic);
    EXPECT_EQ(out[2].range, (ByteRange{5, 8}));
    EXPECT_FALSE(out[2].style.font_weight);
    EXPECT_EQ(out[3].range, (ByteRange{10, 12}));
}

TEST(LayerHighlights, LinkInsideBold) {
    // Bold text in a link gets the weight, the link colour and the underline in one run.
    HighlightStyle link{.color = gui::hsla(0, 0, 0.98f, 1), .underline = Underline{}};
    auto out = layer_highlights({{{0, 4}, HighlightStyle{.font_weight = 700}}, {{0, 4}, link}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].style.font_weight, 700);
    EXPECT_TRUE(out[0].style.underline);
    EXPECT_TRUE(out[0].style.color);
}

}  // namespace
}  // namespace zephrin::components::text
