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

// Before the input is first laid out there are no rows to move by: Down leaves the caret, even
// after a reload has measured the text's rows.
TEST_F(SelectionViewTest, VerticalMovementBeforeTheFirstLayoutDoesNothing) {
    hidden = true;
    open([](InputState s) { return std::move(s).multi_line().default_value("ab\ncd\nef"); });
    ASSERT_FALSE(state().last_layout());
    update([&](InputState& s, auto& c) {
        s.reload_text(Rope("ab\ncd\neg"), c);
        s.move_vertically(1, window->window().text_system(), c);
    });
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 0}));
}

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

// A drag that began with a double click takes a chip under the pointer whole, not the word of
// the chip's text that the pointer is on.
TEST_F(SelectionViewTest, AWordDragOverAChipTakesTheWholeChip) {
    open([](InputState s) { return std::move(s).default_value("alpha chip.txt beta"); }, {400, 40});
    update([](InputState& s, auto& c) { s.set_atomic_ranges({{6, 14}}, c); });
    auto layout = state().last_layout()->lines.front().rows.front().layout;
    float origin = state().text_bounds->origin.x;
    auto x_of = [&](size_t offset) { return origin + layout->x_for_index(offset) + 1; };
    float y = state().text_bounds->origin.y + 5;
    window->simulate_mouse_down({x_of(2), y}, gui::MouseButton::Left, 2);
    ASSERT_EQ(state().selected_range(), (ByteRange{0, 5}));
    window->simulate_mouse_move({x_of(8), y}, gui::MouseButton::Left);
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 14}));
    EXPECT_FALSE(state().selection_reversed());
    window->simulate_mouse_up({x_of(8), y});
}

// A drag that began with a triple click takes whole lines, chips on them included.
TEST_F(SelectionViewTest, ALineDragOverAChipTakesItsWholeLine) {
    open([](InputState s) { return std::move(s).multi_line().default_value("one\nab chip cd\n"); });
    update([](InputState& s, auto& c) { s.set_atomic_ranges({{7, 11}}, c); });
    const auto& lines = state().last_layout()->lines;
    ASSERT_GE(lines.size(), 2u);
    float lh = state().last_layout()->line_height;
    float origin = state().text_bounds->origin.x;
    auto at = [&](size_t line, size_t column) {
        return gui::Point<>{origin + lines[line].rows.front().layout->x_for_index(column) + 1,
                            lines[line].top + lh / 2};
    };
    window->simulate_mouse_down(at(0, 1), gui::MouseButton::Left, 3);
    ASSERT_EQ(state().selected_range(), (ByteRange{0, 4}));
    window->simulate_mouse_move(at(1, 5), gui::MouseButton::Left);
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 15}));
    window->simulate_mouse_up(at(1, 5));
}

// Moving onto a line that is not laid out yet (below the view) keeps the caret's column.
TEST_F(SelectionViewTest, MovingOntoALineBelowTheViewKeepsTheColumn) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "abcdefgh\n";
    open([&](InputState s) { return std::move(s).multi_line().default_value(text); }, {400, 100});
    focus();
    update([](InputState& s, auto& c) { s.move_to(6, ScrollDirection::Any, c); });
    size_t line = 0;
    for (int page = 0; page < 3; ++page) {
        window->simulate_keystroke("pagedown");
        size_t at = state().selected_range().start;
        EXPECT_GT(at / 9, line) << "a page further down";
        EXPECT_EQ(at % 9, 6u) << "the same column";
        line = at / 9;
    }
}

// Down on the last line, with spacer rows below it, stays on that line at its column.
TEST_F(SelectionViewTest, DownIntoSpacerRowsBelowTheLastLineStaysOnIt) {
    open([](InputState s) { return std::move(s).multi_line().default_value("abc\ndef"); });
    focus();
    update([](InputState& s, auto& c) {
        s.set_spacer_rows({{2, 3}}, c);
        s.move_to(6, ScrollDirection::Any, c);
    });
    window->simulate_keystroke("down");
    EXPECT_EQ(state().selected_range(), (ByteRange{6, 6}));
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

// Widening a selection sideways keeps the column that Up and Down start from: Shift-Down after
// Shift-Right reaches the next line under the caret's first place.
TEST_F(SelectionViewTest, ASidewaysSelectionKeepsTheColumnForShiftDown) {
    open([](InputState s) { return std::move(s).multi_line().default_value("abcdef\nabcdef"); });
    focus();
    update([](InputState& s, auto& c) { s.move_to(2, ScrollDirection::Any, c); });
    window->simulate_keystroke("shift-right");
    ASSERT_EQ(state().selected_range(), (ByteRange{2, 3}));
    window->simulate_keystroke("shift-down");
    EXPECT_EQ(state().selected_range(), (ByteRange{2, 9}));
}

// A selection widened and narrowed back to a caret takes the caret's column for Up and Down.
TEST_F(SelectionViewTest, ASelectionNarrowedToACaretTakesItsColumn) {
    open(
        [](InputState s) { return std::move(s).multi_line().default_value("abcdef\nab\nabcdef"); });
    focus();
    update([](InputState& s, auto& c) { s.move_to(5, ScrollDirection::Any, c); });
    window->simulate_keystroke("down");
    ASSERT_EQ(state().selected_range(), (ByteRange{9, 9})) << "the end of the short line";
    window->simulate_keystroke("shift-left");
    window->simulate_keystroke("shift-right");
    ASSERT_EQ(state().selected_range(), (ByteRange{9, 9}));
    window->simulate_keystroke("down");
    EXPECT_EQ(state().selected_range(), (ByteRange{12, 12})) << "column 2, not column 5";
}

// A click on a line's top edge lands on that line, and one above the first line on the first.
TEST_F(SelectionViewTest, AClickOnALinesTopEdgeLandsOnThatLine) {
    open([](InputState s) { return std::move(s).multi_line().default_value("abc\ndef\nghi"); });
    const auto& line = state().last_layout()->lines.front();
    float x = state().text_bounds->origin.x + line.rows.front().layout->x_for_index(1) + 1;
    EXPECT_EQ(state().index_for_position({x, line.top}), 1u) << "on the top edge";
    EXPECT_EQ(state().index_for_position({x, line.top - 2}), 0u) << "above it";
    EXPECT_EQ(state().index_for_position({x, state().last_layout()->lines[1].top}), 5u)
        << "on the second line's top edge";
}

}  // namespace
}  // namespace zephrin::components
