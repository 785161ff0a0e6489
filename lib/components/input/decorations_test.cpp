#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "components/input/input_colors.h"
#include "components/input/test_support/input_fixture.h"
#include "gui/test/drawn_rows.h"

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
    // The filled outlines of `color`, each as its number of closed contours.
    std::vector<size_t> paths_of(gui::Hsla color) {
        std::vector<size_t> out;
        for (const auto& p : window->scene().primitives())
            if (const auto* path = std::get_if<gui::PathPrimitive>(&p.kind))
                if (path->paint ==
                    std::variant<gui::PathFill, gui::PathStroke>(gui::PathFill{color}))
                    out.push_back(static_cast<size_t>(std::ranges::count_if(
                        path->path.commands(),
                        [](const auto& c) { return c.verb == gui::PathVerb::Close; })));
        return out;
    }
    template <typename T>
    size_t count_of() {
        return static_cast<size_t>(
            std::ranges::count_if(window->scene().primitives(),
                                  [](const auto& p) { return std::holds_alternative<T>(p.kind); }));
    }
};

// While the window is active a focused editor shows its selection (in its own colour), the
// search matches (the current one lighter) and its caret, also beside the selection. Another
// window taking over hides all three and keeps the text; coming back shows them again.
TEST_F(DecorationsTest, AnInactiveWindowShowsNoSelectionMatchesOrCaret) {
    open([](InputState s) {
        return std::move(s).code_editor("text").default_value("one two one\nfour");
    });
    focus();
    window->simulate_keystroke("ctrl-f");
    window->simulate_input("one");
    cx.advance_clock(std::chrono::milliseconds(30));
    gui::Hsla own = gui::hsla(0, 0.8f, 0.4f, 1);
    focus();
    update([&](InputState& s, auto& c) {
        s.set_selection_color(own);
        s.move_to(4, ScrollDirection::Any, c);
        s.select_to(13, c);
    });
    InputColors colors = input_colors(cx.app());
    gui::Hsla current = colors.selection;
    current.l *= 1.6f;
    auto caret_count = [&] {
        return std::ranges::count_if(quads_of(colors.caret),
                                     [](const auto& b) { return b.size.width == 1.5f; });
    };
    size_t glyphs = count_of<gui::GlyphRun>();
    struct Case {
        bool active;
        std::vector<size_t> selection, match, current_match;
        long carets;
    } cases[] = {
        {true, {1}, {1}, {1}, 1},
        {false, {}, {}, {}, 0},
        {true, {1}, {1}, {1}, 1},
    };
    for (const Case& c : cases) {
        window->native().set_active(c.active);
        window->run_until_parked();
        EXPECT_EQ(paths_of(own), c.selection) << c.active << ": one outline over both rows";
        EXPECT_EQ(paths_of(colors.selection), c.match) << c.active;
        EXPECT_EQ(paths_of(current), c.current_match) << c.active;
        EXPECT_EQ(caret_count(), c.carets) << c.active;
        EXPECT_EQ(count_of<gui::GlyphRun>(), glyphs) << c.active;
    }
}

// A search match wholly inside collapsed lines draws nothing; the others keep their outlines, the
// current one lighter.
TEST_F(DecorationsTest, MatchesInsideCollapsedLinesDrawNothing) {
    open([](InputState s) {
        return std::move(s).code_editor("text").default_value("a x\nb x\nc x\nd x\ne x");
    });
    focus();
    window->simulate_keystroke("ctrl-f");
    window->simulate_input("x");
    cx.advance_clock(std::chrono::milliseconds(30));
    update([](InputState& s, auto& c) { s.set_collapsed_ranges({{1, 4}}, c); });
    InputColors colors = input_colors(cx.app());
    gui::Hsla current = colors.selection;
    current.l *= 1.6f;
    EXPECT_EQ(paths_of(current), std::vector<size_t>{1});
    EXPECT_EQ(paths_of(colors.selection), std::vector<size_t>{1}) << "only the last line's match";
}

// In a code editor the row of a collapsed range has no line number; the lines around it keep
// theirs.
TEST_F(DecorationsTest, CollapsedRowHasNoLineNumber) {
    open([](InputState s) {
        return std::move(s).code_editor("text").default_value("0\n1\n2\n3\n4\n5\n6");
    });
    update([](InputState& s, auto& c) { s.set_collapsed_ranges({{2, 5}}, c); });
    float gutter_right = state().last_bounds.origin.x + state().last_layout()->gutter_width - 10;
    size_t numbers = 0;
    for (const auto& p : window->scene().primitives())
        if (const auto* g = std::get_if<gui::GlyphRun>(&p.kind); g && !g->glyphs.empty())
            numbers += g->glyphs.front().position.x < gutter_right;
    EXPECT_EQ(numbers, 4u) << "lines 1, 2, 6 and 7";
}

// An empty multi-line input shows each line of its placeholder on a row of its own.
TEST_F(DecorationsTest, PlaceholderLinesTakeARowEach) {
    open([](InputState s) { return std::move(s).multi_line().placeholder("first\nsecond"); });
    gui::Hsla muted = input_colors(cx.app()).muted_foreground;
    std::set<float> baselines;
    for (const auto& p : window->scene().primitives())
        if (const auto* g = std::get_if<gui::GlyphRun>(&p.kind); g && g->color == muted)
            for (const auto& glyph : g->glyphs)
                baselines.insert(glyph.position.y);
    EXPECT_EQ(baselines.size(), 2u);
}

// Atomic ranges are boxed; two that touch are kept 0.1 line heights apart.
TEST_F(DecorationsTest, TouchingAtomicRangesAreSeparated) {
    open([](InputState s) { return std::move(s).default_value("@alpha@beta rest"); });
    update([](InputState& s, auto& c) { s.set_atomic_ranges({{0, 6}, {6, 11}}, c); });
    auto boxes = quads_of(input_colors(cx.app()).atomic_background);
    ASSERT_EQ(boxes.size(), 2u);
    float lh = state().last_layout()->line_height;
    EXPECT_NEAR(boxes[1].origin.x - (boxes[0].origin.x + boxes[0].size.width), 0.1f * lh, 0.01f);
    // Each box is a raised chip: a shadow below it and rounded corners.
    EXPECT_EQ(count_of<gui::Shadow>(), 2u);
    for (const auto& p : window->scene().primitives()) {
        if (const auto* q = std::get_if<gui::Quad>(&p.kind); q && q->bounds == boxes[0]) {
            EXPECT_NEAR(q->corner_radii.top_left, 0.3f * lh, 0.01f);
        }
    }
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

// The label of a collapsed range stays at the text's left edge while the text scrolls sideways.
TEST_F(DecorationsTest, CollapsedLabelStaysPutWhenTheTextScrollsSideways) {
    open([](InputState s) {
        return std::move(s).multi_line().soft_wrap(false).default_value(std::string(300, 'w') +
                                                                        "\n1\n2\n3\n4");
    });
    update([](InputState& s, auto& c) { s.set_collapsed_ranges({{1, 4}}, c); });
    InputColors colors = input_colors(cx.app());
    auto first_x = [&](gui::Hsla color) {
        for (const auto& p : window->scene().primitives())
            if (const auto* g = std::get_if<gui::GlyphRun>(&p.kind);
                g && g->color == color && !g->glyphs.empty())
                return g->glyphs.front().position.x;
        return -1.f;
    };
    float label = first_x(colors.muted_foreground), text = first_x(colors.foreground);
    ASSERT_GE(label, 0.f);
    update([](InputState& s, auto& c) {
        s.scroll_handle().set_offset({-60, 0});
        c.notify();
    });
    EXPECT_FLOAT_EQ(first_x(colors.foreground), text - 60) << "the text moved";
    EXPECT_FLOAT_EQ(first_x(colors.muted_foreground), label) << "the label did not";
}

// An owner's highlight range sets any field of the text's style: colour, weight, background,
// underline, strike-through, and a fade that thins the colour. Its background lies under the
// selection; a range cutting into a character is ignored.
TEST_F(DecorationsTest, HighlightRangesStyleTheirText) {
    open([](InputState s) { return std::move(s).default_value("plain bold faded \xC3\xA9nd"); });
    gui::Hsla red = gui::hsla(0, 0.8f, 0.5f, 1), blue = gui::hsla(0.6f, 0.8f, 0.5f, 1);
    gui::Hsla back = gui::hsla(0.3f, 0.5f, 0.2f, 1), odd = gui::hsla(0.8f, 0.5f, 0.5f, 1);
    HighlightStyle bold{.color = red,
                        .font_weight = gui::FontWeight::Bold,
                        .background_color = back,
                        .underline = gui::UnderlineStyle{2, std::nullopt, false},
                        .strikethrough = gui::StrikethroughStyle{1, std::nullopt}};
    HighlightStyle faded{.color = blue, .fade_out = 0.75f};
    update([&](InputState& s, auto& c) {
        s.highlight_ranges = {
            {{6, 10}, bold}, {{11, 16}, faded}, {{18, 20}, HighlightStyle{.color = odd}}};
        s.move_to(0, ScrollDirection::Any, c);
        s.select_to(8, c);
    });
    gui::Hsla thinned = blue;
    thinned.a = 0.25f;
    const auto& prims = window->scene().primitives();
    std::optional<size_t> background, selection;
    std::optional<gui::FontId> plain_font, bold_font;
    size_t underlines = 0, strikes = 0, thin = 0, odd_runs = 0;
    for (size_t i = 0; i < prims.size(); ++i) {
        const auto& k = prims[i].kind;
        if (const auto* q = std::get_if<gui::Quad>(&k); q && q->background == gui::Background(back))
            background = i;
        if (std::holds_alternative<gui::PathPrimitive>(k))
            selection = i;
        if (const auto* u = std::get_if<gui::Underline>(&k);
            u && u->color == red && u->thickness == 2)
            ++underlines;
        if (const auto* st = std::get_if<gui::Strikethrough>(&k); st && st->color == red)
            ++strikes;
        if (const auto* g = std::get_if<gui::GlyphRun>(&k)) {
            if (g->color == red)
                bold_font = g->font;
            else if (g->color == input_colors(cx.app()).foreground)
                plain_font = g->font;
            thin += g->color == thinned;
            odd_runs += g->color == odd;
        }
    }
    ASSERT_TRUE(background && selection);
    EXPECT_LT(*background, *selection) << "the run background is painted before the selection";
    EXPECT_EQ(underlines, 1u);
    EXPECT_EQ(strikes, 1u);
    ASSERT_TRUE(bold_font && plain_font);
    EXPECT_NE(*bold_font, *plain_font) << "bold text takes the bold face";
    EXPECT_EQ(thin, 1u) << "a fade of 0.75 leaves a quarter of the alpha";
    EXPECT_EQ(odd_runs, 0u) << "a range ending inside a character is ignored";
}

// Every row in view shows its own highlight, wherever the text is scrolled and in whatever order
// the owner gave the ranges.
TEST_F(DecorationsTest, EveryRowInViewShowsItsHighlightWhereverTheTextIsScrolled) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + "\n";
    open([&](InputState s) { return std::move(s).multi_line().default_value(text); });
    const gui::Hsla mark = gui::hsla(0, 0.8f, 0.5f, 1);
    update([&](InputState& s, auto& c) {
        for (size_t l = 300; l-- > 0;)
            s.highlight_ranges.push_back(
                {{s.text().line_start(l), s.text().line_end(l)}, HighlightStyle{.color = mark}});
        c.notify();
    });
    const gui::Hsla plain = input_colors(cx.app()).foreground;
    for (size_t line : {0u, 151u, 299u}) {
        update([&](InputState& s, auto& c) {
            s.move_to(s.text().line_start(line), ScrollDirection::Any, c);
        });
        window->run_until_parked();
        size_t marked = 0, unmarked = 0;
        for (const auto& p : window->scene().primitives())
            if (const auto* g = std::get_if<gui::GlyphRun>(&p.kind)) {
                marked += g->color == mark;
                unmarked += g->color == plain;
            }
        EXPECT_GT(marked, 5u) << line;
        EXPECT_EQ(unmarked, 0u) << "a row in view lost its highlight, around line " << line;
    }
}

// Line backgrounds and collapsed ranges paint full-width rows.
TEST_F(DecorationsTest, LineBackgroundsAndCollapsedRows) {
    open([](InputState s) {
        return std::move(s).multi_line().default_value("0\n1\n2\n3\n4\n5\n6\n");
    });
    gui::Hsla green = gui::hsla(0.33f, 0.5f, 0.3f, 1);
    update([&](InputState& s, auto& c) {
        s.line_backgrounds = {{{0, 2}, green}};
        s.set_collapsed_ranges({{3, 6}}, c);
        c.notify();
    });
    EXPECT_EQ(quads_of(green).size(), 2u);
    auto collapsed = quads_of(input_colors(cx.app()).subtle_overlay);
    ASSERT_EQ(collapsed.size(), 1u);
    // The collapsed row offers itself to be clicked open.
    window->simulate_mouse_move(collapsed[0].center());
    EXPECT_EQ(window->native().cursor(), gui::CursorStyle::PointingHand);
    EXPECT_EQ(state().text_wrapper().total_rows(), 6u);
    bool expanded = false;
    update([&](InputState& s, auto& c) {
        expanded = s.expand_collapsed_at(s.text().line_start(4), c);
    });
    EXPECT_TRUE(expanded);
    EXPECT_EQ(state().text_wrapper().total_rows(), 8u);
}

// A document's bidirectional controls are drawn, not obeyed ("Trojan Source"): each is boxed
// where it stands and the code after it keeps its place, while the text, the caret's steps and
// the bytes a selection covers stay the text's own.
TEST_F(DecorationsTest, BidiControlsAreDrawnBoxedAndTheTextKeepsItsOffsets) {
    const std::string line =
        "if (accessLevel != \"user\u202E \u2066// Check if admin\u2069 \u2066\") {";
    const std::string text = line + "\n{";
    open([&](InputState s) { return std::move(s).code_editor("javascript").default_value(text); },
         {900, 200});
    const gui::DrawnRows drawn = gui::drawn_rows(window->scene());
    const auto& rows = drawn.rows;
    EXPECT_EQ(drawn.outlined_boxes, 4u);
    ASSERT_GE(rows.size(), 2u);
    const auto& first = rows.begin()->second;
    const auto& second = std::next(rows.begin())->second;
    // The second row is its number and the brace.
    EXPECT_EQ(gui::rightmost_glyph(first), gui::rightmost_glyph(second))
        << "the line still ends in its brace";

    EXPECT_EQ(state().text_string(), text);
    const size_t control = line.find("\u202E");
    focus();
    update([&](InputState& s, auto& c) { s.move_to(control, ScrollDirection::Any, c); });
    window->simulate_keystroke("right");
    EXPECT_EQ(state().head(), control + 3) << "the caret steps over the control at once";
    window->simulate_keystroke("shift-left");
    window->simulate_keystroke("shift-left");
    EXPECT_EQ(state().selected_range().start, control - 1);
    EXPECT_EQ(state().selected_range().end, control + 3) << "the selection holds r and the control";
}

}  // namespace
}  // namespace zephrin::components
