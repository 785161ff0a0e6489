/*
 * Checks how overlapping highlights flatten into ordered pieces with merged styles, and how reveal
 * and shimmer effects alter the glyph runs a frame paints. The highlight tests call
 * combine_highlights directly and need no window. The effect tests open one, pull the GlyphRuns
 * out of its scene, then advance the clock by hand and run on_frame before reading again, so each
 * reading belongs to a known elapsed time.
 */
#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"
#include "gui/element/text.h"

namespace gui {
namespace {

using std::chrono::milliseconds;

TextStyleRefinement colored(Hsla c) {
    TextStyleRefinement s;
    s.color = c;
    return s;
}

// Drops the styles, so a test of the edges can compare plain pairs.
std::vector<std::pair<size_t, size_t>> ranges(const std::vector<Highlight>& hs) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const auto& h : hs)
        out.emplace_back(h.start, h.end);
    return out;
}

// Pieces split at every edge, ascending, covering only what some highlight covers.
TEST(CombineHighlights, SplitsOverlapsIntoAscendingPieces) {
    // The second row is the first with its input order swapped and expects the same pieces. In the
    // fourth, {6, 6} is empty and {7, 3} runs backwards; neither adds an edge, so 4 to 10 stays
    // one piece.
    struct Case {
        std::vector<std::pair<size_t, size_t>> in, out;
    } cases[] = {
        {{{0, 5}, {3, 8}}, {{0, 3}, {3, 5}, {5, 8}}},
        {{{3, 8}, {0, 5}}, {{0, 3}, {3, 5}, {5, 8}}},
        {{{0, 2}, {4, 6}}, {{0, 2}, {4, 6}}},
        {{{0, 10}, {2, 4}, {6, 6}, {7, 3}}, {{0, 2}, {2, 4}, {4, 10}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<Highlight> in;
        for (auto [a, b] : c.in)
            in.push_back({a, b, colored(black())});
        EXPECT_EQ(ranges(combine_highlights(in)), c.out);
    }
}

// Syntax colour, then a search match, then the selection: the selection's background wins over
// the match's, the match's colour blends over the syntax colour.
TEST(CombineHighlights, LaterHighlightsLayOverEarlierOnes) {
    Hsla syntax = rgb(0x0000ff), match_tint = rgba(0xff000080);
    TextStyleRefinement match = colored(match_tint);
    match.background_color = rgb(0xffff00);
    match.font_weight = FontWeight::Bold;
    TextStyleRefinement selection;
    selection.background_color = rgb(0x3060c0);
    std::vector<Highlight> in{{0, 10, colored(syntax)}, {2, 8, match}, {4, 6, selection}};
    auto out = combine_highlights(in);
    // Stops the test on a mismatch, because the checks below index into the five pieces.
    ASSERT_EQ(ranges(out),
              (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}));
    EXPECT_EQ(out[0].style.color, syntax);
    EXPECT_EQ(out[0].style.background_color, std::nullopt);
    EXPECT_EQ(out[1].style.color, syntax.blend(match_tint));
    EXPECT_EQ(out[1].style.background_color, rgb(0xffff00));
    EXPECT_EQ(out[2].style.background_color, rgb(0x3060c0));
    // The selection sets neither weight nor colour, so both still come from the layers beneath it.
    EXPECT_EQ(out[2].style.font_weight, FontWeight::Bold);
    EXPECT_EQ(out[2].style.color, syntax.blend(match_tint));
    EXPECT_EQ(out[4].style.color, syntax);
}

// Copies the runs in scene order, so callers may keep them after the scene is gone.
std::vector<GlyphRun> glyph_runs(const Scene& scene) {
    std::vector<GlyphRun> out;
    for (const auto& p : scene.primitives())
        if (const auto* g = std::get_if<GlyphRun>(&p.kind))
            out.push_back(*g);
    return out;
}

using TextEffectsTest = testing::WindowFixture;

// A streamed word fades and sharpens in over its reveal; the words before it stay as they are,
// and frames are asked for only while the reveal runs.
TEST_F(TextEffectsTest, RevealFadesAndUnblursOverItsDuration) {
    TimePoint start = cx.app().now();
    auto w = testing::open_lambda(cx, [&](Window&, Context<testing::LambdaView>&) -> AnyElement {
        return div().child(
            text("hello world").effects({{6, 11, 1, 4, TextReveal{start, milliseconds(100)}}}));
    });
    // Expects exactly two runs: the front one is the untouched text before byte 6, the back one
    // the revealed word.
    auto word = [&] {
        auto runs = glyph_runs(w.scene());
        EXPECT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs.front().color.a, 1);
        EXPECT_EQ(runs.front().blur_radius, 0);
        return runs.back();
    };
    EXPECT_EQ(word().color.a, 0);
    EXPECT_EQ(word().blur_radius, 4);
    EXPECT_TRUE(w.window().animation_frame_requested());

    // Halfway through the 100 ms: opacity 0.5, and blur 4 * (1 - 0.5) = 2.
    cx.advance_clock(milliseconds(50));
    w.native().on_frame();
    EXPECT_NEAR(word().color.a, 0.5, 1e-4);
    EXPECT_NEAR(word().blur_radius, 2, 1e-4);

    // 110 ms in all, past the end of the reveal. word() cannot be used here, as it expects two
    // runs.
    cx.advance_clock(milliseconds(60));
    w.native().on_frame();
    ASSERT_EQ(glyph_runs(w.scene()).size(), 1u) << "a finished reveal draws like the rest";
    EXPECT_FALSE(w.window().animation_frame_requested());
}

// The shimmer band enters fully left of the line and leaves fully right of it once per period.
TEST_F(TextEffectsTest, ShimmerSweepsAcrossTheLine) {
    TimePoint start = cx.app().now();
    float line_width = 0;
    auto w = testing::open_lambda(cx, [&](Window&, Context<testing::LambdaView>&) -> AnyElement {
        return div().pl(px(10)).child(
            text("working").shimmer({start, milliseconds(1000), 20, rgba(0xffffffb3)}));
    });
    auto band = [&] {
        auto runs = glyph_runs(w.scene());
        EXPECT_FALSE(runs.empty());
        // Measured to the left edge of the last glyph, less the 10 of padding, so it falls short
        // of the full width by that glyph's advance.
        line_width = runs.back().glyphs.back().position.x - 10;
        return runs.front().shimmer.value_or(GlyphShimmer{-1000, 0, {}});
    };
    EXPECT_FLOAT_EQ(band().band_start, 10 - 20);
    EXPECT_FLOAT_EQ(band().band_width, 20);
    // One and a half periods, so this also shows that the sweep repeats. For a line of width W the
    // band runs from -10 to 10 + W and is at W / 2 midway; the bounds below leave slack for the
    // short line_width.
    cx.advance_clock(milliseconds(1500));
    w.native().on_frame();
    // Calling band() also refreshes line_width, so it has to come before the comparisons.
    float halfway = band().band_start;
    EXPECT_GT(halfway, 10 + line_width / 2 - 20);
    EXPECT_LT(halfway, 10 + line_width / 2 + 10);
    EXPECT_TRUE(w.window().animation_frame_requested());
}

}  // namespace
}  // namespace gui
