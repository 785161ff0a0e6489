/*
 * Checks the default answers at the edges of the index ranges, and that an override wins for its
 * own index while another index keeps its default.
 */
#include "terminal/paint/terminal_palette.h"

#include <gtest/gtest.h>

namespace zephrin::terminal_paint {
namespace {

using terminal_core::Rgb;

TEST(TerminalPalette, DefaultAnswers) {
    struct Case {
        int index;
        Rgb rgb;
    };
    // 231 ends the colour cube that starts at 16; the greys run from 232 to 255 in steps of 10, 8
    // + 23 * 10 = 238.
    Case cases[] = {
        {1, {0xE5, 0x7F, 0x84}},   {257, {0x0F, 0x0F, 0x0F}}, {300, {0xED, 0xED, 0xED}},
        {264, {0x7A, 0x60, 0x8D}}, {16, {0, 0, 0}},           {231, {255, 255, 255}},
        {17, {0, 0, 95}},          {232, {8, 8, 8}},          {255, {238, 238, 238}},
        {258, {0x7D, 0xB7, 0xF5}}, {-1, {0xED, 0xED, 0xED}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_terminal_color(c.index), c.rgb) << c.index;
}

TEST(TerminalPalette, ProgramOverridesWin) {
    std::array<std::optional<Rgb>, 269> overrides{};
    overrides[1] = Rgb{1, 2, 3};
    EXPECT_EQ(query_color(1, overrides), (Rgb{1, 2, 3}));
    EXPECT_EQ(query_color(2, overrides), default_terminal_color(2));
}

}  // namespace
}  // namespace zephrin::terminal_paint
