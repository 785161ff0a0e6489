/*
 * Paints small drawings through MarkPaths into a fresh scene and checks both the primitives that
 * come out and the counters that tell how much work was done. Most cases keep one cache over
 * several paints, since what is tested is the difference between frames: the counters are read
 * before and after a repaint, a resize, an added point or a change of device scale. The early
 * cases leave the device scale at zero and see paths alone; the last one sets it and follows a
 * stroke through its picture.
 */
#include "image_annotation/mark_paths.h"

#include <gtest/gtest.h>

#include "gui/scene/scene.h"
#include "image_preview/drawing_model.h"

namespace zephrin::image_annotation {
namespace {

// Keeps the painting order. The pointers lead into the scene, which must outlive them.
std::vector<const gui::PathPrimitive*> paths_in(const gui::Scene& scene) {
    std::vector<const gui::PathPrimitive*> out;
    for (const auto& p : scene.primitives())
        if (const auto* path = std::get_if<gui::PathPrimitive>(&p.kind))
            out.push_back(path);
    return out;
}

size_t verbs(const gui::Path& path, gui::PathVerb verb) {
    return size_t(
        std::ranges::count_if(path.commands(), [verb](const auto& c) { return c.verb == verb; }));
}

// Points step one to the right and run through heights 0 to 6, so no two neighbours coincide and a
// point's position follows from its index: point 255 is (255, 3).
std::shared_ptr<const drawing::Ink> stroke_of(size_t points, float width = 4) {
    drawing::StrokeInk s{{}, width, 0xF05252};
    for (size_t i = 0; i < points; ++i)
        s.points.push_back({float(i), float(i % 7)});
    return std::make_shared<const drawing::Ink>(std::move(s));
}

// The surface is as wide as the picture, 400, so the scale is 1 and a picture point is merely
// shifted by (10, 20). raster_scale keeps its default of zero, so strokes are painted as paths.
const MarkPaths::Frame kAtOwnSize{std::nullopt, false, {{10, 20}, {400, 300}}, 400};

TEST(MarkPaths, StrokesAreCutIntoPiecesOf256PointsSharingTheirEnds) {
    struct Case {
        size_t points;
        // Both sides of each boundary: 256 points fill one piece and the next point opens a
        // second; 511 fill two and 512 open a third.
        size_t pieces;
    } cases[] = {{2, 1}, {256, 1}, {257, 2}, {511, 2}, {512, 3}};
    for (const Case& c : cases) {
        MarkPaths cache;
        gui::Scene scene;
        // The returned optional holds the builder's words, so false means that the paint
        // succeeded.
        ASSERT_FALSE(cache.paint({stroke_of(c.points)}, kAtOwnSize, scene));
        const auto paths = paths_in(scene);
        ASSERT_EQ(paths.size(), c.pieces) << c.points;
        const auto& stroke = std::get<gui::PathStroke>(paths[0]->paint);
        EXPECT_EQ(stroke.cap, gui::LineCap::Round);
        EXPECT_EQ(stroke.join, gui::LineJoin::Round);
        EXPECT_FLOAT_EQ(stroke.width, 4);
        // A piece of n points has one move and n - 1 lines, which is 255 for a full one.
        EXPECT_EQ(verbs(paths[0]->path, gui::PathVerb::LineTo),
                  std::min<size_t>(c.points, 256) - 1);
        if (c.pieces > 1) {
            // The second piece starts on the first one's last point: point 255.
            EXPECT_EQ(paths[1]->path.commands().front().points[0],
                      (gui::Point<>{10 + 255.f, 20 + float(255 % 7)}));
        }
    }
}

TEST(MarkPaths, AOnePointStrokeIsADotOfItsWidth) {
    MarkPaths cache;
    gui::Scene scene;
    ASSERT_FALSE(cache.paint({stroke_of(1, 6)}, kAtOwnSize, scene));
    const auto paths = paths_in(scene);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<gui::PathFill>(paths[0]->paint));
    const gui::Bounds<> b = paths[0]->path.bounds();
    // The dot has radius 3 around (10, 20), where point 0 is shown, so it spans 7 to 13 across.
    EXPECT_FLOAT_EQ(b.size.width, 6);
    EXPECT_FLOAT_EQ(b.origin.x, 10 - 3);
}

TEST(MarkPaths, ARepaintInPlaceBuildsNothingAndAMovedSurfaceBuildsEveryPathOnce) {
    MarkPaths cache;
    const drawing::Marks marks{stroke_of(600), stroke_of(40), stroke_of(5)};
    gui::Scene first;
    ASSERT_FALSE(cache.paint(marks, kAtOwnSize, first));
    // 600 points make pieces starting at 0, 255 and 510; the strokes of 40 and 5 points fit in one
    // each.
    EXPECT_EQ(cache.paths_built(), 5u) << "3 pieces, then one each";
    gui::Scene again;
    ASSERT_FALSE(cache.paint(marks, kAtOwnSize, again));
    EXPECT_EQ(cache.paths_built(), 5u);
    EXPECT_EQ(first, again) << "the same paths, painted again";
    // Twice the width for the same picture gives scale 2. The bounds differ, so all 5 paths are
    // built a second time, and the width of 4 is painted as 8.
    MarkPaths::Frame resized = kAtOwnSize;
    resized.bounds.size = {800, 600};
    resized.picture_width = 400;
    gui::Scene bigger;
    ASSERT_FALSE(cache.paint(marks, resized, bigger));
    EXPECT_EQ(cache.paths_built(), 10u);
    EXPECT_FLOAT_EQ(std::get<gui::PathStroke>(paths_in(bigger)[0]->paint).width, 8);
}

TEST(MarkPaths, AGrowingStrokeBuildsOnlyItsLastPiece) {
    Drawing drawing;
    drawing.start_stroke(GestureTool::Pen, {0, 0}, 3, 0xF05252, 1);
    for (int i = 1; i < 600; ++i)
        drawing.extend_pen({float(i), 0});
    MarkPaths cache;
    gui::Scene scene;
    ASSERT_FALSE(cache.paint(drawing.marks(), kAtOwnSize, scene));
    const uint64_t before = cache.paths_built();
    EXPECT_EQ(before, 3u);
    // The third piece starts at point 510 and grows from 90 to 190 points, so it stays short of
    // 256 throughout. Each frame replaces that piece and leaves the first two alone.
    for (int i = 600; i < 700; ++i) {
        ASSERT_TRUE(drawing.extend_pen({float(i), 0}));
        gui::Scene frame;
        ASSERT_FALSE(cache.paint(drawing.marks(), kAtOwnSize, frame));
    }
    EXPECT_EQ(cache.paths_built(), before + 100) << "one piece a point, not the whole stroke";
    gui::Scene last;
    ASSERT_FALSE(cache.paint(drawing.marks(), kAtOwnSize, last));
    const auto paths = paths_in(last);
    ASSERT_EQ(paths.size(), 3u);
    // Point 699 shifted by the origin: the rebuilt piece reaches the newest point.
    EXPECT_EQ(paths[2]->path.commands().back().points[0], (gui::Point<>{10 + 699.f, 20}));
}

TEST(MarkPaths, ARectangleDraggedInPlaceIsRebuiltAndOneWithoutSizeIsNotDrawnWhileDragged) {
    Drawing drawing;
    drawing.start_stroke(GestureTool::Rectangle, {10, 10}, 3, 0x3B9EFF, 5);
    MarkPaths cache;
    MarkPaths::Frame dragging = kAtOwnSize;
    dragging.rectangle_drag = true;
    gui::Scene empty;
    // The rectangle still has its start corner alone, so it has no size and is skipped without
    // being an error.
    ASSERT_FALSE(cache.paint(drawing.marks(), dragging, empty));
    EXPECT_TRUE(paths_in(empty).empty());
    ASSERT_TRUE(drawing.move_rectangle({50, 40}));
    gui::Scene first;
    ASSERT_FALSE(cache.paint(drawing.marks(), dragging, first));
    // The mark stays the same object while its points move, so the cache has to notice the change
    // by comparing them with its copy of the open piece.
    ASSERT_TRUE(drawing.move_rectangle({90, 70}));
    gui::Scene second;
    ASSERT_FALSE(cache.paint(drawing.marks(), dragging, second));
    ASSERT_EQ(paths_in(second).size(), 1u);
    // Corners (10, 10) and (90, 70) shifted by (10, 20) give an origin of (20, 30) and a size of
    // 80 by 60.
    EXPECT_EQ(paths_in(second)[0]->path.bounds(), (gui::Bounds<>{{20, 30}, {80, 60}}))
        << "the corner moved with the drag";
}

TEST(MarkPaths, TheHiddenLabelIsLeftOutAndAnOutlineOfClosesDrawsNothing) {
    using K = drawing::Segment::Kind;
    drawing::Label square{"", {0, 0}, 18, 0xFFD43B, {}};
    square.outlines.push_back(
        {{K::Move, {{0, 0}}}, {K::Line, {{10, 0}}}, {K::Line, {{10, 10}}}, {K::Close, {}}});
    // Closes with no move or line before them: this outline must add neither a path nor a failure.
    square.outlines.push_back({{K::Close, {}}, {K::Close, {}}});
    const drawing::Marks marks{stroke_of(3), std::make_shared<const drawing::Ink>(square)};
    MarkPaths cache;
    gui::Scene all;
    ASSERT_FALSE(cache.paint(marks, kAtOwnSize, all));
    const auto paths = paths_in(all);
    ASSERT_EQ(paths.size(), 2u) << "the stroke and one filled outline";
    EXPECT_EQ(std::get<gui::PathFill>(paths[1]->paint).color, gui::rgb(0xFFD43B));
    MarkPaths::Frame typing = kAtOwnSize;
    // An index into the marks, so 1 is the label and the stroke at 0 is still painted.
    typing.hidden = 1;
    gui::Scene without;
    ASSERT_FALSE(cache.paint(marks, typing, without));
    EXPECT_EQ(paths_in(without).size(), 1u);
}

TEST(MarkPaths, AnOutlineThatCannotBeBuiltStopsThePaintingThere) {
    using K = drawing::Segment::Kind;
    drawing::Label broken{"", {0, 0}, 18, 0xFFD43B, {}};
    broken.outlines.push_back({{K::Line, {{10, 0}}}});  // a line with no start
    // A good stroke on either side of the broken label shows that painting stops there: one path
    // in the scene, not two.
    const drawing::Marks marks{stroke_of(3), std::make_shared<const drawing::Ink>(broken),
                               stroke_of(4)};
    MarkPaths cache;
    gui::Scene scene;
    const auto failure = cache.paint(marks, kAtOwnSize, scene);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
    EXPECT_EQ(paths_in(scene).size(), 1u)
        << "the mark before it stays, the one after is not painted";
}

std::vector<const gui::ImagePrimitive*> images_in(const gui::Scene& scene) {
    std::vector<const gui::ImagePrimitive*> out;
    for (const auto& p : scene.primitives())
        if (const auto* image = std::get_if<gui::ImagePrimitive>(&p.kind))
            out.push_back(image);
    return out;
}

// With a device scale, the whole pieces of 256 points of a stroke are drawn once into one
// picture of the stroke, which grows by each piece as it is finished; only the piece still growing
// stays a path. The pixels cover the stroke in its colour.
TEST(MarkPaths, WholePiecesArePaintedFromOnePictureDrawnOnce) {
    MarkPaths cache;
    MarkPaths::Frame frame = kAtOwnSize;
    // One device pixel per logical unit, so window positions can be used as pixel positions below.
    frame.raster_scale = 1;
    drawing::StrokeInk stroke{{}, 4, 0x3B9EFF};
    // Rows of 300 points, 100 apart. Point 100 is (120, 40) and point 400 is (120, 140); between
    // points 299 and 300 the stroke runs diagonally back to the left.
    const auto point = [](int i) {
        return drawing::Point{20 + float(i % 300), 40 + float(i / 300) * 100};
    };
    for (int i = 0; i < 520; ++i)
        stroke.points.push_back(point(i));
    auto mark = std::make_shared<drawing::Ink>(stroke);
    gui::Scene scene;
    ASSERT_FALSE(cache.paint({mark}, frame, scene));
    // Pieces 0-255 and 255-510 are whole: one picture; 510-519 grows: a path over it.
    ASSERT_EQ(images_in(scene).size(), 1u);
    ASSERT_EQ(paths_in(scene).size(), 1u);
    EXPECT_EQ(cache.pieces_rastered(), 2u);
    EXPECT_GT(cache.raster_bytes(), 0u);
    // The order matters: the growing tail has to lie over the picture.
    EXPECT_TRUE(std::holds_alternative<gui::ImagePrimitive>(scene.primitives()[0].kind));
    EXPECT_TRUE(std::holds_alternative<gui::PathPrimitive>(scene.primitives()[1].kind));

    const gui::ImagePrimitive& picture = *images_in(scene)[0];
    ASSERT_TRUE(picture.image);
    EXPECT_TRUE(picture.image->premultiplied);
    // The picture covers the stroke and not the whole surface, so a window position is taken
    // relative to the picture's own bounds.
    const auto pixel = [&](const gui::ImagePrimitive& p, float x, float y) {
        const int px = int(x - p.bounds.origin.x), py = int(y - p.bounds.origin.y);
        EXPECT_TRUE(px >= 0 && py >= 0 && px < p.image->width && py < p.image->height);
        return &p.image->bgra[(size_t(py) * p.image->width + px) * 4];
    };
    // Points on both rows of the stroke, offset by the surface's origin (10, 20): fully covered,
    // in the ink's colour; between the rows nothing.
    for (const drawing::Point at : {point(100), point(400)}) {
        // The pixel's centre is half a pixel from the row's middle line, well within the half
        // width of 2, so coverage is full and the premultiplied channels equal the ink's.
        const uint8_t* p = pixel(picture, 10 + at.x, 20 + at.y);
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(p[2], 0x3B);
        EXPECT_EQ(p[1], 0x9E);
        EXPECT_EQ(p[0], 0xFF);
    }
    // Window position (110, 110) lies midway between the rows at 60 and 160. The diagonal passes
    // there at about y = 133, too far away to touch it.
    EXPECT_EQ(pixel(picture, 10 + 100, 20 + 90)[3], 0);

    // The pen adds points in place: nothing is drawn again until a piece is finished.
    auto& points = std::get<drawing::StrokeInk>(*mark).points;
    points.push_back(point(520));
    gui::Scene grown;
    ASSERT_FALSE(cache.paint({mark}, frame, grown));
    ASSERT_EQ(images_in(grown).size(), 1u);
    // An unchanged id shows that the same picture was painted again, not an equal one made anew.
    EXPECT_EQ(images_in(grown)[0]->image->id, picture.image->id);
    EXPECT_EQ(cache.pieces_rastered(), 2u);
    // The third piece is finished: the picture grows by it, the old pieces kept.
    while (points.size() < 766)
        points.push_back(point(int(points.size())));
    // 766 points are exactly three whole pieces, 3 * 255 + 1, so no tail is left to grow.
    gui::Scene third;
    ASSERT_FALSE(cache.paint({mark}, frame, third));
    ASSERT_EQ(images_in(third).size(), 1u);
    EXPECT_EQ(cache.pieces_rastered(), 3u);
    EXPECT_NE(images_in(third)[0]->image->id, picture.image->id);
    EXPECT_EQ(pixel(*images_in(third)[0], 10 + point(100).x, 20 + point(100).y)[3], 255);
    EXPECT_EQ(pixel(*images_in(third)[0], 10 + point(700).x, 20 + point(700).y)[3], 255);

    // On a display twice as dense the picture is drawn again, at twice the pixels.
    frame.raster_scale = 2;
    gui::Scene dense;
    ASSERT_FALSE(cache.paint({mark}, frame, dense));
    ASSERT_EQ(images_in(dense).size(), 1u);
    // The three pieces drawn before plus the same three again, as none of the old pixels are
    // reused at another scale.
    EXPECT_EQ(cache.pieces_rastered(), 6u);
    // The soft margin is counted in device pixels and so does not double. The stroke spans 30 to
    // 329 across: at scale 1 the picture is 305 pixels wide, at scale 2 it is 608 and not 610,
    // which is 304 logical.
    EXPECT_NEAR(images_in(dense)[0]->image->width, 2 * images_in(third)[0]->image->width, 2);
    EXPECT_NEAR(images_in(dense)[0]->bounds.size.width, images_in(third)[0]->bounds.size.width, 1);

    // Without a device scale every piece is a path, as before.
    gui::Scene vector;
    // Going back to scale zero drops the picture, and the cached paths of all three pieces are
    // painted instead.
    ASSERT_FALSE(cache.paint({mark}, kAtOwnSize, vector));
    EXPECT_TRUE(images_in(vector).empty());
    EXPECT_EQ(paths_in(vector).size(), 3u);
}

}  // namespace
}  // namespace zephrin::image_annotation
