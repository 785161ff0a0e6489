/*
 * Renders small synthetic pictures through render_annotated_png, decodes the resulting PNG again
 * and compares single pixels or error texts. Since the check goes through the real encoder and
 * decoder, channel order and alpha are covered from end to end. Sources are flat colours, so the
 * expected value of a pixel follows from the mark alone. Pixels are read in B, G, R, A order,
 * while mark colours are written as 0xRRGGBB.
 */
#include <gtest/gtest.h>

#include "gui/platform/image_decoder.h"
#include "image_preview/annotation.h"
#include "image_preview/image_load.h"

namespace zephrin::image_preview {
namespace {

agent::ImageAttachment png_of(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    std::vector<uint8_t> px;
    // Bytes are appended in the B, G, R, A order that encode_png takes.
    for (int i = 0; i < w * h; ++i)
        px.insert(px.end(), {b, g, r, a});
    auto png = encode_png(w, h, px);
    EXPECT_TRUE(png.ok());
    return agent::ImageAttachment::from_bytes("image/png", png.ok() ? *png : std::string());
}

// A stroke with two points, which goes through the segment loop; one-point strokes are built by
// hand where a test needs a dot.
std::shared_ptr<const drawing::Ink> line(drawing::Point a, drawing::Point b, float width,
                                         uint32_t color) {
    return std::make_shared<const drawing::Ink>(drawing::StrokeInk{{a, b}, width, color});
}

// Points into the decoded image, so it is valid only as long as that image is alive. No bounds are
// checked.
const uint8_t* pixel(const gui::ImageData& image, int x, int y) {
    return &image.bgra[(size_t(y) * image.width + x) * 4];
}

TEST(AnnotatedExport, MarksAreCompositedOverTheSource) {
    AnnotationSnapshot snapshot;
    // A height of 300 takes three bands: rows 0 to 127, 128 to 255 and 256 to 299.
    snapshot.source = png_of(40, 300, 255, 255, 255, 255);
    // Red across the band border at row 128; the top byte of the colour is ignored.
    snapshot.marks = {
        line({20, 100}, {20, 200}, 6, 0xAAFF0000),
        std::make_shared<const drawing::Ink>(drawing::StrokeInk{{{5, 5}}, 3, 0x3B9EFF})};
    auto rendered = render_annotated_png(snapshot);
    ASSERT_TRUE(rendered.ok()) << rendered.error().to_string();
    EXPECT_EQ(rendered->image.mime_type, "image/png");
    auto image = load_image_with_limits(rendered->image.data());
    ASSERT_TRUE(image.ok());
    ASSERT_EQ((*image)->height, 300);
    // Rows 127 and 128 lie on either side of the border. The pixel centre is 0.5 from the stroke's
    // axis and half the width is 3, so full coverage is expected.
    for (int y : {110, 127, 128, 129, 190}) {
        const uint8_t* p = pixel(**image, 20, y);
        EXPECT_EQ(p[2], 255) << y;
        EXPECT_EQ(p[1], 0) << y;
        EXPECT_EQ(p[0], 0) << y;
        EXPECT_EQ(p[3], 255) << y;
    }
    // Untouched pixels keep their colour exactly, in every band below the mark's too.
    for (auto [x, y] : {std::pair{2, 290}, {20, 240}, {20, 290}}) {
        // Rows 240 and 290 lie past the end of the stroke at 200, the first in a band the stroke
        // also touches and the second in a band it does not.
        const uint8_t* far = pixel(**image, x, y);
        EXPECT_EQ(std::vector<uint8_t>(far, far + 4), (std::vector<uint8_t>{255, 255, 255, 255}))
            << x << "," << y;
    }
    // The dot of width 3: its centre is blue, three pixels off it is not.
    const uint8_t* dot = pixel(**image, 5, 5);
    // Blue comes first in memory, so 0x3B9EFF reads as 0xFF at index 0 and 0x3B at index 2.
    EXPECT_EQ(dot[0], 0xFF);
    EXPECT_EQ(dot[2], 0x3B);
    // The centre (8.5, 5.5) is about 3.5 from the dot's point, well past the 2 at which coverage
    // for width 3 ends.
    EXPECT_EQ(pixel(**image, 8, 5)[2], 255);
}

// A label's glyphs are filled by the non-zero rule, each outline's pieces apart: the gap between
// two squares stays the picture's.
TEST(AnnotatedExport, ALabelFillsItsOutlinesAndNotTheGapsBetweenThem) {
    using Kind = drawing::Segment::Kind;
    const auto square = [](float x) {
        return std::vector<drawing::Segment>{{Kind::Move, {{x, 5}}},
                                             {Kind::Line, {{x + 10, 5}}},
                                             {Kind::Line, {{x + 10, 15}}},
                                             {Kind::Line, {{x, 15}}},
                                             {Kind::Close, {}}};
    };
    std::vector<drawing::Segment> both = square(5);
    for (const auto& segment : square(25))
        both.push_back(segment);
    // The same two squares are given once as two outlines and once as a single outline with two
    // Move segments; both shapes must paint alike.
    for (const auto& outlines :
         {std::vector<std::vector<drawing::Segment>>{square(5), square(25)}, {both}}) {
        AnnotationSnapshot snapshot;
        snapshot.source = png_of(40, 20, 255, 255, 255, 255);
        snapshot.marks = {std::make_shared<const drawing::Ink>(
            drawing::Label{"ab", {5, 15}, 12, 0x000000, outlines})};
        auto rendered = render_annotated_png(snapshot);
        ASSERT_TRUE(rendered.ok()) << rendered.error().to_string();
        auto image = load_image_with_limits(rendered->image.data());
        ASSERT_TRUE(image.ok());
        SCOPED_TRACE(outlines.size());
        EXPECT_EQ(pixel(**image, 10, 10)[2], 0);
        EXPECT_EQ(pixel(**image, 30, 10)[2], 0);
        // The gap runs from x 15 to 25. Rows near the top, middle and bottom of the squares are
        // checked, so a stray edge joining the two would show up.
        for (int y : {6, 10, 14})
            EXPECT_EQ(pixel(**image, 20, y)[2], 255) << y;
    }
}

TEST(AnnotatedExport, TransparentPixelsUnderAMarkTakeItsColour) {
    AnnotationSnapshot snapshot;
    snapshot.source = png_of(10, 10, 0, 0, 0, 0);
    // Width 4 gives full coverage at row 5, whose centre is 0.5 from the axis, and none at row 0,
    // whose centre is 4.5 away.
    snapshot.marks = {line({0, 5}, {10, 5}, 4, 0x00FF00)};
    auto rendered = render_annotated_png(snapshot);
    ASSERT_TRUE(rendered.ok());
    auto image = load_image_with_limits(rendered->image.data());
    ASSERT_TRUE(image.ok());
    const uint8_t* p = pixel(**image, 5, 5);
    // A source alpha of 0 gives the source no weight, so the pixel is pure green and opaque, with
    // none of the black stored beneath it.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(**image, 5, 0)[3], 0);
}

TEST(AnnotatedExport, TheLabelBeingTypedIsDrawnAndNothingToDrawKeepsTheSource) {
    AnnotationSnapshot snapshot;
    snapshot.source = png_of(60, 40, 255, 255, 255, 255);
    auto plain = render_annotated_png(snapshot);
    ASSERT_TRUE(plain.ok());
    // Without marks or a draft the bytes are compared directly, as no encoding takes place.
    EXPECT_EQ(plain->image.bytes, snapshot.source.bytes);
    snapshot.draft = drawing::Draft{std::nullopt, "Hi", {4, 4}, 24, 0x000000};
    auto typed = render_annotated_png(snapshot);
    ASSERT_TRUE(typed.ok()) << typed.error().to_string();
    auto image = load_image_with_limits(typed->image.data());
    ASSERT_TRUE(image.ok());
    int dark = 0;
    // One byte in four is looked at, the blue one; black text on white brings it below 128 where a
    // glyph covers more than about half of the pixel.
    for (size_t i = 0; i < (*image)->bgra.size(); i += 4)
        dark += (*image)->bgra[i] < 128;
    EXPECT_GT(dark, 20);
    // There are no marks at all, so index 3 names a label that does not exist and the export must
    // fail.
    snapshot.draft->index = 3;
    auto gone = render_annotated_png(snapshot);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().to_string(), "Text no longer exists");
}

TEST(AnnotatedExport, ThePngCapIsThirtyTwoMebibytes) {
    EXPECT_TRUE(check_annotated_png_size(kMaxAnnotatedPng).ok());
    auto over = check_annotated_png_size(kMaxAnnotatedPng + 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().to_string(), "Annotated image exceeds the 32 MB limit");
}

// Buffers the export cannot have fail it with "Cannot allocate drawing" and no output; it asks
// once, for the picture and one band of 128 rows, and goes ahead when they are granted.
TEST(AnnotatedExport, BuffersThatCannotBeHadFailTheExport) {
    AnnotationSnapshot snapshot;
    snapshot.source = png_of(40, 300, 255, 255, 255, 255);
    snapshot.marks = {line({2, 2}, {30, 250}, 4, 0xF05252)};
    std::vector<size_t> asked;
    // Records the request before refusing it, so the test sees both how often and for how much the
    // export asked.
    auto refused = render_annotated_png(snapshot, [&](size_t bytes) {
        asked.push_back(bytes);
        return false;
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), kCannotAllocateDrawing);
    // With 4-byte floats this is 48000 for the output and 102400 for the band, 150400 bytes in a
    // single request.
    EXPECT_EQ(asked, (std::vector<size_t>{40 * 300 * 4 + 40 * 128 * 5 * sizeof(float)}));
    auto granted = render_annotated_png(snapshot, [](size_t) { return true; });
    ASSERT_TRUE(granted.ok()) << granted.error().to_string();
    EXPECT_NE(granted->image.data(), snapshot.source.data());
    // Nothing to draw needs no buffers: the source comes back as it was.
    snapshot.marks.clear();
    // This callback would refuse anything, so success shows that it is not consulted when there is
    // nothing to draw.
    auto plain = render_annotated_png(snapshot, [](size_t) { return false; });
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->image.data(), snapshot.source.data());
}

}  // namespace
}  // namespace zephrin::image_preview
