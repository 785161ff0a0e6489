#include "gui/text/text_system.h"

#include <gtest/gtest.h>

#include "gui/text/test_support/fake_text_platform.h"

namespace gui {
namespace {

class TextSystemTest : public ::testing::Test {
protected:
    std::shared_ptr<const LineLayout> shape(std::string_view text) {
        TextRun run{text.size(), font("Geist"), black(), {}, {}, {}};
        return text_system.shape_line(text, 13, std::span(&run, 1));
    }

    std::shared_ptr<testing::FakeTextPlatform> platform =
        std::make_shared<testing::FakeTextPlatform>();
    TextSystem text_system{platform};
};

// Lines shaped in this frame or the last are reused; a line not shaped for a whole frame is
// dropped.
TEST_F(TextSystemTest, LineCacheKeepsLastFramesLines) {
    auto a = shape("alpha");
    EXPECT_EQ(shape("alpha"), a);
    text_system.finish_frame();
    EXPECT_EQ(shape("alpha"), a);
    auto b = shape("beta");
    EXPECT_EQ(platform->layout_calls, 2);
    text_system.finish_frame();
    text_system.finish_frame();
    EXPECT_EQ(text_system.cached_line_count(), 0u);
    EXPECT_NE(shape("alpha"), a);
    EXPECT_EQ(platform->layout_calls, 3);
    (void)b;
}

// The key holds everything that changes the shape: size, fonts of the runs, their lengths and
// forced advances.
TEST_F(TextSystemTest, LineCacheKeyedByShapeInputs) {
    TextRun mono{4, font("Geist Mono"), black(), {}, {}, {}};
    TextRun sans{4, font("Geist"), black(), {}, {}, {}};
    TextRun red_sans = sans;
    red_sans.color = rgb(0xff0000);
    auto base = text_system.shape_line("abcd", 13, std::span(&sans, 1));
    EXPECT_EQ(text_system.shape_line("abcd", 13, std::span(&red_sans, 1)), base);  // colour only
    EXPECT_NE(text_system.shape_line("abcd", 14, std::span(&sans, 1)), base);
    EXPECT_NE(text_system.shape_line("abcd", 13, std::span(&mono, 1)), base);
    EXPECT_NE(text_system.shape_line("abcd", 13, std::span(&sans, 1), 7.f), base);
    EXPECT_EQ(platform->layout_calls, 4);
}

TEST_F(TextSystemTest, ForcedAdvancesAndMetrics) {
    TextRun run{3, font("Geist Mono"), black(), {}, {}, {}};
    auto line = text_system.shape_line("aWb", 13, std::span(&run, 1), 8.f);
    EXPECT_EQ(line->width, 24);
    EXPECT_EQ(line->x_for_index(2), 16);
    EXPECT_EQ(text_system.em_advance(font("Geist Mono"), 13), 10);
}

// A line of any length reaches the shaper in pieces of at most kShapePieceBytes, cut on character
// boundaries, and the pieces join up into the line shaping it whole would give: the same glyphs
// at the same places, showing the same bytes, in the same runs' fonts.
TEST_F(TextSystemTest, ALongLineIsShapedInBoundedPiecesThatJoinUp) {
    std::string words, unbroken;
    while (words.size() < 100'000)
        words += "lorem ipsum WW dolor ";
    while (unbroken.size() < 30'000)
        unbroken += "\u00e9a\u00e9\u00e9";  // two-byte characters, no space anywhere
    for (const std::string& text : {words, unbroken}) {
        TextRun first{text.size() / 3, font("Geist"), black(), {}, {}, {}};
        TextRun second{text.size() - first.len, font("Geist Mono"), black(), {}, {}, {}};
        std::vector<TextRun> runs{first, second};
        std::vector<FontRun> font_runs{{first.len, text_system.font_id(first.font)},
                                       {second.len, text_system.font_id(second.font)}};
        LineLayout whole = platform->layout_line(text, 13, font_runs, std::nullopt);
        platform->longest_layout = 0;
        auto pieces = text_system.shape_line(text, 13, runs);
        EXPECT_LE(platform->longest_layout, kShapePieceBytes);
        EXPECT_EQ(pieces->len, text.size());
        EXPECT_FLOAT_EQ(pieces->width, whole.width);
        ASSERT_EQ(pieces->runs().size(), whole.runs().size());
        for (size_t r = 0; r < whole.runs().size(); ++r) {
            EXPECT_EQ(pieces->runs()[r].font, whole.runs()[r].font);
            ASSERT_EQ(pieces->runs()[r].glyphs.size(), whole.runs()[r].glyphs.size());
            for (size_t g = 0; g < whole.runs()[r].glyphs.size(); ++g) {
                const ShapedGlyph& a = pieces->runs()[r].glyphs[g];
                const ShapedGlyph& b = whole.runs()[r].glyphs[g];
                ASSERT_EQ(a.id, b.id);
                ASSERT_EQ(a.index, b.index);
                ASSERT_FLOAT_EQ(a.x, b.x);
            }
        }
        for (size_t index : {size_t(0), size_t(4095), size_t(4096), text.size() / 2, text.size()})
            EXPECT_FLOAT_EQ(pieces->x_for_index(index), whole.x_for_index(index));
    }
}

}  // namespace
}  // namespace gui
