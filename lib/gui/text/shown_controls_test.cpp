#include "gui/text/shown_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gui/platform/qt/test_support/test_fonts.h"
#include "gui/text/harfbuzz_text_system.h"
#include "gui/text/line_wrapper.h"
#include "gui/text/text_system.h"

namespace gui::shown_controls_test {
namespace {

struct Shaper {
    std::shared_ptr<HarfBuzzTextSystem> platform = std::make_shared<HarfBuzzTextSystem>();
    TextSystem text{platform};
    zephrin::Result<void> added = text.add_fonts(testing::builtin_font_files());
};

Shaper& shaper() {
    static Shaper* s = new Shaper();
    return *s;
}

std::shared_ptr<const LineLayout> shaped(std::string_view text, bool show,
                                         std::string family = "Geist Mono") {
    TextRun run;
    run.len = text.size();
    run.font = font(std::move(family));
    run.show_controls = show;
    return shaper().text.shape_line(text, 13, std::span(&run, 1));
}

// The byte each glyph shows, left to right.
std::vector<size_t> visual_order(const LineLayout& line) {
    std::vector<size_t> out;
    for (const ShapedGlyph& g : line.glyphs_in_order())
        out.push_back(g.index);
    return out;
}

std::set<size_t> caret_stops(const LineLayout& line) {
    std::set<size_t> stops;
    for (float x = -2; x < line.width + 2; x += 0.25f)
        stops.insert(line.closest_index_for_x(x));
    return stops;
}

bool starts_character(std::string_view text, size_t i) {
    return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

// The code of the published attack: shown with its controls obeyed, the comment reads as code
// after the string. Shown with them drawn, every glyph stands in the text's own order.
TEST(ShownControls, TrojanSourceReadsInTheOrderItRuns) {
    const std::string line =
        "if (accessLevel != \"user\u202E \u2066// Check if admin\u2069 \u2066\") {";
    const std::vector<size_t> obeyed = visual_order(*shaped(line, false));
    EXPECT_FALSE(std::is_sorted(obeyed.begin(), obeyed.end())) << "the fault shows unshown";
    const std::vector<size_t> shown = visual_order(*shaped(line, true));
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

// Each control is one cluster over its own bytes, drawn as its three-letter name; every other
// byte keeps its place, so carets stop only between the text's characters, before and after
// each control, whatever its length in bytes.
TEST(ShownControls, AControlIsOneClusterOverItsOwnBytes) {
    for (const std::string text : {"ab\u202Ecd", "x\u061Cy\u2067z", "\u200F"}) {
        const auto line = shaped(text, true);
        EXPECT_EQ(line->len, text.size());
        std::vector<ShownControl> controls;
        TextRun run;
        run.len = text.size();
        controls = shown_controls(text, std::span(&run, 1));
        ASSERT_FALSE(controls.empty()) << text;
        for (const ShownControl& c : controls) {
            const auto shows = [&](const ShapedGlyph& g) { return g.index == c.start; };
            size_t letters = 0;
            for (const ShapedRun& r : line->runs())
                letters += size_t(std::count_if(r.glyphs.begin(), r.glyphs.end(), shows));
            EXPECT_EQ(letters, 3u) << text;
            EXPECT_GT(line->x_for_index(c.end), line->x_for_index(c.start) + 10) << text;
            EXPECT_EQ(line->x_for_index(c.start + 1), line->x_for_index(c.end)) << text;
        }
        for (size_t stop : caret_stops(*line))
            EXPECT_TRUE(starts_character(text, stop)) << text << " stops at " << stop;
        const std::set<size_t> stops = caret_stops(*line);
        for (const ShownControl& c : controls) {
            EXPECT_TRUE(stops.contains(c.start)) << text;
            EXPECT_TRUE(stops.contains(c.end)) << text;
        }
        size_t previous_end = 0;
        for (const ShapedCluster& c : line->clusters_in_order()) {
            EXPECT_EQ(c.start, previous_end) << text;
            previous_end = c.end;
        }
        EXPECT_EQ(previous_end, text.size()) << text;
    }
}

// Only runs that show controls have them drawn; the run after a control starts where it did.
TEST(ShownControls, OnlyRunsThatShowThemAndTheRunsAfterKeepTheirBytes) {
    const std::string text = "a\u202Eb\u202Ec";  // a RLO b RLO c
    TextRun first;
    first.len = 4;  // "a" and the first control
    first.font = font("Geist Mono");
    first.show_controls = false;
    TextRun second = first;
    second.len = text.size() - 4;
    second.show_controls = true;
    const TextRun runs[] = {first, second};
    EXPECT_EQ(shown_controls(text, runs), (std::vector<ShownControl>{{5, 8}}));
    const auto line = shaper().text.shape_line(text, 13, runs);
    EXPECT_EQ(line->len, text.size());
    const std::vector<size_t> order = visual_order(*line);
    EXPECT_EQ(std::count(order.begin(), order.end(), 5u), 3) << "the second control is named";
    EXPECT_EQ(std::count(order.begin(), order.end(), 4u), 1) << "b keeps its byte";
    EXPECT_EQ(std::count(order.begin(), order.end(), 8u), 1) << "c keeps its byte";
    // The same text and runs without showing controls is another line.
    TextRun hidden[] = {first, second};
    hidden[1].show_controls = false;
    EXPECT_NE(shaper().text.shape_line(text, 13, hidden), line);
}

// A control whose name is longer than its bytes (the Arabic letter mark, two bytes) grows its
// own run: its name is drawn in that run's face, and the next run's text in its own.
TEST(ShownControls, ALongerNameGrowsItsOwnRun) {
    const std::string text = "a\u061Cbc";
    TextRun mono;
    mono.len = 3;
    mono.font = font("Geist Mono");
    TextRun sans = mono;
    sans.len = 2;
    sans.font = font("Geist");
    const TextRun runs[] = {mono, sans};
    const auto line = shaper().text.shape_line(text, 13, runs);
    const FontId mono_face = shaped("a", false)->runs().front().font;
    size_t name_in_mono = 0, after_in_mono = 0;
    for (const ShapedRun& r : line->runs())
        for (const ShapedGlyph& g : r.glyphs) {
            name_in_mono += g.index == 1 && r.font == mono_face;
            after_in_mono += g.index >= 3 && r.font == mono_face;
        }
    EXPECT_EQ(name_in_mono, 3u);
    EXPECT_EQ(after_in_mono, 0u);
}

// Wrapping measures a control as the name it is drawn as.
TEST(ShownControls, WrappingMeasuresAControlAsItsName) {
    LineWrapper wrapper = shaper().text.line_wrapper(font("Geist Mono"), 13);
    EXPECT_FLOAT_EQ(wrapper.advance(U'\u202E'),
                    wrapper.advance(U'R') + wrapper.advance(U'L') + wrapper.advance(U'O'));
    const auto line = shaped("\u202E", true);
    EXPECT_NEAR(line->width, wrapper.advance(U'\u202E'), 0.01f);
}

// Each shown control is boxed where its name is drawn, in its run's colour.
TEST(ShownControls, EachShownControlIsBoxedWhereItsNameIsDrawn) {
    const std::string text = "ab\u2066cd";
    TextRun run;
    run.len = text.size();
    run.font = font("Geist Mono");
    run.color = rgb(0x336699);
    const auto line = shaper().text.shape_line(text, 13, std::span(&run, 1));
    Scene scene;
    paint_control_marks(scene, {10, 20}, 18, *line, text, std::span(&run, 1));
    ASSERT_EQ(scene.size(), 1u);
    const Quad* box = std::get_if<Quad>(&scene.primitives()[0].kind);
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->bounds.origin.x, 10 + line->x_for_index(2));
    EXPECT_FLOAT_EQ(box->bounds.size.width, line->x_for_index(5) - line->x_for_index(2));
    EXPECT_GT(box->bounds.origin.y, 20);
    EXPECT_LT(box->bounds.origin.y + box->bounds.size.height, 38);
    EXPECT_EQ(box->border_color.h, run.color.h);
    Scene none;
    run.show_controls = false;
    paint_control_marks(none, {10, 20}, 18, *line, text, std::span(&run, 1));
    EXPECT_EQ(none.size(), 0u);
}

}  // namespace
}  // namespace gui::shown_controls_test
