// The input under the pointer: wheel scrolling with its axis lock and hand-over to an enclosing
// scroller, a drag selection ended outside the input, the resize handle, and the sizes the
// element gives its content (auto-grow rows, a code editor's overscroll, re-wraps that keep the
// view).

#include <gtest/gtest.h>

#include "components/input/blink_cursor.h"
#include "components/input/input_element.h"
#include "components/input/test_support/input_fixture.h"
#include "components/scroll/scrollbar.h"

namespace zephrin::components {
namespace {

struct PointerTest : testing::InputFixture {
    // Numbered lines, each `width` bytes or more, so that the longest sets the content width.
    static std::string lines(size_t n, size_t width = 0) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            std::string line = "line " + std::to_string(i);
            if (width > line.size())
                line += std::string(width - line.size(), 'w');
            s += line + (i + 1 < n ? "\n" : "");
        }
        return s;
    }
    gui::Bounds<> bounds() { return state().last_bounds; }
    gui::Point<> middle() {
        gui::Bounds<> b = bounds();
        return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    }
    gui::Point<> offset() { return state().scroll_handle().offset(); }
    // One line of `n` words that wraps into several rows at a narrow width.
    static std::string words(size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += (i ? " word" : "word") + std::to_string(i);
        return s;
    }
    const PaintedLine& first_line() { return state().last_layout()->lines.front(); }
    float line_height() { return state().last_layout()->line_height; }
    // The middle of row `k` of the first painted line, in window coordinates.
    float row_middle(size_t k) {
        const PaintedLine& line = first_line();
        return line.top +
               line_height() * (static_cast<float>(line.spacer_rows + line.first_row + k) + 0.5f);
    }
    // The window x of a column of row `k` of the first painted line.
    float column_x(size_t k, size_t column) {
        const auto& row = first_line().rows[k];
        return state().text_bounds->origin.x + state().last_layout()->gutter_width +
               row.layout->x_for_index(column);
    }
    gui::Bounds<> caret() {
        auto c = state().last_layout()->cursor_bounds;
        EXPECT_TRUE(c);
        return c.value_or(gui::Bounds<>{});
    }
    void wheel(gui::Point<> delta, gui::TouchPhase phase = gui::TouchPhase::Moved) {
        window->native().on_input(gui::ScrollWheelEvent{middle(), delta, false, {}, phase});
        window->run_until_parked();
    }
};

// Within one trackpad gesture a code editor keeps the axis of the gesture's first event; a plain
// field moves each event along its own larger component only.
TEST_F(PointerTest, WheelAxisLockHoldsForTheGestureInACodeEditorOnly) {
    struct Case {
        bool code_editor;
        gui::Point<> after_second;  // offset after (-30, -5) then (-5, -40)
    };
    const Case cases[] = {{true, {-35, 0}}, {false, {-30, -40}}};
    for (const auto& c : cases) {
        input.reset();
        std::string text = lines(200, 200);
        open([&](InputState s) {
            if (c.code_editor)
                return InputState(
                    std::move(s).code_editor("text").soft_wrap(false).default_value(text));
            return InputState(std::move(s).multi_line().soft_wrap(false).default_value(text));
        });
        wheel({-30, -5}, gui::TouchPhase::Started);
        EXPECT_EQ(offset(), (gui::Point<>{-30, 0})) << "the first event goes sideways";
        wheel({-5, -40});
        EXPECT_EQ(offset(), c.after_second) << (c.code_editor ? "code editor" : "plain field");
        // A new gesture chooses its axis afresh.
        wheel({0, -20}, gui::TouchPhase::Started);
        EXPECT_FLOAT_EQ(offset().y, c.after_second.y - 20);
    }
}

// The input takes the wheel while it can move; at the end of its range the event goes on to the
// scrolled view around it.
TEST_F(PointerTest, WheelAtTheEndOfTheRangeReachesTheEnclosingScroller) {
    gui::ScrollHandle outer;
    surround = [&](Input shown) -> gui::AnyElement {
        return gui::div().id("outer").size_full().overflow_y_scroll().track_scroll(outer).child(
            gui::div()
                .flex_col()
                .w_full()
                .h(gui::px(1000))
                .child(gui::div().w_full().h(gui::px(120)).flex_col().child(std::move(shown))));
    };
    open([&](InputState s) { return std::move(s).multi_line().default_value(lines(30)); });
    float lh = state().last_layout()->line_height;
    window->simulate_scroll(middle(), {0, -2 * lh});
    EXPECT_FLOAT_EQ(offset().y, -2 * lh);
    EXPECT_EQ(outer.offset().y, 0) << "the input took it";
    window->simulate_scroll(middle(), {0, 5 * lh});
    EXPECT_EQ(offset().y, 0) << "clamped at the top";
    window->simulate_scroll(middle(), {0, 3 * lh});
    EXPECT_EQ(offset().y, 0);
    EXPECT_EQ(outer.offset().y, 0) << "the outer view is at its top too";
    window->simulate_scroll(middle(), {0, -1000 * lh});
    float bottom = offset().y;
    EXPECT_LT(bottom, -10 * lh);
    window->simulate_scroll(middle(), {0, -40});
    EXPECT_EQ(offset().y, bottom);
    EXPECT_FLOAT_EQ(outer.offset().y, -40) << "the input is at its end: the outer view scrolls";
}

// A drag selection ends when the button goes up outside the input: later moves no longer
// extend it.
TEST_F(PointerTest, ReleasingTheButtonOutsideEndsADragSelection) {
    surround = [](Input shown) -> gui::AnyElement {
        return gui::div().size_full().flex_col().child(
            gui::div().w_full().h(gui::px(100)).flex_col().child(std::move(shown)));
    };
    open([](InputState s) {
        return std::move(s).multi_line().default_value("alpha beta gamma\nsecond line\n");
    });
    gui::Bounds<> b = bounds();
    gui::Point<> start{b.origin.x + 14, b.origin.y + 10};
    window->simulate_mouse_down(start);
    window->simulate_mouse_move({b.origin.x + 60, start.y}, gui::MouseButton::Left);
    ByteRange dragged = state().selected_range();
    EXPECT_FALSE(dragged.empty());
    gui::Point<> outside{b.origin.x + 60, b.origin.y + b.size.height + 50};
    window->simulate_mouse_up(outside);
    EXPECT_EQ(state().drag_selection.kind, DragSelectionKind::None);
    window->simulate_mouse_move({b.origin.x + 5, start.y}, gui::MouseButton::Left);
    EXPECT_EQ(state().selected_range(), dragged);
}

// Deactivating an input mid-gesture (its document was put away) drops the drag and the input
// method's composition: moves with the button still held select nothing more, the caret is
// hidden and stops blinking, and the text and the selection made so far stay.
TEST_F(PointerTest, DeactivatingDropsAPendingDragAndComposition) {
    open([](InputState s) {
        return std::move(s).multi_line().default_value("alpha beta gamma\nsecond line\n");
    });
    focus();
    gui::Bounds<> b = bounds();
    gui::Point<> start{b.origin.x + 14, b.origin.y + 10};
    window->simulate_mouse_down(start);
    window->simulate_mouse_move({b.origin.x + 60, start.y}, gui::MouseButton::Left);
    const ByteRange dragged = state().selected_range();
    ASSERT_FALSE(dragged.empty());
    ASSERT_NE(state().drag_selection.kind, DragSelectionKind::None);
    // An input method starts composing over the selection while the button is still down.
    update([&](InputState& s, auto& c) {
        s.ime_replace_and_mark(std::nullopt, "k", std::nullopt, c);
    });
    ASSERT_TRUE(state().marked_range());
    const std::string typed = state().text_string();
    const ByteRange selected = state().selected_range();

    update([](InputState& s, auto& c) { s.deactivate(c); });
    EXPECT_EQ(state().drag_selection.kind, DragSelectionKind::None);
    EXPECT_FALSE(state().marked_range());
    EXPECT_EQ(state().text_string(), typed);
    EXPECT_EQ(state().selected_range(), selected);
    EXPECT_FALSE(cx.read(state().blink_cursor()).visible());
    EXPECT_FALSE(cx.read(state().blink_cursor()).has_task());

    window->simulate_mouse_move({b.origin.x + 5, b.origin.y + 30}, gui::MouseButton::Left);
    EXPECT_EQ(state().selected_range(), selected) << "a held button no longer extends anything";
    cx.advance_clock(std::chrono::seconds(2));
    EXPECT_FALSE(cx.read(state().blink_cursor()).visible());
}

// The handle drags the height within its limits, stored in rems; a maximum below the minimum
// gives the minimum.
TEST_F(PointerTest, ResizeHandleDragsTheHeightWithinItsLimits) {
    struct Case {
        float min_rem, max_rem;
        float drag;  // pointer movement, px
    };
    const Case cases[] = {
        {4, 30, 32},    // within the limits
        {4, 8, -1000},  // upwards past the minimum stops there
        {4, 30, 1000},  // downwards past the maximum
        {4, 2, 50},     // a maximum below the minimum holds the minimum
    };
    for (const auto& c : cases) {
        input.reset();
        customize = [&](Input shown) { return std::move(shown).resizable(c.min_rem, c.max_rem); };
        open([](InputState s) { return std::move(s).multi_line().default_value("one\ntwo\n"); },
             {400, 300});
        float rem = window->window().rem_size();
        auto handle = window->element_bounds("div#input-resize-handle");
        ASSERT_TRUE(handle) << window->element_tree();
        gui::Point<> grip{handle->origin.x + handle->size.width / 2, handle->origin.y + 3};
        float start = state().outer_bounds.size.height;
        window->simulate_mouse_down(grip);
        ASSERT_TRUE(state().resize_drag);
        window->simulate_mouse_move({grip.x, grip.y + c.drag}, gui::MouseButton::Left);
        window->simulate_mouse_up({grip.x, grip.y + c.drag});
        EXPECT_FALSE(state().resize_drag);
        float expected =
            std::clamp(start + c.drag, c.min_rem * rem, std::max(c.min_rem, c.max_rem) * rem) / rem;
        ASSERT_TRUE(state().custom_height);
        EXPECT_NEAR(*state().custom_height, expected, 1e-4);
        EXPECT_NEAR(state().outer_bounds.size.height, expected * rem, 0.01f)
            << "the root takes the height";
    }
}

// A resizable input whose stored height lies outside the limits renders clamped to them.
TEST_F(PointerTest, StoredHeightIsClampedToTheLimits) {
    struct Case {
        float min_rem, max_rem, expected_rem;
    };
    for (const Case& c : {Case{4, 8, 8}, Case{4, 2, 4}}) {
        input.reset();
        customize = [&](Input shown) { return std::move(shown).resizable(c.min_rem, c.max_rem); };
        open([](InputState s) { return std::move(s).multi_line(); });
        update([](InputState& s, auto& cx_) {
            s.custom_height = 10.f;
            cx_.notify();
        });
        EXPECT_NEAR(state().outer_bounds.size.height, c.expected_rem * window->window().rem_size(),
                    0.01f);
    }
}

// Until the handle has been dragged, a resizable input is as high as its container makes it.
TEST_F(PointerTest, AResizableInputWithoutAStoredHeightTakesItsContainersHeight) {
    customize = [](Input shown) { return std::move(shown).resizable(4, 30); };
    open([](InputState s) { return std::move(s).multi_line(); }, {400, 300});
    ASSERT_FALSE(state().custom_height);
    EXPECT_NEAR(state().outer_bounds.size.height, 300, 0.01f);
}

// An auto-growing input is as high as its rows at the width it gets, from the first frame on.
TEST_F(PointerTest, AutoGrowHeightFollowsTheWrappedRows) {
    struct Case {
        std::string text;
        size_t rows;
    };
    std::string wide(400, 'x');
    for (size_t i = 40; i < wide.size(); i += 41)
        wide[i] = ' ';
    const Case cases[] = {{"", 2}, {"a\nb\nc", 3}, {"1\n2\n3\n4\n5\n6\n7\n8", 5}, {wide, 5}};
    for (const auto& c : cases) {
        input.reset();
        input_size = InputSize::small();
        surround = [](Input shown) -> gui::AnyElement {
            return gui::div().w(gui::px(200)).flex_col().child(std::move(shown));
        };
        open([&](InputState s) { return std::move(s).auto_grow(2, 5).default_value(c.text); });
        float lh = state().last_layout()->line_height;
        // Rounded up to whole device pixels (the test window's scale is 1).
        EXPECT_FLOAT_EQ(bounds().size.height, std::ceil(lh * static_cast<float>(c.rows))) << c.text;
    }
}

TEST(MeasureInputSize, WidthAndRowsFromTheOfferedSpace) {
    gui::TestAppContext cx;
    testing::install_widget_environment(cx.app());
    std::optional<gui::Entity<InputState>> input;
    auto window = gui::testing::open_lambda(
        cx, [&](gui::Window& w, gui::Context<gui::testing::LambdaView>& c) -> gui::AnyElement {
            if (!input)
                input = c.app().new_entity<InputState>([&](gui::Context<InputState>& ic) {
                    return InputState(w, ic).auto_grow(1, 3).default_value(
                        std::string(300, 'x') + " " + std::string(300, 'y'));
                });
            return gui::div();
        });
    float lh = window.window().text_style().line_height_px(window.window().rem_size());
    auto measure = [&](gui::Size<std::optional<float>> known,
                       gui::Size<gui::AvailableSpace> available) {
        return measure_input_size(cx.read(*input), window.window(), known, available);
    };
    using AS = gui::AvailableSpace;
    // No definite width: nothing wraps, one line, no width asked for.
    auto unsized = measure({}, {AS::max_content(), AS::max_content()});
    EXPECT_EQ(unsized.width, 0);
    EXPECT_FLOAT_EQ(unsized.height, std::ceil(lh));
    // A narrow definite width wraps the two words onto rows, up to the maximum of 3.
    auto narrow = measure({}, {AS::definite(100), AS::max_content()});
    EXPECT_EQ(narrow.width, 100);
    EXPECT_FLOAT_EQ(narrow.height, std::ceil(3 * lh));
    // A known height wins.
    auto known = measure({std::nullopt, 40.f}, {AS::definite(100), AS::max_content()});
    EXPECT_EQ(known.height, 40);
}

// A code editor scrolls on until its last row sits max(half the view, three rows) above the
// bottom; an unwrapped field scrolls sideways only as far as its longest line reaches.
TEST_F(PointerTest, ContentSizeBoundsTheScrolling) {
    open(
        [](InputState s) {
            return std::move(s).code_editor("text").soft_wrap(false).default_value(lines(100, 300));
        },
        {400, 300});
    float lh = state().last_layout()->line_height;
    float h = bounds().size.height;
    window->simulate_scroll(middle(), {0, -100000});
    float overscroll = std::max(h * 0.5f, 3 * lh);
    EXPECT_FLOAT_EQ(-offset().y, 100 * lh + overscroll - h);
    window->simulate_scroll(middle(), {-100000, 0});
    EXPECT_FLOAT_EQ(-offset().x, state().content_size.width - bounds().size.width);
    EXPECT_GT(state().content_size.width, 300 * 5) << "the longest line's estimate";
}

// After the bounds widen, a re-wrap keeps the first visible line at the top when the selection
// has not moved since the last autoscroll.
TEST_F(PointerTest, SynchronousRewrapKeepsTheFirstVisibleLine) {
    open([](InputState s) { return std::move(s).multi_line().default_value(lines(200, 90)); },
         {300, 300});
    float lh = state().last_layout()->line_height;
    window->simulate_scroll(middle(), {0, -120 * lh});
    auto first_line = [&] { return state().last_layout()->lines.front().line; };
    auto top_text_line = [&] {
        size_t top_row = static_cast<size_t>(std::floor(-offset().y / lh));
        return state().text_wrapper().line_for_row(top_row);
    };
    size_t before = top_text_line();
    ASSERT_GT(before, 20u);
    window->resize({500, 300});
    window->run_until_parked();
    EXPECT_EQ(top_text_line(), before);
    EXPECT_EQ(first_line(), before);
}

// The scrollbar overlay appears once the input has been laid out, over the text right of the
// gutter, and moves the input's offset when dragged.
TEST_F(PointerTest, ScrollbarOverlayCoversTheTextRightOfTheGutter) {
    open([](InputState s) { return std::move(s).code_editor("text").default_value(lines(300)); },
         {400, 300});
    window->simulate_scroll(middle(), {0, -30});  // shows the bar
    auto bar = window->element_bounds("scrollbar");
    ASSERT_TRUE(bar) << window->element_tree();
    float gutter = state().last_layout()->gutter_width;
    EXPECT_GT(bar->origin.x, bounds().origin.x + gutter - 10 - 0.5f);
    EXPECT_NEAR(bar->origin.x + bar->size.width, window->window().viewport_size().width, 0.5f)
        << "the bar reaches the field's right edge";
    // Press the strip near its bottom: the thumb jumps there, and the text follows.
    gui::Point<> strip{bar->origin.x + bar->size.width - 4, bar->origin.y + bar->size.height - 10};
    window->simulate_mouse_move(strip);
    window->simulate_mouse_down(strip);
    window->simulate_mouse_up(strip);
    EXPECT_LT(offset().y, 0);
    EXPECT_EQ(state().last_layout()->lines.front().line,
              state().text_wrapper().line_for_row(
                  static_cast<size_t>(-offset().y / state().last_layout()->line_height)));
}

// Indent guides are one stroked path of vertical segments, 1 px wide: a line indented by a tab and
// two spaces has two, and the empty line after it repeats them.
TEST_F(PointerTest, IndentGuidesAreOneStrokedPath) {
    open([](InputState s) {
        return std::move(s).code_editor("text").default_value("fn\n\t  x\n\nend\n");
    });
    const gui::PathPrimitive* guides = nullptr;
    for (const auto& p : window->scene().primitives())
        if (const auto* path = std::get_if<gui::PathPrimitive>(&p.kind))
            if (std::holds_alternative<gui::PathStroke>(path->paint))
                guides = path;
    ASSERT_TRUE(guides);
    EXPECT_EQ(std::get<gui::PathStroke>(guides->paint).width, 1);
    size_t segments = 0;
    for (const auto& c : guides->path.commands())
        segments += c.verb == gui::PathVerb::MoveTo;
    EXPECT_EQ(segments, 4u);
}

// Moving the caret below the view scrolls just far enough to show its row; above the view, its
// row comes to the top. Selecting the whole text leaves the view where it is.
TEST_F(PointerTest, CaretMovesScrollTheViewButSelectAllDoesNot) {
    open([](InputState s) { return std::move(s).multi_line().default_value(lines(100)); },
         {400, 300});
    focus();
    float lh = state().last_layout()->line_height;
    float h = bounds().size.height;
    const float bottom = -(100 * lh - h), top = 0;
    enum class Step { ToEnd, SelectAll, ToStart };
    const std::pair<Step, float> cases[] = {{Step::ToEnd, bottom},
                                            {Step::SelectAll, bottom},
                                            {Step::ToStart, top},
                                            {Step::SelectAll, top}};
    for (auto [step, want] : cases) {
        update([step](InputState& s, auto& c) {
            if (step == Step::SelectAll)
                s.select_all(c);
            else
                s.move_to(step == Step::ToEnd ? s.text().len() : 0, ScrollDirection::Any, c);
        });
        EXPECT_NEAR(offset().y, want, 0.5f) << static_cast<int>(step);
    }
}

// Bringing a position into view: a code editor moving down by rows keeps two more rows below the
// caret, a word step only shows the caret's row; Home never scrolls down; an unwrapped line
// scrolls sideways to its end with 10 px to spare and back to its start.
TEST_F(PointerTest, ScrollingAPositionIntoView) {
    open(
        [](InputState s) {
            return std::move(s).code_editor("text").soft_wrap(false).default_value(lines(60, 200));
        },
        {400, 300});
    focus();
    const float lh = state().last_layout()->line_height, h = bounds().size.height;
    const auto visible_rows = static_cast<size_t>(h / lh);
    auto caret_to_row = [&](size_t row) {
        update([&](InputState& s, auto& c) {
            s.move_to(s.text().line_start(row), ScrollDirection::Any, c);
        });
    };
    // The last fully visible row, then one step onto the next.
    caret_to_row(visible_rows - 1);
    ASSERT_EQ(offset().y, 0);
    window->simulate_keystroke("down");
    EXPECT_NEAR(offset().y, -((static_cast<float>(visible_rows) + 3) * lh - h), 0.5f)
        << "two rows below";
    update([&](InputState& s, auto& c) {
        s.scroll_handle().set_offset({0, 0});
        s.move_to(s.text().line_start(visible_rows - 1), ScrollDirection::Any, c);
    });
    window->simulate_keystroke("ctrl-right");  // to the end of "line" on the same row
    window->simulate_keystroke("ctrl-right");
    window->simulate_keystroke("ctrl-right");  // onto the next row
    EXPECT_NEAR(offset().y, -((static_cast<float>(visible_rows) + 1) * lh - h), 0.5f)
        << "only its row";

    // Home on a line below the view asks for no downward scroll; the caret still comes into
    // view with a line of margin.
    std::optional<gui::Point<>> up;
    update([&](InputState& s, auto& c) {
        s.scroll_handle().set_offset({0, 0});
        s.move_to(s.text().line_start(40) + 3, ScrollDirection::Any, c);
        s.scroll_handle().set_offset({0, 0});
        s.scroll_to(s.text().line_start(40), ScrollDirection::Up, c);
        up = s.pending_scroll;
    });
    ASSERT_TRUE(up);
    EXPECT_EQ(up->y, 0) << "Up keeps the old offset";
    EXPECT_NEAR(offset().y, -(41 * lh - h), 0.5f) << "the caret's row at the bottom edge";

    // Sideways.
    caret_to_row(0);
    window->simulate_keystroke("end");
    float gutter = state().last_layout()->gutter_width;
    const auto& row = state().last_layout()->lines.front().rows.front();
    float end_x = row.layout->x_for_index(200);
    EXPECT_NEAR(offset().x, -(end_x + 10 - (bounds().size.width - gutter)), 0.5f);
    window->simulate_keystroke("home");
    EXPECT_EQ(offset().x, 0);
}

// Typing at the right edge of an unwrapped editor keeps the caret in view.
TEST_F(PointerTest, TypingPastTheRightEdgeFollowsTheCaret) {
    open(
        [](InputState s) {
            return std::move(s).multi_line().soft_wrap(false).default_value(lines(3, 30));
        },
        {200, 200});
    focus();
    window->simulate_keystroke("end");
    for (int i = 0; i < 60; ++i)
        window->simulate_input("x");
    auto caret = state().last_layout()->cursor_bounds;
    ASSERT_TRUE(caret);
    EXPECT_LT(offset().x, 0);
    EXPECT_LE(caret->origin.x, bounds().origin.x + bounds().size.width);
    EXPECT_GE(caret->origin.x, bounds().origin.x);
}

// A click inside a chip puts the caret at the chip's nearer end; a click beside a chip lands
// where it is.
TEST_F(PointerTest, AClickInsideAChipLandsAtItsNearerEnd) {
    open([](InputState s) { return std::move(s).default_value("@one and @two"); });
    focus();
    const std::pair<size_t, size_t> cases[] = {{1, 0}, {3, 4}, {6, 6}, {8, 8}, {10, 9}, {12, 13}};
    // Where each offset's caret is drawn, before the chips exist.
    std::vector<gui::Point<>> points;
    for (auto [at, want] : cases) {
        update([&](InputState& s, auto& c) { s.move_to(at, ScrollDirection::Any, c); });
        points.push_back({caret().origin.x + caret().size.width / 2,
                          caret().origin.y + caret().size.height / 2});
    }
    update([](InputState& s, auto& c) { s.set_atomic_ranges({{0, 4}, {9, 13}}, c); });
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(state().index_for_position(points[i]), cases[i].second) << cases[i].first;
}

// A click right of a wrapped row's end puts the caret before the row's last character, so that
// it stays on that row; right of the last row it goes to the line's end; within a row it lands
// under the pointer.
TEST_F(PointerTest, AClickPastAWrappedRowsEndStaysOnThatRow) {
    const std::string text = words(30);
    open([&](InputState s) { return std::move(s).multi_line().default_value(text); }, {200, 300});
    const PaintedLine& line = first_line();
    ASSERT_GE(line.rows.size(), 3u);
    const float right = bounds().origin.x + bounds().size.width - 2;
    const size_t last = line.rows.size() - 1;
    EXPECT_EQ(state().index_for_position({right, row_middle(0)}), line.rows[0].end - 1);
    EXPECT_EQ(state().index_for_position({right, row_middle(1)}), line.rows[1].end - 1);
    EXPECT_EQ(state().index_for_position({right, row_middle(last)}), text.size());
    EXPECT_EQ(state().index_for_position({column_x(0, 3), row_middle(0)}), 3u);
    EXPECT_EQ(state().index_for_position({column_x(1, 2), row_middle(1)}), line.rows[1].start + 2);
}

// A click puts the caret under the pointer; a Shift+click keeps the caret where it was as the
// selection's anchor and selects to the pointer.
TEST_F(PointerTest, AClickPlacesTheCaretAndAShiftClickSelectsToThePointer) {
    open([](InputState s) { return std::move(s).multi_line().default_value("alpha beta gamma"); });
    window->simulate_click({column_x(0, 6), row_middle(0)});
    EXPECT_EQ(state().selected_range(), (ByteRange{6, 6}));
    gui::MouseDownEvent down;
    down.position = {column_x(0, 12), row_middle(0)};
    down.modifiers.shift = true;
    window->native().on_input(down);
    window->simulate_mouse_up(down.position);
    EXPECT_EQ(state().selected_range(), (ByteRange{6, 12}));
    EXPECT_FALSE(state().selection_reversed());
}

// A right click inside the selection keeps it for the menu, from its first character on; one at
// its end or outside it puts the caret under the pointer first.
TEST_F(PointerTest, ARightClickKeepsTheSelectionItLandsIn) {
    open([](InputState s) { return std::move(s).multi_line().default_value("alpha beta gamma"); });
    focus();
    const std::pair<size_t, ByteRange> cases[] = {
        {6, {6, 10}}, {8, {6, 10}}, {10, {10, 10}}, {2, {2, 2}}};
    for (auto [at, want] : cases) {
        update([](InputState& s, auto& c) {
            s.move_to(6, ScrollDirection::Any, c);
            s.select_to(10, c);
        });
        gui::Point<> p{column_x(0, at), row_middle(0)};
        window->simulate_mouse_down(p, gui::MouseButton::Right);
        window->simulate_mouse_up(p, gui::MouseButton::Right);
        EXPECT_EQ(state().selected_range(), want) << at;
        window->simulate_keystroke("escape");
        focus();
    }
}

// A double click on a chip takes the whole chip, on either half of it (a click inside a chip
// lands at its nearer end).
TEST_F(PointerTest, ADoubleClickOnAChipTakesTheChip) {
    open([](InputState s) { return std::move(s).default_value("see @Jane Doe now"); });
    focus();
    std::vector<gui::Point<>> points;
    for (size_t at : {5, 12}) {
        update([&](InputState& s, auto& c) { s.move_to(at, ScrollDirection::Any, c); });
        points.push_back({caret().origin.x + caret().size.width / 2,
                          caret().origin.y + caret().size.height / 2});
    }
    update([](InputState& s, auto& c) { s.set_atomic_ranges({{4, 13}}, c); });
    for (gui::Point<> p : points) {
        update([](InputState& s, auto& c) { s.move_to(0, ScrollDirection::Any, c); });
        window->simulate_mouse_down(p, gui::MouseButton::Left, 2);
        window->simulate_mouse_up(p, gui::MouseButton::Left, 2);
        EXPECT_EQ(state().selected_range(), (ByteRange{4, 13})) << p.x;
    }
}

// Up and Down keep the caret's x: from inside a wrapped row to the row below it, and from the end
// of a line to the end of a shorter one and on to the same x in a longer one.
TEST_F(PointerTest, UpAndDownKeepTheCaretsX) {
    open([](InputState s) { return std::move(s).multi_line().default_value(words(30)); },
         {200, 300});
    focus();
    {
        const auto& rows = first_line().rows;
        ASSERT_GE(rows.size(), 3u);
        const size_t from = rows[1].start + 3, row2 = rows[2].start, row2_end = rows[2].end;
        update([&](InputState& s, auto& c) { s.move_to(from, ScrollDirection::Any, c); });
        const float x = caret().origin.x;
        window->simulate_keystroke("down");
        window->run_until_parked();
        EXPECT_GT(state().selected_range().start, row2);
        EXPECT_LT(state().selected_range().start, row2_end);
        EXPECT_NEAR(caret().origin.x, x, 4.0f);
    }
    input.reset();
    open([](InputState s) {
        return std::move(s).multi_line().default_value("abcdefghij\nab\nabcdefghij");
    });
    focus();
    update([](InputState& s, auto& c) { s.move_to(s.text().len(), ScrollDirection::Any, c); });
    window->simulate_keystroke("up");
    window->run_until_parked();
    EXPECT_EQ(state().selected_range(), (ByteRange{13, 13})) << "the end of the shorter line";
    window->simulate_keystroke("up");
    window->run_until_parked();
    EXPECT_EQ(state().selected_range(), (ByteRange{10, 10})) << "back at the first x";
}

// The input method's window stands at the caret: at the text's start, inside a wrapped row below
// the first, and at the text's end.
TEST_F(PointerTest, TheInputMethodsWindowStandsAtTheCaret) {
    const std::string text = words(30);
    open([&](InputState s) { return std::move(s).multi_line().default_value(text); }, {200, 300});
    focus();
    ASSERT_GE(first_line().rows.size(), 3u);
    for (size_t at : {size_t{0}, first_line().rows[1].start + 3, text.size()}) {
        update([&](InputState& s, auto& c) { s.move_to(at, ScrollDirection::Any, c); });
        // ASCII: UTF-16 offsets are byte offsets.
        auto ime = state().ime_bounds_for_range({at, at});
        ASSERT_TRUE(ime) << at;
        const gui::Bounds<> c = caret();
        EXPECT_NEAR(ime->origin.x, c.origin.x, 2.0f) << at;
        // The caret is centred in its row.
        EXPECT_NEAR(ime->origin.y, c.origin.y - (line_height() - c.size.height) / 2, 1.0f) << at;
        EXPECT_FLOAT_EQ(ime->size.height, line_height());
    }
}

// Deactivation draws the input again, so that the composition's underline goes at once, even
// while the caret is in the hidden half of its blink (hiding it again draws nothing).
TEST_F(PointerTest, DeactivationDrawsTheInputAgain) {
    open([](InputState s) { return std::move(s).default_value("ab"); });
    focus();
    update([&](InputState& s, auto& c) {
        s.ime_replace_and_mark(std::nullopt, "k", std::nullopt, c);
    });
    ASSERT_TRUE(state().marked_range());
    // Into the hidden half of a blink.
    for (int i = 0; i < 10 && cx.read(state().blink_cursor()).visible(); ++i) {
        cx.advance_clock(std::chrono::milliseconds(100));
        window->run_until_parked();
    }
    ASSERT_FALSE(cx.read(state().blink_cursor()).visible());
    const size_t frames = window->native().presented_count();
    update([](InputState& s, auto& c) { s.deactivate(c); });
    EXPECT_GT(window->native().presented_count(), frames);
}

// Spacer rows set above the first visible line keep that line at the top; spacer rows further
// down move nothing.
TEST_F(PointerTest, SpacerRowsAboveTheViewKeepItsFirstLine) {
    open([](InputState s) { return std::move(s).multi_line().default_value(lines(100)); },
         {400, 300});
    const float lh = line_height();
    update([&](InputState& s, auto&) { s.scroll_handle().set_offset({0, -40 * lh}); });
    update([](InputState& s, auto& c) { s.set_spacer_rows({{10, 3}}, c); });
    EXPECT_NEAR(offset().y, -43 * lh, 0.5f);
    update([](InputState& s, auto& c) { s.set_spacer_rows({{10, 3}, {60, 2}}, c); });
    EXPECT_NEAR(offset().y, -43 * lh, 0.5f);

    // Before the first paint they only take their place: the view starts at the top.
    input.reset();
    hidden = true;
    open([](InputState s) { return std::move(s).multi_line().default_value(lines(100)); },
         {400, 300});
    ASSERT_FALSE(state().last_layout());
    update([](InputState& s, auto& c) { s.set_spacer_rows({{0, 2}}, c); });
    hidden = false;
    window->draw();
    window->run_until_parked();
    EXPECT_EQ(offset().y, 0);
    ASSERT_TRUE(state().last_layout());
    EXPECT_EQ(first_line().spacer_rows, 2u);
}

// The caret is 1.5 px wide, 0.85 line heights high (0.75 in a small field), centred in its row.
TEST_F(PointerTest, CaretGeometry) {
    for (InputSize size : {InputSize::medium(), InputSize::small()}) {
        input.reset();
        input_size = size;
        open([](InputState s) { return std::move(s).default_value("abc"); });
        focus();
        auto caret = state().last_layout()->cursor_bounds;
        ASSERT_TRUE(caret);
        float lh = state().last_layout()->line_height;
        EXPECT_FLOAT_EQ(caret->size.width, 1.5f);
        EXPECT_FLOAT_EQ(caret->size.height, lh * (size == InputSize::small() ? 0.75f : 0.85f));
    }
}

}  // namespace
}  // namespace zephrin::components
