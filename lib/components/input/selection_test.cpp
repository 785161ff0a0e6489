#include <gtest/gtest.h>

#include "components/input/test_support/input_fixture.h"

namespace zephrin::components {
namespace {

// What a double, triple or quadruple click selects.
TEST(Selection, RangesByGranularity) {
    struct Case {
        std::string text;
        size_t offset;
        int clicks;
        ByteRange expected;
    };
    std::string long_word(300, 'x');
    const Case cases[] = {
        {"hello world", 2, 2, {0, 5}},
        {"a   b\nc", 2, 2, {1, 4}},       // a run of spaces, not the line feed
        {"caf\xC3\xA9 x", 3, 2, {3, 5}},  // é is not a word character here
        {long_word, 150, 2, {22, 279}},   // at most 128 each way
        {"one\ntwo", 5, 3, {4, 7}},       // the last line: to the end
        {"one\ntwo", 1, 3, {0, 4}},
        {"one\ntwo", 1, 4, {0, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selection_range_at(Rope(c.text), c.offset, c.clicks), c.expected)
            << c.text << " " << c.clicks;
}

using SelectionViewTest = testing::InputFixture;

// Up and down move by display rows and keep the caret's x across short lines.
TEST_F(SelectionViewTest, VerticalMovementKeepsTheColumn) {
    open([](InputState s) {
        return std::move(s).multi_line().default_value("abcdefgh\nab\nabcdefgh");
    });
    focus();
    update([](InputState& s, auto& c) { s.move_to(6, ScrollDirection::Any, c); });
    window->simulate_keystroke("down");
    EXPECT_EQ(state().selected_range(), (ByteRange{11, 11})) << "the end of the short line";
    window->simulate_keystroke("down");
    EXPECT_EQ(state().selected_range(), (ByteRange{18, 18})) << "back at column 6";
    window->simulate_keystroke("up");
    window->simulate_keystroke("up");
    EXPECT_EQ(state().selected_range(), (ByteRange{6, 6}));
}

// A double click selects a word; dragging extends by words.
TEST_F(SelectionViewTest, DoubleClickAndDragByWords) {
    open([](InputState s) { return std::move(s).default_value("alpha beta gamma"); }, {400, 40});
    // Positions from the first frame, taken before any click changes the layout.
    auto layout = state().last_layout()->lines.front().rows.front().layout;
    float origin = state().text_bounds->origin.x;
    auto x_of = [&](size_t offset) { return origin + layout->x_for_index(offset) + 1; };
    float y = state().text_bounds->origin.y + 5;
    window->simulate_mouse_down({x_of(7), y}, gui::MouseButton::Left, 2);
    EXPECT_EQ(state().selected_range(), (ByteRange{6, 10}));
    window->simulate_mouse_move({x_of(1), y}, gui::MouseButton::Left);
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 10}));
    EXPECT_TRUE(state().selection_reversed());
    window->simulate_mouse_up({x_of(1), y});
}

}  // namespace
}  // namespace zephrin::components

namespace zephrin::components {
namespace {

// A click in the line-number gutter selects the whole line; a click on a collapsed range opens it.
TEST_F(SelectionViewTest, GutterClicksSelectLinesAndCollapsedRowsOpen) {
    open([](InputState s) {
        return std::move(s).code_editor("text").default_value("one\ntwo\nthree\nfour\nfive\n");
    });
    const auto& layout = *state().last_layout();
    float lh = layout.line_height;
    gui::Point<> gutter{state().last_bounds.origin.x + 2,
                        state().text_bounds->origin.y + lh * 1.5f};
    window->simulate_click(gutter);
    EXPECT_EQ(state().selected_range(), (ByteRange{4, 8}));
    update([](InputState& s, auto& c) { s.set_collapsed_ranges({{2, 4}}, c); });
    EXPECT_EQ(state().text_wrapper().total_rows(), 5u);
    float x = state().last_bounds.origin.x + state().last_layout()->gutter_width + 4;
    window->simulate_click({x, state().text_bounds->origin.y + lh * 2.5f});
    EXPECT_TRUE(state().text_wrapper().collapsed_ranges().empty());
}

}  // namespace
}  // namespace zephrin::components
