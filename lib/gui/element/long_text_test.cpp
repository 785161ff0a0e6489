// Text elements given more than anyone reads: one paragraph of megabytes, as an agent may send it.

#include <gtest/gtest.h>

#include <set>

#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"
#include "gui/element/text.h"
#include "gui/text/test_support/fake_text_platform.h"

namespace gui {
namespace {

std::string paragraph(size_t bytes) {
    std::string s;
    while (s.size() < bytes)
        s += "lorem ipsum dolor sit amet ";
    s.resize(bytes);
    return s;
}

struct Mode {
    const char* name;
    WhiteSpace white_space;
    bool truncate;
    std::optional<Pixels> width;
};

// In every mode a megabyte without a line break is laid out in rows of at most kMaxRowBytes, and
// the shaper never sees more than kShapePieceBytes at once: unwrapped and truncating text used to
// shape the whole paragraph as one line.
TEST(LongText, AHugeParagraphIsLaidOutInBoundedRows) {
    const std::string text = paragraph(1 << 20);
    const Mode modes[] = {
        {"wrapped", WhiteSpace::Normal, false, Pixels(600)},
        {"measured without a width", WhiteSpace::Normal, false, std::nullopt},
        {"no-wrap", WhiteSpace::NoWrap, false, Pixels(600)},
        {"truncated", WhiteSpace::NoWrap, true, Pixels(600)},
        {"truncated without a width", WhiteSpace::NoWrap, true, std::nullopt},
    };
    for (const Mode& mode : modes) {
        auto platform = std::make_shared<testing::FakeTextPlatform>();
        TextSystem text_system(platform);
        TextStyle style;
        style.white_space = mode.white_space;
        style.truncate = mode.truncate;
        TextLayout layout(text, {style.to_run(text.size())}, style, 16, text_system);
        const auto& lines = layout.lines_for_width(mode.width);
        EXPECT_LE(platform->longest_layout, kShapePieceBytes) << mode.name;
        ASSERT_FALSE(lines.empty()) << mode.name;
        for (const TextLine& line : lines)
            ASSERT_LE(line.end - line.start, kMaxRowBytes) << mode.name;
        if (mode.truncate) {
            // One row, ending in the ellipsis, since the text goes on past what was laid out.
            ASSERT_EQ(lines.size(), 1u) << mode.name;
            EXPECT_TRUE(lines[0].shown.ends_with("…")) << mode.name;
            if (mode.width) {
                EXPECT_LE(lines[0].width, *mode.width) << mode.name;
            }
            continue;
        }
        // The rows cover the text, one after another.
        EXPECT_EQ(lines.front().start, 0u) << mode.name;
        EXPECT_EQ(lines.back().end, text.size()) << mode.name;
        for (size_t i = 1; i < lines.size(); ++i)
            ASSERT_EQ(lines[i].start, lines[i - 1].end) << mode.name;
    }
}

using LongTextWindow = testing::WindowFixture;

// A text of a thousand rows in a box that shows a few draws only those: the rows outside the
// box's clip used to be shaped and drawn too, every frame.
TEST_F(LongTextWindow, OnlyTheRowsInViewAreDrawn) {
    std::string rows;
    for (int i = 0; i < 1000; ++i)
        rows += "row " + std::to_string(i) + "\n";
    auto w = testing::open_lambda(cx, [&](Window&, Context<testing::LambdaView>&) -> AnyElement {
        return div().h(px(100)).overflow_hidden().child(text(rows));
    });
    std::set<float> baselines;
    for (const auto& p : w.scene().primitives())
        if (const auto* run = std::get_if<GlyphRun>(&p.kind))
            for (const auto& g : run->glyphs)
                baselines.insert(g.position.y);
    EXPECT_GE(baselines.size(), 3u);
    EXPECT_LE(baselines.size(), 8u);
}

}  // namespace
}  // namespace gui
