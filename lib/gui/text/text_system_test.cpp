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

}  // namespace
}  // namespace gui
