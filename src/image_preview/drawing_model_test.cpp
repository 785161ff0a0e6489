#include "image_preview/drawing_model.h"

#include <gtest/gtest.h>

#include "image_preview/text_outlines.h"

namespace zephrin::image_preview {
namespace {

using drawing::Point;

const drawing::StrokeInk& stroke_at(const Drawing& d, size_t i) {
    return std::get<drawing::StrokeInk>(*d.marks()[i]);
}

drawing::Label square_label(Point at, float side) {
    using K = drawing::Segment::Kind;
    drawing::Label label;
    label.content = "x";
    label.origin = at;
    label.font_size = side;
    label.outlines = {{{K::Move, {at}},
                       {K::Line, {{at.x + side, at.y}}},
                       {K::Line, {{at.x + side, at.y + side}}},
                       {K::Line, {{at.x, at.y + side}}},
                       {K::Close, {}}}};
    return label;
}

TEST(DrawingModel, AGestureIsOneUndoStep) {
    Drawing d;
    ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {0, 0}, 6, 0xF05252, 1));
    // Closer than width / 6 adds nothing.
    EXPECT_FALSE(d.extend_pen({0.5f, 0}));
    EXPECT_TRUE(d.extend_pen({1, 0}));
    EXPECT_TRUE(d.extend_pen({10, 5}));
    d.commit_change();
    ASSERT_EQ(d.marks().size(), 1u);
    EXPECT_EQ(stroke_at(d, 0).points.size(), 3u);
    EXPECT_EQ(d.point_total(), 3u);
    EXPECT_EQ(d.undo_steps().size(), 1u);
    EXPECT_TRUE(d.undo());
    EXPECT_TRUE(d.marks().empty());
    EXPECT_TRUE(d.redo());
    EXPECT_EQ(d.marks().size(), 1u);
    EXPECT_FALSE(d.redo());
}

// A new mark after an undo drops what redo held: Redo then brings nothing back.
TEST(DrawingModel, ANewMarkAfterUndoEndsRedo) {
    Drawing d;
    ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {0, 0}, 6, 1, 1));
    d.commit_change();
    ASSERT_TRUE(d.undo());
    ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {40, 40}, 6, 2, 1));
    d.commit_change();
    EXPECT_FALSE(d.redo());
    ASSERT_EQ(d.marks().size(), 1u);
    EXPECT_EQ(stroke_at(d, 0).color, 2u);
}

// A drawing one mark short of its limit: dots far below, and one stroke along y = 0 from x 0 to
// 100 that an eraser across x 50 cuts in two.
drawing::Marks one_mark_short_of_the_limit() {
    drawing::Marks marks;
    for (size_t i = 0; i + 2 < kDrawingMaxMarks; ++i)
        marks.push_back(
            std::make_shared<const drawing::Ink>(drawing::StrokeInk{{{float(i), 1000}}, 3, 1}));
    marks.push_back(
        std::make_shared<const drawing::Ink>(drawing::StrokeInk{{{0, 0}, {100, 0}}, 2, 7}));
    return marks;
}

// A cut that leaves exactly as many marks as a drawing may hold is made; Clear All on an empty
// drawing adds no undo step; Redo while a stroke is being drawn first ends that stroke, which
// leaves nothing to redo.
TEST(DrawingModel, CutsUpToTheLimitClearingNothingAndRedoMidStroke) {
    const drawing::Marks marks = one_mark_short_of_the_limit();
    Drawing cut;
    cut.replace_marks(marks);
    cut.toggle_erase_whole_strokes();
    EXPECT_TRUE(cut.erase_segment({50, -20}, {50, 20}, 5));
    cut.commit_change();
    EXPECT_EQ(cut.marks().size(), kDrawingMaxMarks);
    EXPECT_FALSE(cut.limit_reached());
    // One cut more would pass it: refused, the marks as they were.
    EXPECT_TRUE(cut.erase_segment({80, -20}, {80, 20}, 5));
    cut.commit_change();
    EXPECT_EQ(cut.marks().size(), kDrawingMaxMarks);
    EXPECT_TRUE(cut.limit_reached());

    // The same at the points limit: a cut adds two points, up to exactly 65,536.
    Drawing points;
    points.replace_marks(
        {std::make_shared<const drawing::Ink>(
             drawing::StrokeInk{std::vector<Point>(kDrawingMaxPoints - 4, {0, 1000}), 3, 1}),
         std::make_shared<const drawing::Ink>(drawing::StrokeInk{{{0, 0}, {100, 0}}, 2, 7})});
    points.toggle_erase_whole_strokes();
    EXPECT_TRUE(points.erase_segment({50, -20}, {50, 20}, 5));
    points.commit_change();
    EXPECT_EQ(points.point_total(), kDrawingMaxPoints);
    EXPECT_EQ(points.marks().size(), 3u);
    EXPECT_FALSE(points.limit_reached());

    Drawing empty;
    empty.clear_all();
    EXPECT_TRUE(empty.undo_steps().empty());
    EXPECT_FALSE(empty.undo());
    // Clear All takes every mark away as one step, which Undo brings back.
    Drawing full;
    full.replace_marks(marks);
    full.clear_all();
    EXPECT_TRUE(full.marks().empty());
    EXPECT_EQ(full.point_total(), 0u);
    ASSERT_TRUE(full.undo());
    EXPECT_EQ(full.marks().size(), marks.size());

    Drawing d;
    ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {0, 0}, 6, 1, 1));
    d.commit_change();
    ASSERT_TRUE(d.undo());
    ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {40, 40}, 6, 2, 1));
    EXPECT_FALSE(d.redo());
    ASSERT_EQ(d.marks().size(), 1u);
    EXPECT_EQ(stroke_at(d, 0).color, 2u);
    EXPECT_TRUE(d.undo()) << "the stroke is its own step";
    EXPECT_TRUE(d.marks().empty());
}

TEST(DrawingModel, RectanglesTakeTheirCornersAndVanishWithoutSize) {
    Drawing d;
    ASSERT_TRUE(d.start_stroke(GestureTool::Rectangle, {10, 10}, 3, 1, 5));
    d.commit_change();
    EXPECT_TRUE(d.marks().empty());
    EXPECT_TRUE(d.undo_steps().empty());
    ASSERT_TRUE(d.start_stroke(GestureTool::Rectangle, {10, 10}, 3, 1, 5));
    EXPECT_TRUE(d.move_rectangle({4, 30}));
    d.commit_change();
    ASSERT_EQ(d.marks().size(), 1u);
    const std::vector<Point> expected{{10, 10}, {4, 10}, {4, 30}, {10, 30}, {10, 10}};
    EXPECT_EQ(stroke_at(d, 0).points, expected);
    EXPECT_EQ(mark_bounds(*d.marks()[0]), (MarkBounds{4, 10, 6, 20}));
}

TEST(DrawingModel, GrowingAStrokeNeverChangesWhatUndoHolds) {
    Drawing d;
    ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {0, 0}, 6, 1, 1));
    d.commit_change();
    drawing::Marks held = d.marks();
    // Another gesture on a stroke someone else holds: the stroke is copied before it grows.
    ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {50, 50}, 6, 1, 1));
    d.extend_pen({60, 60});
    EXPECT_EQ(std::get<drawing::StrokeInk>(*held[0]).points.size(), 1u);
}

TEST(DrawingModel, OnlyTheLastThirtyTwoStepsAreKept) {
    Drawing d;
    for (int i = 0; i < 33; ++i) {
        ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {float(i), 0}, 3, 1, 1));
        d.commit_change();
    }
    EXPECT_EQ(d.undo_steps().size(), 32u);
    while (d.undo()) {
    }
    EXPECT_EQ(d.marks().size(), 1u);
}

TEST(DrawingModel, LimitsRefuseTheMarkAfterTheLast) {
    Drawing d;
    drawing::Marks marks;
    for (size_t i = 0; i < kDrawingMaxMarks - 1; ++i)
        marks.push_back(
            std::make_shared<const drawing::Ink>(drawing::StrokeInk{{{float(i), 0}}, 3, 1}));
    d.replace_marks(marks);
    ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {0, 0}, 3, 1, 1));
    EXPECT_TRUE(d.at_limit());
    d.commit_change();
    EXPECT_FALSE(d.start_stroke(GestureTool::Pen, {0, 0}, 3, 1, 1));
    EXPECT_TRUE(d.limit_reached());
    EXPECT_EQ(d.marks().size(), kDrawingMaxMarks);
    // A rectangle would pass the points limit: refused too.
    Drawing p;
    p.replace_marks({std::make_shared<const drawing::Ink>(
        drawing::StrokeInk{std::vector<Point>(kDrawingMaxPoints - 4, {0, 0}), 3, 1})});
    EXPECT_FALSE(p.start_stroke(GestureTool::Rectangle, {1, 1}, 3, 1, 5));
    EXPECT_EQ(p.point_total(), kDrawingMaxPoints - 4);
}

TEST(DrawingModel, TheEraserRemovesWholeStrokesOrCutsThem) {
    auto line = [] {
        return std::make_shared<const drawing::Ink>(
            drawing::StrokeInk{{{0, 0}, {100, 0}}, 2, 0x3B9EFF});
    };
    Drawing whole;
    whole.replace_marks({line()});
    EXPECT_TRUE(whole.erase_segment({50, -20}, {50, 20}, 5));
    whole.commit_change();
    EXPECT_TRUE(whole.marks().empty());
    EXPECT_EQ(whole.undo_steps().size(), 1u);

    Drawing cut;
    cut.replace_marks({line()});
    cut.toggle_erase_whole_strokes();
    EXPECT_TRUE(cut.erase_segment({50, -20}, {50, 20}, 5));
    cut.commit_change();
    ASSERT_EQ(cut.marks().size(), 2u);
    const auto& left = stroke_at(cut, 0);
    const auto& right = stroke_at(cut, 1);
    EXPECT_EQ(left.color, 0x3B9EFFu);
    EXPECT_EQ(left.width, 2);
    EXPECT_NEAR(left.points.back().x, 44, 1e-3);  // 50 - (5 + 2 / 2)
    EXPECT_NEAR(right.points.front().x, 56, 1e-3);

    Drawing untouched;
    untouched.replace_marks({line()});
    EXPECT_FALSE(untouched.erase_segment({50, 30}, {60, 30}, 5));
    untouched.commit_change();
    EXPECT_TRUE(untouched.undo_steps().empty());
}

// At the points limit a pen stops taking points: the move is refused and the limit is reported.
TEST(DrawingModel, APenAtThePointsLimitTakesNoMore) {
    Drawing d;
    d.replace_marks({std::make_shared<const drawing::Ink>(
        drawing::StrokeInk{std::vector<Point>(kDrawingMaxPoints - 1, {0, 1000}), 3, 1})});
    ASSERT_TRUE(d.start_stroke(GestureTool::Pen, {0, 0}, 6, 1, 1));
    ASSERT_EQ(d.point_total(), kDrawingMaxPoints);
    EXPECT_FALSE(d.extend_pen({20, 20}));
    EXPECT_TRUE(d.limit_reached());
    EXPECT_EQ(d.point_total(), kDrawingMaxPoints);
    EXPECT_EQ(stroke_at(d, 1).points.size(), 1u);
}

// An eraser gesture whose later move would pass the marks limit puts back the marks the gesture
// began with, its earlier cuts too, and leaves no undo step.
TEST(DrawingModel, AnEraseOverTheLimitPutsBackTheWholeGesture) {
    const drawing::Marks marks = one_mark_short_of_the_limit();
    Drawing d;
    d.replace_marks(marks);
    d.toggle_erase_whole_strokes();
    d.start_eraser({50, -20}, 5);
    ASSERT_TRUE(d.erase_segment({50, -20}, {50, 20}, 5));
    ASSERT_EQ(d.marks().size(), kDrawingMaxMarks);
    EXPECT_TRUE(d.erase_segment({80, 20}, {80, -20}, 5));
    EXPECT_TRUE(d.limit_reached());
    EXPECT_TRUE(drawing::marks_equal(d.marks(), marks));
    d.commit_change();
    EXPECT_TRUE(d.undo_steps().empty());
}

TEST(DrawingModel, ALabelIsErasedFromInsideItsBounds) {
    Drawing d;
    ASSERT_TRUE(d.set_text_mark(std::nullopt, square_label({10, 10}, 20)).ok());
    EXPECT_EQ(d.undo_steps().size(), 1u);
    EXPECT_TRUE(d.erase_segment({15, 15}, {15, 15}, 1));
    EXPECT_TRUE(d.marks().empty());
    // A move outside the label that comes within reach of its top edge only erases it too.
    Drawing grazed;
    ASSERT_TRUE(grazed.set_text_mark(std::nullopt, square_label({10, 10}, 20)).ok());
    EXPECT_TRUE(grazed.erase_segment({15, 5}, {25, 5}, 6));
    EXPECT_TRUE(grazed.marks().empty());
}

// Points go only to a pen's stroke: not to a rectangle being drawn, nor once the gesture ended.
TEST(DrawingModel, OnlyAPenGestureTakesPoints) {
    Drawing d;
    ASSERT_TRUE(d.start_stroke(GestureTool::Rectangle, {10, 10}, 3, 1, 5));
    EXPECT_FALSE(d.extend_pen({40, 40}));
    EXPECT_TRUE(d.move_rectangle({30, 30}));
    d.commit_change();
    ASSERT_EQ(d.marks().size(), 1u);
    EXPECT_EQ(stroke_at(d, 0).points.size(), 5u);
    EXPECT_FALSE(d.extend_pen({50, 50}));
    EXPECT_EQ(stroke_at(d, 0).points.size(), 5u);
}

TEST(DrawingModel, TextMarksAreAddedReplacedAndRemoved) {
    Drawing d;
    EXPECT_TRUE(d.set_text_mark(std::nullopt, std::nullopt).ok());
    EXPECT_TRUE(d.undo_steps().empty());
    ASSERT_TRUE(d.set_text_mark(std::nullopt, square_label({0, 0}, 4)).ok());
    ASSERT_TRUE(d.set_text_mark(0, square_label({5, 5}, 4)).ok());
    EXPECT_EQ(std::get<drawing::Label>(*d.marks()[0]).origin, (Point{5, 5}));
    ASSERT_TRUE(d.set_text_mark(0, std::nullopt).ok());
    EXPECT_TRUE(d.marks().empty());
    auto gone = d.set_text_mark(0, square_label({0, 0}, 4));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().to_string(), kTextGone);
    EXPECT_EQ(d.undo_steps().size(), 3u);
}

TEST(DrawingModel, CapsuleIntervals) {
    const auto hit = capsule_hit_interval({0, 0}, {10, 0}, {5, -3}, {5, 3}, 1);
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(hit.t0, 0.4f, 1e-5);
    EXPECT_NEAR(hit.t1, 0.6f, 1e-5);
    EXPECT_FALSE(capsule_hit_interval({0, 0}, {10, 0}, {5, 3}, {5, 6}, 1).hit);
    // A move along the eraser's direction that crosses its line past the far end, more than the
    // radius from it, misses.
    EXPECT_FALSE(capsule_hit_interval({8, -5}, {16, 5}, {0, 0}, {10, 0}, 1).hit);
    // A move alongside the eraser's line, farther from it than the radius, misses.
    EXPECT_FALSE(capsule_hit_interval({0, 10}, {10, 10}, {0, 0}, {10, 0}, 1).hit);
    const auto along = capsule_hit_interval({0, 0}, {10, 0}, {2, 0}, {8, 0}, 1);
    ASSERT_TRUE(along.hit);
    EXPECT_NEAR(along.t0, 0.1f, 1e-5);
    EXPECT_NEAR(along.t1, 0.9f, 1e-5);
    EXPECT_TRUE(capsule_hit_interval({3, 3}, {3, 3}, {3, 4}, {3, 4}, 1).hit);
}

TEST(TextOutlines, LabelsAreGlyphOutlinesOfTheTypedText) {
    auto hi = text_mark_outlines({std::nullopt, "Hi", {10, 20}, 18, 0xF05252});
    ASSERT_TRUE(hi.ok()) << hi.error().to_string();
    ASSERT_TRUE(hi->has_value());
    const drawing::Label& label = **hi;
    EXPECT_EQ(label.content, "Hi");
    EXPECT_FALSE(label.outlines.empty());
    EXPECT_TRUE(drawing::mark_within_limits(drawing::Ink(label)));
    const MarkBounds b = mark_bounds(drawing::Ink(label));
    // The glyphs stand below the origin, within about one font size.
    EXPECT_GE(b.y, 20 - 1);
    EXPECT_LE(b.y + b.height, 20 + 18 * 1.3f);
    EXPECT_GT(b.width, 5);
    // A character Geist lacks still draws, from a system face.
    auto fallback = text_mark_outlines({std::nullopt, "\u0416", {0, 0}, 18, 0});
    ASSERT_TRUE(fallback.ok()) << fallback.error().to_string();
    EXPECT_TRUE(fallback->has_value());
}

// The laid-out text is one outline holding every glyph's contours, so a counter's contour, wound
// against the outer one, stays a hole when the outline is filled: "o" has two contours, "B" three.
TEST(TextOutlines, TheTextIsOneOutlineWithItsCountersInIt) {
    auto ob = text_mark_outlines({std::nullopt, "oB", {0, 0}, 40, 0});
    ASSERT_TRUE(ob.ok()) << ob.error().to_string();
    ASSERT_TRUE(ob->has_value());
    const auto& outlines = (**ob).outlines;
    ASSERT_EQ(outlines.size(), 1u);
    size_t contours = 0;
    for (const drawing::Segment& seg : outlines[0])
        contours += seg.kind == drawing::Segment::Kind::Move;
    EXPECT_EQ(contours, 5u);
    EXPECT_EQ(outlines[0].front().kind, drawing::Segment::Kind::Move);
}

TEST(TextOutlines, BlankLongAndBadlySizedText) {
    auto blank = text_mark_outlines({std::nullopt, " \n\t", {0, 0}, 18, 0});
    ASSERT_TRUE(blank.ok());
    EXPECT_FALSE(blank->has_value());
    struct Case {
        std::string content;
        float size;
        std::string error;
    };
    const Case cases[] = {
        {std::string(257, 'a'), 18, kTextTooLong},
        {std::string(257, 'a'), 0, kTextTooLong},
        {"a", 0, kTextBadSize},
        {"a", -1, kTextBadSize},
        {"a", std::numeric_limits<float>::infinity(), kTextBadSize},
        {"a", std::numeric_limits<float>::quiet_NaN(), kTextBadSize},
    };
    for (const Case& c : cases) {
        auto out = text_mark_outlines({std::nullopt, c.content, {0, 0}, c.size, 0});
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().to_string(), c.error);
    }
    std::string many;
    for (int i = 0; i < 256; ++i)
        many += "\u00b7";  // two bytes each, one character
    EXPECT_TRUE(text_mark_outlines({std::nullopt, many, {0, 0}, 10, 0}).ok());
    auto far = text_mark_outlines({std::nullopt, "a", {1'000'001, 0}, 10, 0});
    ASSERT_FALSE(far.ok());
    EXPECT_EQ(far.error().to_string(), kTextNotDrawable);
}

// A glyph that is a picture (an emoji face's colour or bitmap glyph) has no outline to burn in:
// the whole label is refused, rather than drawn with a character missing. The lookup is asked
// about every glyph, with the offset of the character it shows.
TEST(TextOutlines, ALabelWithAnImageGlyphIsRefusedWhole) {
    const drawing::Draft draft{std::nullopt, "a:)b", {4, 4}, 18, 0xF05252};
    std::vector<size_t> asked;
    auto none = text_mark_outlines(draft, [&](uint32_t, uint32_t, size_t at) {
        asked.push_back(at);
        return false;
    });
    ASSERT_TRUE(none.ok()) << none.error().to_string();
    ASSERT_TRUE(none->has_value());
    EXPECT_EQ(asked, (std::vector<size_t>{0, 1, 2, 3}));
    for (size_t picture : {size_t(0), size_t(1), size_t(3)}) {
        auto refused = text_mark_outlines(
            draft, [picture](uint32_t, uint32_t, size_t at) { return at == picture; });
        ASSERT_FALSE(refused.ok()) << picture;
        EXPECT_EQ(refused.error().to_string(), kTextImageGlyphs) << picture;
    }
    // The face's own tables, asked by default, hold no picture glyphs for plain letters.
    EXPECT_TRUE(text_mark_outlines(draft).ok());
}

// Outlines past the mark limits (8,192 segments) make no mark: the label is too complex to draw.
TEST(TextOutlines, TooManySegmentsAreTooComplexToDraw) {
    std::string dense;
    for (int i = 0; i < 256; ++i)
        dense += "@";
    auto out = text_mark_outlines({std::nullopt, dense, {0, 0}, 10, 0});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().to_string(), kTextNotDrawable);
}

}  // namespace
}  // namespace zephrin::image_preview
