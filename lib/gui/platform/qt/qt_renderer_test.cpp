#include "gui/platform/qt/qt_renderer.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include "gui/platform/image_decoder.h"
#include "gui/platform/qt/blur.h"
#include "gui/platform/qt/qt_application.h"
#include "gui/platform/qt/test_support/reference_image.h"

namespace gui {
namespace {

class QtRendererTest : public ::testing::Test {
protected:
    void SetUp() override { ensure_qt_application(); }

    QColor pixel(int x, int y) const { return renderer.image().pixelColor(x, y); }

    QtRenderer renderer;
};

TEST_F(QtRendererTest, RoundedBorderedQuad) {
    Scene scene;
    scene.paint_quad(
        Quad{{{10, 10}, {100, 60}}, {4, 16, 4, 16}, rgb(0x3070e0), {2, 6, 2, 2}, rgb(0x102040)});
    scene.paint_quad(Quad{{{20, 80}, {90, 30}},
                          Corners<>::all(8),
                          LinearGradient{90, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1}},
                          {},
                          transparent_black()});
    scene.finish();
    renderer.render(scene, {120, 120}, 1, white());
    EXPECT_EQ(testing::compare_with_reference(renderer.image(), "rounded_bordered_quad"), "");
    // Inside the fill, on the wide right border, and outside the rounded top-right corner.
    EXPECT_EQ(pixel(50, 40), QColor(0x30, 0x70, 0xe0));
    EXPECT_EQ(pixel(107, 40), QColor(0x10, 0x20, 0x40));
    EXPECT_EQ(pixel(109, 11), QColor(Qt::white));
    // The gradient runs left (red) to right (blue).
    EXPECT_GT(pixel(25, 95).red(), 200);
    EXPECT_GT(pixel(104, 95).blue(), 200);
}

TEST_F(QtRendererTest, BlurredShadowIsCachedBetweenFrames) {
    Scene scene;
    scene.paint_shadow(
        Shadow{{{30, 30}, {60, 40}}, Corners<>::all(6), {0, 6}, 12, -2, rgba(0x000000a0)});
    scene.paint_quad(
        Quad{{{30, 30}, {60, 40}}, Corners<>::all(6), white(), {}, transparent_black()});
    scene.finish();
    renderer.render(scene, {120, 110}, 1, rgb(0xe0e0e0));
    EXPECT_EQ(testing::compare_with_reference(renderer.image(), "blurred_shadow"), "");
    // Darker just below the box than far away: the shadow spreads out softly.
    EXPECT_LT(pixel(60, 78).red(), pixel(60, 105).red());
    EXPECT_GT(pixel(60, 78).red(), 0x40);
    EXPECT_EQ(renderer.cached_shadow_count(), 1u);
    renderer.render(scene, {120, 110}, 1, rgb(0xe0e0e0));
    EXPECT_EQ(renderer.cached_shadow_count(), 1u);
    // A frame without it, then another, drops the cached blur.
    renderer.render(Scene{}, {120, 110}, 1, white());
    renderer.render(Scene{}, {120, 110}, 1, white());
    EXPECT_EQ(renderer.cached_shadow_count(), 0u);
}

TEST_F(QtRendererTest, BackdropBlurBlursWhatIsBelow) {
    Scene scene;
    for (int i = 0; i < 12; ++i)
        scene.paint_quad(
            Quad{{{float(i * 10), 0}, {5, 100}}, {}, rgb(0x000000), {}, transparent_black()});
    scene.paint_backdrop_blur(BackdropBlur{{{20, 20}, {80, 60}}, Corners<>::all(10), 8});
    scene.paint_quad(
        Quad{{{20, 20}, {80, 60}}, Corners<>::all(10), rgba(0xffffff40), {}, transparent_black()});
    scene.finish();
    renderer.render(scene, {120, 100}, 1, white());
    EXPECT_EQ(testing::compare_with_reference(renderer.image(), "backdrop_blur"), "");
    // Outside: sharp black and white stripes. Inside: a mid grey.
    EXPECT_EQ(pixel(41, 10), QColor(Qt::black));
    EXPECT_EQ(pixel(47, 10), QColor(Qt::white));
    EXPECT_GT(pixel(41, 50).red(), 0x60);
    EXPECT_LT(pixel(47, 50).red(), 0xf0);
}

// Glass over pixels it already blurred, at the same place, is not blurred again.
TEST_F(QtRendererTest, ABackdropBlurOverUnchangedPixelsIsNotComputedAgain) {
    auto scene_with = [](Hsla under, Hsla beside) {
        Scene s;
        s.paint_quad(Quad{{{0, 0}, {120, 100}}, {}, rgb(0xffffff), {}, transparent_black()});
        s.paint_quad(Quad{{{30, 30}, {20, 20}}, {}, under, {}, transparent_black()});
        s.paint_quad(Quad{{{100, 85}, {10, 10}}, {}, beside, {}, transparent_black()});
        s.paint_backdrop_blur(BackdropBlur{{{20, 20}, {50, 40}}, Corners<>::all(4), 6});
        s.finish();
        return s;
    };
    renderer.render(scene_with(rgb(0xff0000), rgb(0x00ff00)), {120, 100}, 1, white());
    EXPECT_EQ(renderer.blurs_computed(), 1u);
    const QImage first = renderer.image();
    // Something changes away from the glass: the blur is the last one.
    renderer.render(scene_with(rgb(0xff0000), rgb(0x0000ff)), {120, 100}, 1, white());
    EXPECT_EQ(renderer.blurs_computed(), 1u);
    EXPECT_EQ(renderer.image().pixelColor(40, 40), first.pixelColor(40, 40));
    // What lies under it changes: blurred again there only, and it shows as a whole blur would.
    const Scene changed = scene_with(rgb(0x0000ff), rgb(0x0000ff));
    renderer.render(changed, {120, 100}, 1, white());
    EXPECT_EQ(renderer.blurs_computed(), 1u);
    EXPECT_NE(renderer.image().pixelColor(40, 40), first.pixelColor(40, 40));
    QtRenderer fresh;
    fresh.render(changed, {120, 100}, 1, white());
    EXPECT_EQ(fresh.blurs_computed(), 1u);
    EXPECT_TRUE(renderer.image() == fresh.image());
}

TEST_F(QtRendererTest, WavyUnderline) {
    Scene scene;
    scene.paint_underline(Underline{{10, 10}, 100, 1, rgb(0xe03030), true});
    scene.paint_underline(Underline{{10, 30}, 100, 2, rgb(0x3030e0), false});
    scene.paint_strikethrough(Strikethrough{{10, 40}, 100, 1, rgb(0x000000)});
    scene.finish();
    renderer.render(scene, {120, 50}, 1, white());
    EXPECT_EQ(testing::compare_with_reference(renderer.image(), "wavy_underline"), "");
    // The wave stays inside its band and reaches both its top and bottom.
    bool top = false, bottom = false;
    for (int x = 10; x < 110; ++x) {
        if (pixel(x, 10).red() > 200 && pixel(x, 10).green() < 200)
            top = true;
        if (pixel(x, 13).red() > 200 && pixel(x, 13).green() < 200)
            bottom = true;
        EXPECT_EQ(pixel(x, 8), QColor(Qt::white));
        EXPECT_EQ(pixel(x, 20), QColor(Qt::white));
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
}

// Masks clip, and a higher layer paints over a later push of a lower one.
TEST_F(QtRendererTest, MasksAndLayers) {
    Scene scene;
    scene.push_layer(1);
    scene.paint_quad(Quad{{{0, 0}, {20, 20}}, {}, rgb(0x00ff00), {}, transparent_black()});
    scene.pop_layer();
    scene.paint_quad(Quad{{{0, 0}, {40, 40}}, {}, rgb(0xff0000), {}, transparent_black()});
    scene.push_content_mask({{30, 30}, {5, 5}});
    scene.paint_quad(Quad{{{0, 0}, {40, 40}}, {}, rgb(0x0000ff), {}, transparent_black()});
    scene.pop_content_mask();
    scene.finish();
    renderer.render(scene, {40, 40}, 1, white());
    EXPECT_EQ(pixel(10, 10), QColor(0, 0xff, 0));
    EXPECT_EQ(pixel(25, 25), QColor(0xff, 0, 0));
    EXPECT_EQ(pixel(32, 32), QColor(0, 0, 0xff));
}

// A first rectangle that covers the whole target stands in for the clear; whether it does or
// not, the frame is the one drawn with the clear first.
TEST_F(QtRendererTest, AFirstRectangleOverTheWholeTargetGivesTheSameFrameAsTheClear) {
    struct Case {
        const char* name;
        Quad first;
        std::optional<Bounds<>> mask;
        float scale;
        bool after_an_empty_quad = false;
    };
    const Hsla teal = rgb(0x207080);
    const Case cases[] = {
        {"opaque, exact", Quad{{{0, 0}, {40, 30}}, {}, teal, {}, transparent_black()}, std::nullopt,
         1},
        {"opaque, larger", Quad{{{-5, -5}, {60, 60}}, {}, teal, {}, transparent_black()},
         std::nullopt, 1},
        {"opaque, scaled", Quad{{{0, 0}, {20, 15}}, {}, teal, {}, transparent_black()},
         std::nullopt, 2},
        {"one pixel short", Quad{{{0, 0}, {39.5f, 30}}, {}, teal, {}, transparent_black()},
         std::nullopt, 1},
        {"translucent",
         Quad{{{0, 0}, {40, 30}}, {}, Hsla{0.5f, 0.5f, 0.3f, 0.5f}, {}, transparent_black()},
         std::nullopt, 1},
        {"rounded", Quad{{{0, 0}, {40, 30}}, Corners<>::all(6), teal, {}, transparent_black()},
         std::nullopt, 1},
        {"bordered", Quad{{{0, 0}, {40, 30}}, {}, teal, Edges<>{2, 2, 2, 2}, rgb(0xff0000)},
         std::nullopt, 1},
        {"masked", Quad{{{0, 0}, {40, 30}}, {}, teal, {}, transparent_black()},
         Bounds<>{{5, 5}, {10, 10}}, 1},
        {"after an empty quad", Quad{{{0, 0}, {40, 30}}, {}, teal, {}, transparent_black()},
         std::nullopt, 1, true},
    };
    // `lead`: a first primitive that draws nothing and is no rectangle, so the clear comes first.
    auto draw = [&](const Case& c, bool lead) {
        Scene scene;
        if (lead)
            scene.paint_strikethrough(Strikethrough{{0, 0}, 0, 1, transparent_black()});
        if (c.after_an_empty_quad)
            scene.paint_quad(
                Quad{{{0, 0}, {40, 30}}, {}, transparent_black(), {}, transparent_black()});
        if (c.mask)
            scene.push_content_mask(*c.mask);
        scene.paint_quad(c.first);
        if (c.mask)
            scene.pop_content_mask();
        scene.paint_quad(Quad{{{4, 4}, {8, 8}}, {}, rgb(0xffcc00), {}, transparent_black()});
        scene.finish();
        renderer.render(scene, {40, 30}, c.scale, white());
        return renderer.image().copy();
    };
    for (const Case& c : cases) {
        QImage fast = draw(c, false);
        QImage cleared = draw(c, true);
        EXPECT_EQ(fast, cleared) << c.name;
    }
    QImage frame = draw(cases[0], false);
    EXPECT_EQ(frame.pixelColor(30, 20), QColor(0x20, 0x70, 0x80));
    EXPECT_EQ(frame.pixelColor(6, 6), QColor(0xff, 0xcc, 0x00));
}

TEST_F(QtRendererTest, ScalesToDevicePixels) {
    Scene scene;
    scene.paint_quad(Quad{{{10, 10}, {10, 10}}, {}, rgb(0x000000), {}, transparent_black()});
    scene.finish();
    renderer.render(scene, {60, 60}, 2, white());
    EXPECT_EQ(pixel(21, 21), QColor(Qt::black));
    EXPECT_EQ(pixel(39, 39), QColor(Qt::black));
    EXPECT_EQ(pixel(41, 41), QColor(Qt::white));
}

TEST_F(QtRendererTest, TintsMonochromeSvgAndCachesBySizeAndColour) {
    auto svg = SvgData::from_bytes(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect x="0" y="0" width="5" height="10" fill="#123456"/></svg>)");
    Scene scene;
    scene.paint_svg(MonochromeSvg{{{0, 0}, {20, 20}}, rgb(0xff0000), svg});
    scene.paint_svg(MonochromeSvg{{{20, 0}, {20, 20}}, rgb(0x00ff00), svg});
    scene.finish();
    renderer.render(scene, {40, 20}, 1, white());
    EXPECT_EQ(pixel(5, 10), QColor(0xff, 0, 0));
    EXPECT_EQ(pixel(15, 10), QColor(Qt::white));
    EXPECT_EQ(pixel(25, 10), QColor(0, 0xff, 0));
    EXPECT_EQ(renderer.cached_svg_count(), 2u);
}

// A kept icon or shadow costs its pixels: painting it leaves no paint engine behind with it.
TEST_F(QtRendererTest, KeptPicturesHoldOnlyTheirPixels) {
    auto svg = SvgData::from_bytes(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><path d="M1 1 L9 9" stroke="#000" stroke-width="2"/></svg>)");
    constexpr int kIcons = 24;
    auto scene_of = [&](uint32_t first_colour, int icons) {
        Scene scene;
        for (int i = 0; i < icons; ++i) {
            scene.paint_svg(MonochromeSvg{{{float(i % 8) * 16, float(i / 8) * 16}, {16, 16}},
                                          rgb(first_colour + uint32_t(i)),
                                          svg});
            scene.paint_shadow(Shadow{{{float(i) * 4, 60}, {20, 10}},
                                      Corners<>::all(2),
                                      {},
                                      4,
                                      0,
                                      rgba(((first_colour + uint32_t(i)) << 8) | 0x80)});
        }
        scene.finish();
        return scene;
    };
    // The back buffer, its engine and what painting needs the first time are there already.
    renderer.render(scene_of(0x100000, 1), {128, 80}, 1, white());
    const size_t before = mallinfo2().uordblks;
    renderer.render(scene_of(0x200000, kIcons), {128, 80}, 1, white());
    const size_t grown = mallinfo2().uordblks - before;
    ASSERT_EQ(renderer.cached_svg_count(), size_t(kIcons + 1));
    const size_t pixels = kIcons * 16 * 16 * 4 + renderer.cached_shadow_bytes();
    // An icon and a shadow each: a map entry and an image header apiece, well under a kibibyte;
    // an engine kept with each would add several.
    EXPECT_LT(grown, pixels + 2 * kIcons * 1024);
}

TEST_F(QtRendererTest, ImagesWithGreyscale) {
    // One opaque red pixel, drawn in colour and in grey.
    auto image = ImageData::from_bgra(1, 1, {0, 0, 255, 255});
    Scene scene;
    scene.paint_image(ImagePrimitive{{{0, 0}, {10, 10}}, {}, false, image});
    scene.paint_image(ImagePrimitive{{{10, 0}, {10, 10}}, {}, true, image});
    scene.finish();
    renderer.render(scene, {20, 10}, 1, white());
    EXPECT_EQ(pixel(5, 5), QColor(0xff, 0, 0));
    QColor grey = pixel(15, 5);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
}

// The renderer draws premultiplied pixels. Opaque images and images made premultiplied are
// drawn from their own bytes; only translucent straight-alpha ones (and greyscale renditions)
// cost a copy.
// A large blurred shadow is kept with its middle cut out and drawn in pieces, pixel for pixel
// what blurring the whole shape gives.
TEST_F(QtRendererTest, ALargeShadowIsKeptSmallAndDrawnWhole) {
    const Bounds<> box{{40, 30}, {420, 260}};
    const float blur = 16;
    const Hsla colour = rgba(0x203040c0);
    Scene scene;
    scene.paint_shadow(Shadow{box, Corners<>::all(10), {0, 8}, blur, 2, colour});
    scene.finish();
    renderer.render(scene, {500, 340}, 1, transparent_black());

    // The same shadow blurred whole, as the renderer did before.
    const float margin = blur * 1.5f + 1;
    Bounds<> shape = box.offset({0, 8}).dilate(2);
    QImage whole(int(std::ceil(shape.size.width + 2 * margin)),
                 int(std::ceil(shape.size.height + 2 * margin)),
                 QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
        QPainter p(&whole);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(margin, margin, shape.size.width, shape.size.height), 12, 12);
        p.fillPath(path, QColor(0x20, 0x30, 0x40, 0xc0));
    }
    blur_image(whole, blur / 2);
    QImage expected(500, 340, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter p(&expected);
        p.drawImage(QPointF(shape.left() - margin, shape.top() - margin), whole);
    }
    int worst = 0;
    for (int y = 0; y < 340; ++y) {
        for (int x = 0; x < 500; ++x) {
            QRgb a = renderer.image().pixel(x, y), b = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                              std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 2);
    EXPECT_LT(renderer.cached_shadow_bytes(), size_t(whole.sizeInBytes()) / 8);
}

TEST_F(QtRendererTest, ImagesAreCopiedOnlyToPremultiplyThem) {
    struct Case {
        const char* name;
        std::shared_ptr<const ImageData> image;
        size_t copied_bytes;
        QColor over_white;
    };
    // 2x2 pixels of one colour: opaque blue; half-transparent red, straight and premultiplied.
    auto pixels = [](std::array<uint8_t, 4> bgra) {
        std::vector<uint8_t> v;
        for (int i = 0; i < 4; ++i)
            v.insert(v.end(), bgra.begin(), bgra.end());
        return v;
    };
    const Case cases[] = {
        {"opaque", ImageData::from_bgra(2, 2, pixels({255, 0, 0, 255})), 0, QColor(0, 0, 0xff)},
        {"translucent", ImageData::from_bgra(2, 2, pixels({0, 0, 255, 128})), 16,
         QColor(0xff, 0x7f, 0x7f)},
        {"premultiplied", ImageData::from_premultiplied_bgra(2, 2, pixels({0, 0, 128, 128})), 0,
         QColor(0xff, 0x7f, 0x7f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtRenderer fresh;
        Scene scene;
        scene.paint_image(ImagePrimitive{{{0, 0}, {10, 10}}, {}, false, c.image});
        scene.finish();
        fresh.render(scene, {10, 10}, 1, white());
        EXPECT_EQ(fresh.cached_image_bytes(), c.copied_bytes);
        QColor seen = fresh.image().pixelColor(5, 5);
        EXPECT_NEAR(seen.red(), c.over_white.red(), 1);
        EXPECT_NEAR(seen.green(), c.over_white.green(), 1);
        EXPECT_NEAR(seen.blue(), c.over_white.blue(), 1);

        // A greyscale rendition is a copy of its own.
        Scene grey;
        grey.paint_image(ImagePrimitive{{{0, 0}, {10, 10}}, {}, true, c.image});
        grey.finish();
        fresh.render(grey, {10, 10}, 1, white());
        EXPECT_EQ(fresh.cached_image_bytes(), c.copied_bytes + 16);
    }
}

// A straight-alpha picture is drawn from its own bytes only when every one of its pixels is
// opaque: one translucent pixel anywhere (in the runs of pixels looked at together, at their
// edges, or among the last few) makes it copied to be premultiplied.
TEST_F(QtRendererTest, OneTranslucentPixelAnywhereMakesAPictureCopied) {
    constexpr int kWidth = 67, kHeight = 5;  // 335 pixels: two runs of 128 and 79 after them
    constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;
    const std::optional<int> translucent[] = {std::nullopt, 0, 1, 127, 128, 200, 255, 256, 334};
    for (const auto at : translucent) {
        SCOPED_TRACE(at ? std::to_string(*at) : "none");
        std::vector<uint8_t> bgra(kBytes, 0xff);
        if (at)
            bgra[size_t(*at) * 4 + 3] = 254;
        QtRenderer fresh;
        Scene scene;
        scene.paint_image(ImagePrimitive{{{0, 0}, {float(kWidth), float(kHeight)}},
                                         {},
                                         false,
                                         ImageData::from_bgra(kWidth, kHeight, std::move(bgra))});
        scene.finish();
        fresh.render(scene, {kWidth, kHeight}, 1, white());
        EXPECT_EQ(fresh.cached_image_bytes(), at ? kBytes : 0);
    }
}

// A picture decoded premultiplied draws exactly as its straight decode does, from its own pixels:
// the renderer makes no premultiplied copy of it.
TEST_F(QtRendererTest, APictureDecodedPremultipliedDrawsTheSameWithoutACopy) {
    QImage source(24, 16, QImage::Format_RGBA8888);
    for (int y = 0; y < source.height(); ++y) {
        uchar* line = source.scanLine(y);
        for (int x = 0; x < source.width() * 4; ++x)
            line[x] = uchar((x * 37 + y * 101) ^ (x * y));
    }
    // A plain PNG decodes through libpng, one with a gamma of its own through Qt's reader.
    QImage with_gamma = source.convertToFormat(QImage::Format_ARGB32);
    with_gamma.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
    for (const QImage& picture : {source, with_gamma}) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
        const std::string_view bytes(png.constData(), size_t(png.size()));
        auto straight = decode_image(bytes);
        ImageDecodeOptions options;
        options.alpha = ImageAlpha::Premultiplied;
        auto premultiplied = decode_image(bytes, options);
        ASSERT_TRUE(straight.ok()) << straight.error().to_string();
        ASSERT_TRUE(premultiplied.ok()) << premultiplied.error().to_string();
        EXPECT_FALSE((*straight)->premultiplied);
        EXPECT_TRUE((*premultiplied)->premultiplied);
        auto draw = [](const std::shared_ptr<const ImageData>& image, size_t& copied) {
            QtRenderer fresh;
            Scene scene;
            scene.paint_image(ImagePrimitive{{{3, 2}, {48, 32}}, {}, false, image});
            scene.finish();
            fresh.render(scene, {56, 40}, 1, rgb(0x204060));
            copied = fresh.cached_image_bytes();
            return fresh.image().copy();
        };
        size_t straight_copy = 0, premultiplied_copy = 0;
        const QImage drawn = draw(*straight, straight_copy);
        EXPECT_TRUE(drawn == draw(*premultiplied, premultiplied_copy));
        EXPECT_EQ(straight_copy, size_t(24 * 16 * 4));
        EXPECT_EQ(premultiplied_copy, 0u);
    }
}

TEST_F(QtRendererTest, FillsAndStrokesPaths) {
    auto square = PathBuilder()
                      .move_to({5, 5})
                      .line_to({35, 5})
                      .line_to({35, 35})
                      .line_to({5, 35})
                      .close()
                      .build();
    ASSERT_TRUE(square.ok());
    Scene scene;
    scene.paint_path(PathPrimitive{*square, PathFill{rgb(0x0000ff)}});
    scene.paint_path(
        PathPrimitive{*square, PathStroke{rgb(0xff0000), 4, LineCap::Butt, LineJoin::Miter, 4}});
    scene.finish();
    renderer.render(scene, {40, 40}, 1, white());
    EXPECT_EQ(pixel(20, 20), QColor(0, 0, 0xff));
    EXPECT_EQ(pixel(5, 20), QColor(0xff, 0, 0));
    EXPECT_EQ(pixel(4, 4), QColor(0xff, 0, 0));  // mitred corner
    EXPECT_EQ(pixel(1, 1), QColor(Qt::white));
}

// What is drawn again of a frame keeps to the content masks, as the whole frame does: a row
// scrolled to a list's edge is drawn again there without the list's rows spilling past it.
TEST_F(QtRendererTest, APartDrawnAgainKeepsToTheMasks) {
    const auto list = [](float row_y) {
        Scene s;
        s.paint_quad(Quad{{{0, 0}, {100, 100}}, {}, rgb(0x202020), {}, transparent_black()});
        s.push_content_mask({{0, 0}, {100, 50}});
        // The list's rows go on below its edge.
        s.paint_quad(Quad{{{0, 0}, {100, 100}}, {}, rgb(0x808080), {}, transparent_black()});
        s.paint_quad(Quad{{{30, row_y}, {20, 20}}, {}, rgb(0xff0000), {}, transparent_black()});
        s.pop_content_mask();
        s.finish();
        return s;
    };
    const Scene before = list(10), after = list(40);
    QImage shown(100, 100, QImage::Format_ARGB32_Premultiplied);
    renderer.render_into(shown, before, 1, transparent_black());
    std::vector<QRect> regions;
    for (const Bounds<>& r : QtRenderer::damage_rects(before, after))
        regions.push_back(
            QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height).toAlignedRect());
    ASSERT_FALSE(regions.empty());
    renderer.render_regions_into(shown, after, 1, transparent_black(), regions);
    QImage whole(100, 100, QImage::Format_ARGB32_Premultiplied);
    renderer.render_into(whole, after, 1, transparent_black());
    EXPECT_EQ(shown.pixelColor(40, 50), QColor(0x20, 0x20, 0x20)) << "below the list's edge";
    EXPECT_TRUE(shown == whole);
}

// Where the frosted bar of a page lies: over its first rows, as a pane's header, or along the
// window's bottom edge, as a chat's composer.
enum class Bar { Header, Footer };

Bounds<> bar_bounds(Bar bar) {
    return bar == Bar::Header ? Bounds<>{{0, 0}, {400, 30}} : Bounds<>{{0, 430}, {400, 30}};
}

// A page of `lines` rows under a frosted bar (blur 8, the header unless said), with a gutter
// painted after the rows; `change` edits it.
Scene page(const std::function<void(Scene&, int row)>& row_extra = {},
           Hsla row_colour = rgb(0x808080), int changed_row = -1, Bar bar = Bar::Header) {
    Scene s;
    s.paint_quad(Quad{{{0, 0}, {400, 460}}, {}, rgb(0x101010), {}, transparent_black()});
    for (int row = 0; row < 20; ++row) {
        const Hsla colour = row == changed_row ? row_colour : rgb(0x808080);
        s.paint_quad(Quad{{{40, 10 + row * 22.f}, {200, 12}}, {}, colour, {}, transparent_black()});
        if (row_extra)
            row_extra(s, row);
    }
    s.paint_quad(Quad{{{0, 0}, {30, 460}}, {}, rgb(0x202020), {}, transparent_black()});
    s.paint_backdrop_blur(BackdropBlur{bar_bounds(bar), {}, 8});
    s.paint_quad(Quad{bar_bounds(bar), {}, rgba(0x30303080), {}, transparent_black()});
    s.finish();
    return s;
}

// Only what changed is drawn again, plus what a blur near it reads; drawing the new scene there
// over the old frame gives the whole new frame, pixel for pixel.
TEST_F(QtRendererTest, DamageCoversWhatChangedAndWhatABlurReadsOfIt) {
    const Scene before = page();
    struct Case {
        const char* what;
        Scene after;
        Bounds<> within;  // the damage lies inside this
        float min_top;    // and reaches at least this high (a blur read above the change)
    } cases[] = {
        {"no change", page(), {}, 0},
        {"a row far from the header changes colour",
         page({}, rgb(0xff0000), 10),
         {{39, 229}, {202, 14}},
         1e9f},
        {"a mark appears after a row",
         page([](Scene& s, int row) {
             if (row == 5)
                 s.paint_quad(
                     Quad{{{250, 120}, {8, 12}}, {}, rgb(0x00ff00), {}, transparent_black()});
         }),
         {{249, 119}, {10, 14}},
         1e9f},
        {"a row under the header's blur changes colour",
         page({}, rgb(0xff0000), 0),
         {{-20, -20}, {440, 80}},
         0},
    };
    for (auto& c : cases) {
        const Bounds<> damage = QtRenderer::damage(before, c.after);
        if (c.within.size.empty()) {
            EXPECT_TRUE(damage.size.empty()) << c.what;
            continue;
        }
        ASSERT_FALSE(damage.size.empty()) << c.what;
        EXPECT_GE(damage.left(), c.within.left()) << c.what;
        EXPECT_GE(damage.top(), c.within.top()) << c.what;
        EXPECT_LE(damage.right(), c.within.right()) << c.what;
        EXPECT_LE(damage.bottom(), c.within.bottom()) << c.what;
        if (c.min_top < 1e9f) {
            EXPECT_LE(damage.top(), c.min_top) << c.what;
        }
        // The old frame, drawn again inside the damage.
        QImage shown(400, 460, QImage::Format_ARGB32_Premultiplied);
        renderer.render_into(shown, before, 1, transparent_black());
        const QRect region =
            QRectF(damage.origin.x, damage.origin.y, damage.size.width, damage.size.height)
                .toAlignedRect();
        renderer.render_region_into(shown, c.after, 1, transparent_black(), region);
        QImage whole(400, 460, QImage::Format_ARGB32_Premultiplied);
        renderer.render_into(whole, c.after, 1, transparent_black());
        EXPECT_TRUE(shown == whole) << c.what;
    }
}

// Changes apart from each other are drawn again each in its own rectangle, even where one
// crosses what a blur reads; a blur that a change reaches is drawn again with all it reads;
// however many changes there are, a few rectangles hold them; and the rectangles drawn over
// the old frame give the whole new frame, pixel for pixel.
TEST_F(QtRendererTest, DamageOfChangesApartIsARectangleEach) {
    const Scene before = page();
    auto marks = [](std::vector<int> rows) {
        return page([rows](Scene& s, int row) {
            if (std::find(rows.begin(), rows.end(), row) != rows.end())
                s.paint_quad(Quad{
                    {{250, 10 + row * 22.f}, {8, 12}}, {}, rgb(0x00ff00), {}, transparent_black()});
        });
    };
    struct Case {
        const char* what;
        Scene after;
        size_t rects;
        float max_area;  // the rectangles together hold no more than this
    } cases[] = {
        {"two marks far apart", marks({2, 18}), 2, 2 * 14 * 16},
        {"a mark next to a changed row joins it",
         page(
             [](Scene& s, int row) {
                 if (row == 10)
                     s.paint_quad(
                         Quad{{{241, 230}, {8, 12}}, {}, rgb(0x00ff00), {}, transparent_black()});
             },
             rgb(0xff0000), 10),
         1, 230 * 16},
        {"a row under the header's blur and a mark far below", marks({0, 18}), 2,
         440 * 80 + 14 * 16},
        {"a thin guide from what the header's blur reads down to the bottom",
         page([](Scene& s, int row) {
             if (row == 19)
                 s.paint_quad(
                     Quad{{{300, 34}, {2, 416}}, {}, rgb(0x00ff00), {}, transparent_black()});
         }),
         2, 440 * 80 + 4 * 420},
        {"marks on every row",
         marks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
         QtRenderer::kMaxDamageRects, 430 * 490},
    };
    for (auto& c : cases) {
        const std::vector<Bounds<>> rects = QtRenderer::damage_rects(before, c.after);
        if (c.rects == QtRenderer::kMaxDamageRects)
            EXPECT_LE(rects.size(), c.rects) << c.what;
        else
            EXPECT_EQ(rects.size(), c.rects) << c.what;
        float total = 0;
        for (const Bounds<>& r : rects)
            total += r.size.width * r.size.height;
        EXPECT_LE(total, c.max_area) << c.what;
        QImage shown(400, 460, QImage::Format_ARGB32_Premultiplied);
        renderer.render_into(shown, before, 1, transparent_black());
        std::vector<QRect> regions;
        for (const Bounds<>& r : rects)
            regions.push_back(
                QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height).toAlignedRect());
        renderer.render_regions_into(shown, c.after, 1, transparent_black(), regions);
        QImage whole(400, 460, QImage::Format_ARGB32_Premultiplied);
        renderer.render_into(whole, c.after, 1, transparent_black());
        EXPECT_TRUE(shown == whole) << c.what;
    }
}

// Glass in both frames at the same place is drawn again only where a change beneath it reaches
// through the blur, from what it read last time and the new pixels there: a row changed in
// what the header reads (as a typed key in the first line under a pane header) redraws the
// corner of the header above it, not the whole header; a change far from it leaves the glass
// alone. Either way the frame shown is the whole new frame, pixel for pixel, at any scale. Glass
// along the window's bottom edge reads up to that edge: a change there (a mark in the composer's
// last line) is drawn again through it down to the edge's last row.
TEST_F(QtRendererTest, KeptGlassIsDrawnAgainOnlyWhereAChangeBeneathReachesIt) {
    const auto mark_at_the_bottom = [](Scene& s, int row) {
        if (row == 19)
            s.paint_quad(Quad{{{250, 448}, {8, 12}}, {}, rgb(0x00ff00), {}, transparent_black()});
    };
    struct Case {
        const char* what;
        Scene after;
        float scale;
        float max_right;                  // the damage ends left of this
        std::optional<QPoint> reblurred;  // a pixel of the glass the change shows through
        Bar bar = Bar::Header;
    } cases[] = {
        {"a row below the glass, in what it reads", page({}, rgb(0xff0000), 1), 1, 262,
         QPoint(120, 28)},
        {"the same at twice the pixels", page({}, rgb(0xff0000), 1), 2, 262, QPoint(120, 28)},
        {"a row under the glass", page({}, rgb(0xff0000), 0), 1, 262, QPoint(120, 16)},
        {"a row far below the glass", page({}, rgb(0xff0000), 12), 1, 400, std::nullopt},
        {"a mark under glass at the bottom edge, reaching it",
         page(mark_at_the_bottom, rgb(0x808080), -1, Bar::Footer), 1, 290, QPoint(254, 459),
         Bar::Footer},
        {"the same at twice the pixels", page(mark_at_the_bottom, rgb(0x808080), -1, Bar::Footer),
         2, 290, QPoint(254, 459), Bar::Footer},
    };
    for (auto& c : cases) {
        const Scene before = page({}, rgb(0x808080), -1, c.bar);
        const Bounds<> glass = bar_bounds(c.bar);
        const std::vector<Bounds<>> rects = QtRenderer::damage_rects(before, c.after);
        ASSERT_FALSE(rects.empty()) << c.what;
        bool touches_glass = false;
        for (const Bounds<>& r : rects) {
            EXPECT_LE(r.right(), c.max_right) << c.what;
            touches_glass = touches_glass || r.intersects(glass);
        }
        EXPECT_EQ(touches_glass, c.reblurred.has_value()) << c.what;
        const QSize size(int(400 * c.scale), int(460 * c.scale));
        QtRenderer drawing;
        QImage shown(size, QImage::Format_ARGB32_Premultiplied);
        drawing.render_into(shown, before, c.scale, transparent_black());
        const QImage old_frame = shown.copy();
        const size_t blurred = drawing.blurs_computed();
        std::vector<QRect> regions;
        for (const Bounds<>& r : rects)
            regions.push_back(QRectF(r.origin.x * c.scale, r.origin.y * c.scale,
                                     r.size.width * c.scale, r.size.height * c.scale)
                                  .toAlignedRect());
        drawing.render_regions_into(shown, c.after, c.scale, transparent_black(), regions);
        EXPECT_EQ(drawing.blurs_computed(), blurred) << c.what << ": no whole blur again";
        QtRenderer fresh;
        QImage whole(size, QImage::Format_ARGB32_Premultiplied);
        fresh.render_into(whole, c.after, c.scale, transparent_black());
        EXPECT_TRUE(shown == whole) << c.what;
        if (c.reblurred) {
            const QPoint at = *c.reblurred * c.scale;
            EXPECT_NE(shown.pixelColor(at), old_frame.pixelColor(at)) << c.what;
        }
        const QPoint far = QPoint(380, int(glass.top()) + 15) * c.scale;
        EXPECT_EQ(shown.pixelColor(far), old_frame.pixelColor(far)) << c.what;
    }
}

}  // namespace
}  // namespace gui
