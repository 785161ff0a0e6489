#include <gtest/gtest.h>

#include "components/input/input_colors.h"
#include "components/input/test_support/input_fixture.h"

namespace zephrin::components {
namespace {

struct DecorationsTest : testing::InputFixture {
    std::vector<gui::Bounds<>> quads_of(gui::Hsla color) {
        std::vector<gui::Bounds<>> out;
        for (const auto& p : window->scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p.kind))
                if (q->background == gui::Background(color))
                    out.push_back(q->bounds);
        return out;
    }
};

// Atomic ranges are boxed; two that touch are kept 0.1 line heights apart.
TEST_F(DecorationsTest, TouchingAtomicRangesAreSeparated) {
    open([](InputState s) { return std::move(s).default_value("@alpha@beta rest"); });
    update([](InputState& s, auto& c) { s.set_atomic_ranges({{0, 6}, {6, 11}}, c); });
    auto boxes = quads_of(input_colors(cx.app()).atomic_background);
    ASSERT_EQ(boxes.size(), 2u);
    float lh = state().last_layout()->line_height;
    EXPECT_NEAR(boxes[1].origin.x - (boxes[0].origin.x + boxes[0].size.width), 0.1f * lh, 0.01f);
}

// The caret never rests inside an atomic range: moving into one jumps over it.
TEST_F(DecorationsTest, CaretSkipsAtomicRanges) {
    open([](InputState s) { return std::move(s).default_value("ab @chip cd"); });
    focus();
    update([](InputState& s, auto& c) {
        s.set_atomic_ranges({{3, 8}}, c);
        s.move_to(3, ScrollDirection::Any, c);
    });
    window->simulate_keystroke("right");
    EXPECT_EQ(state().selected_range(), (ByteRange{8, 8}));
    window->simulate_keystroke("left");
    EXPECT_EQ(state().selected_range(), (ByteRange{3, 3}));
    window->simulate_keystroke("right");
    window->simulate_keystroke("backspace");
    EXPECT_EQ(text(), "ab  cd") << "backspace removes the whole range";
}

// Line backgrounds and collapsed ranges paint full-width rows.
TEST_F(DecorationsTest, LineBackgroundsAndCollapsedRows) {
    open([](InputState s) { return std::move(s).multi_line().default_value("0\n1\n2\n3\n4\n5\n6\n"); });
    gui::Hsla green = gui::hsla(0.33f, 0.5f, 0.3f, 1);
    update([&](InputState& s, auto& c) {
        s.line_backgrounds = {{{0, 2}, green}};
        s.set_collapsed_ranges({{3, 6}}, c);
        c.notify();
    });
    EXPECT_EQ(quads_of(green).size(), 2u);
    EXPECT_EQ(quads_of(input_colors(cx.app()).subtle_overlay).size(), 1u);
    EXPECT_EQ(state().text_wrapper().total_rows(), 6u);
    bool expanded = false;
    update([&](InputState& s, auto& c) { expanded = s.expand_collapsed_at(s.text().line_start(4), c); });
    EXPECT_TRUE(expanded);
    EXPECT_EQ(state().text_wrapper().total_rows(), 8u);
}

}  // namespace
}  // namespace zephrin::components
