// The input as the user sees it: wrapping on resize, reloads keeping the caret and the view, and
// the painted look of a code editor, a single-line field and the search panel.

#include <gtest/gtest.h>

#include <algorithm>

#include "components/highlighter/language_registry.h"
#include "components/input/blink_cursor.h"
#include "components/input/reload.h"
#include "components/input/search_panel.h"
#include "components/input/test_support/input_fixture.h"

namespace zephrin::components {
namespace {

using InputViewTest = testing::InputFixture;

std::string numbered_lines(size_t n, size_t width = 0) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        std::string line = "line " + std::to_string(i);
        if (width > line.size())
            line += std::string(width - line.size(), 'w');
        s += line + "\n";
    }
    return s;
}

// An input shown in another window follows that window's focus: focusing it there emits Focus
// and starts the caret, and the window it left no longer reaches it.
TEST_F(InputViewTest, AnInputMovedToAnotherWindowFollowsItsFocus) {
    open([](InputState s) { return std::move(s).default_value("moved"); });
    auto menu_before = state().context_menu();
    hidden = true;
    window->window().refresh();
    window->run_until_parked();
    auto second = gui::testing::open_lambda(cx, [this](gui::Window&, auto&) -> gui::AnyElement {
        return gui::div().size_full().flex_col().child(Input(*input));
    });
    second.run_until_parked();
    events.clear();
    cx.update(*input, [&](InputState& s, auto&) { second.window().focus(s.focus_handle()); });
    second.run_until_parked();
    EXPECT_TRUE(
        std::ranges::any_of(events, [](const InputEvent& e) { return e.as<InputEvent::Focus>(); }));
    EXPECT_TRUE(cx.read(state().blink_cursor()).visible());
    EXPECT_NE(state().context_menu().id(), menu_before.id()) << "a fresh menu in the new window";
}

// An auto-growing input in a scrolled view keeps its caret visible there: typing new lines past
// the view's bottom scrolls the view just far enough to show the caret.
TEST_F(InputViewTest, AutoGrowInputKeepsItsCaretVisibleInTheScrollingView) {
    gui::ScrollHandle outer;
    surround = [&](Input shown) -> gui::AnyElement {
        return gui::div()
            .id("outer")
            .size_full()
            .flex_col()
            .overflow_y_scroll()
            .track_scroll(outer)
            .child(gui::div().w_full().h(gui::px(250)).flex_none())
            .child(gui::div().w_full().flex_none().flex_col().child(std::move(shown)))
            .child(gui::div().w_full().h(gui::px(400)).flex_none());
    };
    open([](InputState s) { return std::move(s).auto_grow(1, 20); }, {400, 300});
    focus();
    EXPECT_EQ(outer.offset().y, 0) << "the caret shows already";
    for (int i = 0; i < 6; ++i)
        window->simulate_keystroke("enter");
    ASSERT_EQ(text(), "\n\n\n\n\n\n");
    auto caret = state().last_layout()->cursor_bounds;
    ASSERT_TRUE(caret);
    EXPECT_LT(outer.offset().y, 0);
    EXPECT_NEAR(caret->bottom(), 300, 1) << "the view moved as little as it takes";
}

// A 1 MB text shows at once with its lines unwrapped; the rows for the input's width arrive from
// the background 35 ms later. Resizing re-wraps once, 35 ms after the last resize; in between the
// old rows stay in use.
TEST_F(InputViewTest, ResizingALargeTextRewrapsOnceAfterTheLastResize) {
    std::string big = numbered_lines(13000, 80);
    ASSERT_GT(big.size(), 1000000u);
    open([&](InputState s) { return std::move(s).multi_line().default_value(big); }, {400, 300});
    EXPECT_EQ(state().text_wrapper().total_rows(), 13001u) << "the first frame shapes nothing";
    EXPECT_EQ(state().background_wraps, 0u);
    cx.advance_clock(std::chrono::milliseconds(35));
    window->run_until_parked();
    EXPECT_EQ(state().background_wraps, 1u);
    size_t rows_before = state().text_wrapper().total_rows();
    EXPECT_GT(rows_before, 13001u) << "80 characters do not fit in 400 px";
    for (int w = 0; w < 5; ++w) {
        window->resize({static_cast<float>(500 + 40 * w), 300});
        window->run_until_parked();
        cx.advance_clock(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(state().background_wraps, 1u);
    EXPECT_EQ(state().text_wrapper().total_rows(), rows_before)
        << "old rows until the re-wrap lands";
    cx.advance_clock(std::chrono::milliseconds(15));
    window->run_until_parked();
    EXPECT_EQ(state().background_wraps, 2u);
    EXPECT_LT(state().text_wrapper().total_rows(), rows_before);
}

// Which re-wraps wait for the background: texts from 64 KiB on, when their rows wrap at all. A
// smaller text, a field with soft wrap off and a text over 8 MiB get their rows in the frame.
TEST_F(InputViewTest, OnlyWrappingTextsOf64KiBAndMoreWaitForTheBackground) {
    struct Case {
        const char* name;
        size_t bytes;
        bool soft_wrap;
        bool waits;
    };
    const Case cases[] = {
        {"one byte under 64 KiB", 65535, true, false},
        {"64 KiB", 65536, true, true},
        {"1 MB with soft wrap off", 1000000, false, false},
        {"over 8 MiB", kLargeTextBytes + 1, true, false},
    };
    for (const Case& c : cases) {
        std::string text = numbered_lines(c.bytes / 81 + 1, 80);
        text.resize(c.bytes, 'w');
        input.reset();
        open(
            [&](InputState s) {
                return std::move(s).multi_line().soft_wrap(c.soft_wrap).default_value(text);
            },
            {400, 300});
        EXPECT_EQ(state().pending_wrap.has_value(), c.waits) << c.name;
        bool wrapped_now = state().text_wrapper().wrap_width().has_value();
        EXPECT_EQ(wrapped_now, !c.waits && c.soft_wrap && c.bytes <= kLargeTextBytes) << c.name;
        cx.advance_clock(std::chrono::milliseconds(35));
        window->run_until_parked();
        EXPECT_EQ(state().background_wraps, c.waits ? 1u : 0u) << c.name;
        EXPECT_FALSE(state().pending_wrap) << c.name;
    }
}

// Typing while a re-wrap waits drops it: the edited rows keep the old width until the re-wrap of
// the new text, started by the next frame, lands 35 ms later.
TEST_F(InputViewTest, TypingWhileARewrapWaitsStartsItAgain) {
    std::string big = numbered_lines(13000, 80);
    open([&](InputState s) { return std::move(s).multi_line().default_value(big); }, {400, 300});
    ASSERT_TRUE(state().pending_wrap);
    auto first = state().pending_wrap->cancelled;
    size_t unwrapped = state().text_wrapper().total_rows();
    focus();
    cx.advance_clock(std::chrono::milliseconds(10));
    window->simulate_input("\n");
    window->run_until_parked();
    EXPECT_TRUE(first->load()) << "the older request is cancelled";
    ASSERT_TRUE(state().pending_wrap);
    EXPECT_EQ(state().pending_wrap->text_version, state().version());
    EXPECT_EQ(state().text_wrapper().total_rows(), unwrapped + 1) << "old width, edited rows";
    cx.advance_clock(std::chrono::milliseconds(25));
    window->run_until_parked();
    EXPECT_EQ(state().background_wraps, 0u);
    cx.advance_clock(std::chrono::milliseconds(10));
    window->run_until_parked();
    EXPECT_EQ(state().background_wraps, 1u);
    EXPECT_GT(state().text_wrapper().total_rows(), unwrapped + 1);
}

// Going back to the width the rows already have cancels the re-wrap that was waiting.
TEST_F(InputViewTest, ARewrapForALayoutAlreadyInForceIsCancelled) {
    std::string big = numbered_lines(13000, 80);
    open([&](InputState s) { return std::move(s).multi_line().default_value(big); }, {400, 300});
    cx.advance_clock(std::chrono::milliseconds(35));
    window->run_until_parked();
    ASSERT_EQ(state().background_wraps, 1u);
    size_t rows = state().text_wrapper().total_rows();
    window->resize({600, 300});
    window->run_until_parked();
    ASSERT_TRUE(state().pending_wrap);
    auto flag = state().pending_wrap->cancelled;
    window->resize({400, 300});
    window->run_until_parked();
    EXPECT_FALSE(state().pending_wrap);
    EXPECT_TRUE(flag->load());
    cx.advance_clock(std::chrono::milliseconds(100));
    window->run_until_parked();
    EXPECT_EQ(state().background_wraps, 1u);
    EXPECT_EQ(state().text_wrapper().total_rows(), rows);
}

// Collapsed ranges and spacer rows set while a re-wrap waited are kept when its rows arrive.
TEST_F(InputViewTest, ARewrapKeepsCollapsedRangesAndSpacerRowsSetMeanwhile) {
    std::string big = numbered_lines(13000, 80);
    open([&](InputState s) { return std::move(s).multi_line().default_value(big); }, {400, 300});
    ASSERT_TRUE(state().pending_wrap);
    update([](InputState& s, auto& c) {
        s.set_collapsed_ranges({{100, 200}}, c);
        s.set_spacer_rows({{50, 2}}, c);
    });
    cx.advance_clock(std::chrono::milliseconds(35));
    window->run_until_parked();
    ASSERT_EQ(state().background_wraps, 1u);
    const TextWrapper& w = state().text_wrapper();
    EXPECT_EQ(w.collapsed_ranges(), (std::vector<LineRange>{{100, 200}}));
    EXPECT_EQ(w.spacer_rows(), (std::vector<std::pair<size_t, size_t>>{{50, 2}}));
    EXPECT_EQ(w.line_row_count(150), 0u);
    EXPECT_EQ(w.line_first_row(50), 2 + w.line_first_row(49) + w.line_row_count(49));
    size_t sum = 2;
    for (size_t l = 0; l < w.line_count(); ++l)
        sum += w.line_row_count(l);
    EXPECT_EQ(w.total_rows(), sum);
}

// A reload drops a re-wrap still in flight: it was measured on the text before.
TEST_F(InputViewTest, AReloadCancelsAPendingRewrap) {
    std::string big = numbered_lines(13000, 80);
    open([&](InputState s) { return std::move(s).multi_line().default_value(big); }, {400, 300});
    cx.advance_clock(std::chrono::milliseconds(35));
    window->run_until_parked();
    window->resize({600, 300});
    window->run_until_parked();
    ASSERT_TRUE(state().pending_wrap);
    auto flag = state().pending_wrap->cancelled;
    update([&](InputState& s, auto& c) {
        s.reload_text(Rope("first\n" + big), c);
        EXPECT_FALSE(s.pending_wrap);
    });
    EXPECT_TRUE(flag->load());
}

// Reloading the same contents applies an empty list: nothing changes and nothing is emitted.
TEST_F(InputViewTest, ReloadingTheSameContentsEmitsNothing) {
    open([](InputState s) { return std::move(s).multi_line().default_value("same\ntext\n"); });
    update([](InputState& s, auto& c) { s.move_to(3, ScrollDirection::Any, c); });
    events.clear();
    uint64_t version = state().version();
    bool applied = false;
    update([&](InputState& s, auto& c) {
        applied = s.apply_edits(reload_diff_edits(s.text(), Rope("same\ntext\n"), false), c);
    });
    EXPECT_TRUE(applied);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(state().version(), version);
    EXPECT_EQ(state().selected_range(), (ByteRange{3, 3}));
}

// Reloading maps the caret through the edits: a caret inside a replaced line goes to the nearer
// end of the replacement; a caret at the very end stays before appended text.
TEST_F(InputViewTest, ReloadMapsTheCaret) {
    struct Case {
        std::string before, after;
        size_t caret, expected;
    };
    const Case cases[] = {
        {"abc\n", "abc\nmore\n", 4, 4},
        {"keep\nXXXXXXXX\nkeep\n", "keep\nY\nkeep\n", 11, 6},
        {"keep\nXXXXXXXX\nkeep\n", "keep\nY\nkeep\n", 7, 5},
        {"a\nb\n", "new\na\nb\n", 2, 6},
    };
    for (const auto& c : cases) {
        input.reset();
        open([&](InputState s) { return std::move(s).multi_line().default_value(c.before); });
        update([&](InputState& s, auto& cx_) { s.move_to(c.caret, ScrollDirection::Any, cx_); });
        events.clear();
        update([&](InputState& s, auto& cx_) { s.reload_text(Rope(c.after), cx_); });
        EXPECT_EQ(text(), c.after);
        EXPECT_EQ(state().selected_range(), (ByteRange{c.expected, c.expected}))
            << c.before << " -> " << c.after;
        EXPECT_TRUE(state().history().undos().empty());
        ASSERT_GE(events.size(), 2u);
        EXPECT_TRUE(events[events.size() - 2].as<InputEvent::SelectionChange>())
            << "selection before change";
        EXPECT_TRUE(events.back().as<InputEvent::Change>());
    }
}

// Lines inserted above the view keep the first visible line at the top.
TEST_F(InputViewTest, ReloadKeepsTheFirstVisibleLine) {
    std::string text = numbered_lines(200);
    open([&](InputState s) { return std::move(s).multi_line().default_value(text); }, {400, 300});
    float lh = state().last_layout()->line_height;
    update([&](InputState& s, auto&) {
        s.scroll_handle().set_offset({0, -100 * lh});
        s.autoscroll_selection = s.selected_range();
    });
    update([&](InputState& s, auto& c) { s.reload_text(Rope("new 1\nnew 2\nnew 3\n" + text), c); });
    EXPECT_FLOAT_EQ(state().scroll_handle().offset().y, -103 * lh);
    ASSERT_FALSE(state().last_layout()->lines.empty());
    size_t top_line = state().last_layout()->lines.front().line;
    EXPECT_EQ(state().text().substr(state().text().line_start(top_line),
                                    state().text().line_end(top_line)),
              "line 100");
}

// A stale edit list is refused and leaves the input alone.
TEST_F(InputViewTest, StaleEditListsAreRefused) {
    open([](InputState s) { return std::move(s).multi_line().default_value("one\n"); });
    EditList list = reload_diff_edits(state().text(), Rope("two\n"), false);
    update([](InputState& s, auto& c) { s.replace_bytes({0, 0}, "x", c); });
    bool applied = true;
    update([&](InputState& s, auto& c) { applied = s.apply_edits(list, c); });
    EXPECT_FALSE(applied);
    EXPECT_EQ(text(), "xone\n");
}

// Pixels: a highlighted Rust sample with its line numbers and a selection.
TEST_F(InputViewTest, PixelsRustSampleWithGutterAndSelection) {
    register_highlight_languages();
    const char* sample =
        "fn main() {\n"
        "    let items = vec![1, 2, 3];\n"
        "    // Sum the items.\n"
        "    let total: i32 = items.iter().sum();\n"
        "    println!(\"total = {}\", total);\n"
        "}\n";
    appearance = true;
    open([&](InputState s) { return std::move(s).code_editor("rust").default_value(sample); },
         {420, 160});
    cx.advance_clock(std::chrono::milliseconds(40));
    focus();
    update([](InputState& s, auto& c) {
        s.move_to(16, ScrollDirection::Any, c);
        s.select_to(36, c);
    });
    EXPECT_EQ(testing::compare_with_reference(*window, "input_rust_sample"), "");
}

// An owner's text style reaches the typed glyphs: they are shaped at its size and drawn in its
// colour, and the row takes its line height, not the input's own small grey text.
TEST_F(InputViewTest, TheOwnersTextStyleShapesAndColoursTheTypedText) {
    const gui::Hsla ink = gui::rgb(0x3B9EFF);
    customize = [ink](Input in) {
        gui::TextStyleRefinement typed;
        typed.font_size = gui::abs_px(30);
        typed.line_height = gui::px(36);
        typed.color = ink;
        return std::move(in).text_style(typed).style([typed](gui::Style& st) {
            st.text = typed;
            st.layout.size.height = gui::length(gui::px(36));
        });
    };
    open([](InputState s) { return std::move(s).default_value("Hi"); });
    window->draw();
    std::vector<gui::GlyphRun> runs;
    for (const auto& p : window->scene().primitives())
        if (const auto* run = std::get_if<gui::GlyphRun>(&p.kind))
            runs.push_back(*run);
    ASSERT_FALSE(runs.empty());
    for (const auto& run : runs) {
        EXPECT_FLOAT_EQ(run.font_size, 30);
        EXPECT_EQ(run.color, ink);
    }
    ASSERT_TRUE(state().last_layout());
    EXPECT_FLOAT_EQ(state().last_layout()->line_height, 36);
}

// A size and line set on the input's own box (its style refinement) reach the typed text: the
// rows are shaped and spaced in them, and an auto-growing input grows by that line.
TEST_F(InputViewTest, TheOwnersBoxStyleSizesTheTextAndItsRows) {
    struct Case {
        const char* why;
        bool auto_grow;
    };
    for (const Case c : {Case{"a multi-line input", false}, Case{"an auto-growing input", true}}) {
        SCOPED_TRACE(c.why);
        input.reset();
        customize = [](Input in) {
            return std::move(in).style([](gui::Style& st) {
                st.text.font_size = gui::abs_rems(1.5f);
                st.text.line_height = gui::rems(2.25f);
            });
        };
        // An auto-growing input in a box as high as its content, so it takes its rows' height.
        surround = nullptr;
        if (c.auto_grow) {
            surround = [](Input in) -> gui::AnyElement {
                return gui::div().size_full().flex_col().child(
                    gui::div().flex_none().w_full().flex_col().child(std::move(in)));
            };
        }
        open([&](InputState s) {
            s = c.auto_grow ? std::move(s).auto_grow(1, 5) : std::move(s).multi_line();
            return std::move(s).default_value("one\ntwo\nthree");
        });
        window->draw();
        const float rem = window->window().rem_size();
        std::vector<float> sizes;
        for (const auto& p : window->scene().primitives())
            if (const auto* run = std::get_if<gui::GlyphRun>(&p.kind))
                sizes.push_back(run->font_size);
        ASSERT_FALSE(sizes.empty());
        for (float size : sizes)
            EXPECT_FLOAT_EQ(size, 1.5f * rem);
        const auto& painted = state().last_layout();
        ASSERT_TRUE(painted);
        ASSERT_EQ(painted->lines.size(), 3u);
        EXPECT_FLOAT_EQ(painted->line_height, 2.25f * rem);
        EXPECT_FLOAT_EQ(painted->lines[2].top - painted->lines[0].top, 2 * 2.25f * rem);
        ASSERT_FALSE(painted->lines[0].rows.empty());
        EXPECT_FLOAT_EQ(painted->lines[0].rows[0].layout->font_size, 1.5f * rem);
        if (c.auto_grow) {
            EXPECT_FLOAT_EQ(state().last_bounds.size.height, 3 * 2.25f * rem)
                << "three rows of the owner's line";
        }
    }
}

// Pixels: a single-line field with its placeholder and the caret.
TEST_F(InputViewTest, PixelsSingleLineWithPlaceholderAndCaret) {
    appearance = true;
    open([](InputState s) { return std::move(s).placeholder("Search..."); }, {240, 40});
    focus();
    EXPECT_TRUE(cx.read(state().blink_cursor()).visible());
    EXPECT_EQ(testing::compare_with_reference(*window, "input_placeholder_caret"), "");
}

// Pixels: the search panel with its counter.
TEST_F(InputViewTest, PixelsSearchPanelWithCounter) {
    appearance = true;
    open(
        [](InputState s) {
            return std::move(s).code_editor("text").default_value(
                "alpha beta\nalpha gamma\nbeta alpha\n");
        },
        {460, 160});
    focus();
    window->simulate_keystroke("ctrl-f");
    window->simulate_input("alpha");
    cx.advance_clock(std::chrono::milliseconds(30));
    window->simulate_keystroke("enter");
    window->run_until_parked();
    EXPECT_EQ(cx.read(*state().search_panel).counter_text(), "2 / 3");
    EXPECT_EQ(testing::compare_with_reference(*window, "input_search_panel"), "");
}

// An input moved to another window hears that window's blur as well: it emits Blur.
TEST_F(InputViewTest, AnInputMovedToAnotherWindowHearsItsBlur) {
    open([](InputState s) { return std::move(s).default_value("moved"); });
    hidden = true;
    window->window().refresh();
    window->run_until_parked();
    auto second = gui::testing::open_lambda(cx, [this](gui::Window&, auto&) -> gui::AnyElement {
        return gui::div().size_full().flex_col().child(Input(*input));
    });
    second.run_until_parked();
    cx.update(*input, [&](InputState& s, auto&) { second.window().focus(s.focus_handle()); });
    second.run_until_parked();
    events.clear();
    second.window().blur();
    second.run_until_parked();
    EXPECT_TRUE(
        std::ranges::any_of(events, [](const InputEvent& e) { return e.as<InputEvent::Blur>(); }));
}

// A reload that puts a combining mark where the anchor was moves the anchor to the start of the
// character it now belongs to.
TEST_F(InputViewTest, AReloadKeepsTheSelectionOnCharacterStarts) {
    open([](InputState s) { return std::move(s).multi_line().default_value("abXYc"); });
    update([](InputState& s, auto& c) {
        s.move_to(3, ScrollDirection::Any, c);
        s.select_to(5, c);
    });
    update([](InputState& s, auto& c) {
        s.reload_text(Rope("ab\xCC\x81"
                           "c"),
                      c);
    });
    EXPECT_EQ(text(),
              "ab\xCC\x81"
              "c");
    EXPECT_EQ(state().selected_range(), (ByteRange{1, 5}));
    EXPECT_FALSE(state().selection_reversed());
}

}  // namespace
}  // namespace zephrin::components
