/*
 * Checks the colours and the merged geometry of a terminal frame. The colour tests pass hand-made
 * cells straight to the resolver; the frame tests feed escape sequences to a small terminal and
 * compare the runs, rectangles and cursor built from it. The expected hex values follow the
 * theme's colour roles, so a change of theme changes them too.
 */
#include "terminal/paint/terminal_frame.h"

#include <gtest/gtest.h>

namespace zephrin::terminal_paint {
namespace {

using terminal_core::Cell;
using terminal_core::CellColor;
using terminal_core::Term;

CellColor indexed(uint8_t i) {
    return CellColor{CellColor::Kind::Indexed, i, {}};
}

constexpr Rgb hex(uint32_t v) {
    return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Colours a cell is painted in, before selection and cursor.
TEST(TerminalFrameColors, CellColorsFollowTheAttributes) {
    struct Case {
        const char* why;
        Cell cell;
        Rgb text;
        Rgb background;
    };
    // Passing `{}` as a colour gives the default kind, which resolves to the pane's own text or
    // background.
    auto cell = [](CellColor fg, CellColor bg, bool inverse = false, bool dim = false) {
        Cell c;
        c.fg = fg;
        c.bg = bg;
        c.inverse = inverse;
        c.dim = dim;
        return c;
    };
    // The ramp case works out as (240 * 1200 - 273375) / 255 = 57, or 0x39.
    const Case cases[] = {
        {"defaults", cell({}, {}), hex(0xEDEDED), hex(0x0F0F0F)},
        {"a dark grey of the ramp is lifted", cell({}, indexed(240)), hex(0xEDEDED), hex(0x393939)},
        {"a bright-black background is darkened", cell({}, indexed(8)), hex(0xEDEDED),
         hex(0x171717)},
        {"inverse skips the adjustments", cell({}, indexed(8), true), hex(0x6E6E6E), hex(0xEDEDED)},
        {"text coloured like the darkened background stays hidden", cell(indexed(8), indexed(8)),
         hex(0x171717), hex(0x171717)},
        {"dim text at 0.66", cell(indexed(5), {}, false, true), hex(0x7A608D), hex(0x0F0F0F)},
        {"inverse and dim: the background is the dimmed foreground",
         cell(indexed(5), {}, true, true), hex(0x0F0F0F), hex(0x7A608D)},
    };
    std::array<std::optional<Rgb>, 269> none{};
    for (const auto& c : cases) {
        auto colors = resolve_cell_colors(c.cell, none);
        EXPECT_EQ(colors.text, c.text) << c.why;
        EXPECT_EQ(colors.background, c.background) << c.why;
    }
}

// With slot 257 overridden, index 240 keeps its plain ramp value: 8 + 10 * 8 = 88, or 0x58.
TEST(TerminalFrameColors, ProgramOverridesTurnTheAdjustmentsOff) {
    std::array<std::optional<Rgb>, 269> overrides{};
    overrides[257] = hex(0x000000);
    Cell c;
    c.bg = indexed(240);
    EXPECT_EQ(resolve_cell_colors(c, overrides).background, hex(0x585858));
}

// Adjacent cells of one colour and style become one run; anything else starts a new one.
TEST(TerminalFrame, RunsAndRectanglesMerge) {
    Term term(20, 2, {});
    // The literal is split before "cd" because c and d are hex digits and would be read as part of
    // the \x80 escape.
    term.feed(
        "ab\xf0\x9f\x98\x80"
        "cd\r\n\x1b[44m\xe4\xb8\xad\x1b[0m");
    auto frame = build_terminal_frame(term, false);
    std::vector<std::string> first_row;
    // Blank cells have runs too, and trailing ones join the run of "cd", so empty runs are dropped
    // and the rest trimmed.
    for (const auto& run : frame.runs)
        if (run.line == 0 && run.text.find_first_not_of(' ') != std::string::npos)
            first_row.push_back(run.text.substr(0, run.text.find_last_not_of(' ') + 1));
    EXPECT_EQ(first_row, (std::vector<std::string>{"ab", "\xf0\x9f\x98\x80", "cd"}));
    // The default background yields no rectangle, so only the wide character on blue leaves one,
    // two cells across.
    ASSERT_EQ(frame.rects.size(), 1u);
    EXPECT_EQ(frame.rects[0], (BackgroundRect{1, 0, 2, hex(0x70ABDC)}));
}

TEST(TerminalFrame, SelectionAndCursorColours) {
    Term term(10, 2, {});
    term.feed("abc");
    // A selection by lines covers all ten columns, including the blank ones after "abc": 3 + 1 + 6
    // cells.
    term.start_selection(terminal_core::SelectionKind::Lines, {0, 0}, terminal_core::Side::Left);
    auto frame = build_terminal_frame(term, true);
    ASSERT_TRUE(frame.cursor_shape);
    EXPECT_EQ(*frame.cursor_shape, CursorShape::Block);
    // The selected row, with the block cursor's cell cut out of it in the cursor colour.
    EXPECT_EQ(frame.rects, (std::vector<BackgroundRect>{{0, 0, 3, kSelectionBackground},
                                                        {0, 3, 1, kCursorColor},
                                                        {0, 4, 6, kSelectionBackground}}));
    auto unfocused = build_terminal_frame(term, false);
    EXPECT_FALSE(unfocused.cursor_shape);
}

TEST(TerminalFrame, NoCursorBelowTheViewport) {
    Term term(10, 2, {});
    // Four lines in a two-row terminal push two into history, and the final sequence puts the
    // cursor on the top live line, 0.
    term.feed("1\r\n2\r\n3\r\n4\x1b[H");
    // At offset 2 the cursor would be on view row 2, just past the last row, 1.
    term.scroll_display(2);
    EXPECT_FALSE(build_terminal_frame(term, true).cursor_shape);
    // The scroll is relative: offset 1 brings the cursor back on row 1.
    term.scroll_display(-1);
    auto frame = build_terminal_frame(term, true);
    ASSERT_TRUE(frame.cursor_shape);
    EXPECT_EQ(frame.cursor_line, 1);
}

}  // namespace
}  // namespace zephrin::terminal_paint
