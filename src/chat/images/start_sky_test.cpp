#include "chat/images/start_sky.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::chat {
namespace {

TEST(StartSkyTest, MotifAlphaIsScaledTo16Percent) {
    EXPECT_EQ(sky_pixel_alpha(255), 40);
    EXPECT_EQ(sky_pixel_alpha(100), 16);
    EXPECT_EQ(sky_pixel_alpha(0), 0);
}

TEST(StartSkyTest, ThePictureIsOnlyEnlargedAndAnchoredBottomLeft) {
    struct Case {
        gui::Size<> viewport;
        gui::Bounds<> expected;
    };
    const Case cases[] = {
        {{1280, 720}, {{0, -360}, {1920, 1080}}},
        {{3840, 1000}, {{0, -1160}, {3840, 2160}}},
        {{1920, 2160}, {{0, 0}, {3840, 2160}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sky_bounds(c.viewport), c.expected);
}

// The picture is made premultiplied (as the renderer draws it): each channel is the tint's
// scaled by the pixel's alpha, rounded. Every pixel is the motif's, as made afresh: the motif
// kept packed between pictures loses nothing.
TEST(StartSkyTest, TheTintColoursEveryPixelAndTheMotifKeepsItsAlpha) {
    auto image = sky_image(0x3322F1);
    ASSERT_EQ(image->width, kSkyMotifWidth);
    ASSERT_EQ(image->height, kSkyMotifHeight);
    EXPECT_TRUE(image->premultiplied);
    const std::vector<uint8_t> alpha = make_sky_alpha();
    ASSERT_EQ(alpha.size() * 4, image->bgra.size());
    bool some_visible = false;
    for (size_t i = 0; i < alpha.size(); ++i) {
        const int a = sky_pixel_alpha(alpha[i]);
        ASSERT_EQ(image->bgra[i * 4 + 0], (0x33 * a + 127) / 255);
        ASSERT_EQ(image->bgra[i * 4 + 1], (0x22 * a + 127) / 255);
        ASSERT_EQ(image->bgra[i * 4 + 2], (0xF1 * a + 127) / 255);
        ASSERT_EQ(image->bgra[i * 4 + 3], a);
        some_visible |= a > 0;
    }
    EXPECT_TRUE(some_visible);
}

TEST(StartSkyTest, TheCacheKeepsOnlyTheNewestTints) {
    auto first = sky_image(1);
    EXPECT_EQ(sky_image(1), first);
    // Every picture is still drawn somewhere.
    std::vector<std::shared_ptr<const gui::ImageData>> drawn;
    for (uint32_t tint = 2; tint < 2 + 2 * kSkyCacheLimit; ++tint)
        drawn.push_back(sky_image(tint));
    EXPECT_EQ(sky_cache_size(), kSkyCacheLimit);
    EXPECT_NE(sky_image(1), first);
}

// Once no start view draws a tint, its picture is let go; when one shows again the picture is
// made anew, pixel for pixel the same.
TEST(StartSkyTest, APictureNobodyDrawsIsLetGoAndMadeTheSameAgain) {
    auto shown = sky_image(0x5A9E21);
    const std::weak_ptr<const gui::ImageData> held = shown;
    const std::vector<uint8_t> pixels = shown->bgra;
    const std::size_t before = sky_cache_size();
    shown.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(sky_cache_size(), before - 1);
    auto again = sky_image(0x5A9E21);
    EXPECT_EQ(again->width, kSkyMotifWidth);
    EXPECT_EQ(again->height, kSkyMotifHeight);
    EXPECT_TRUE(again->premultiplied);
    EXPECT_EQ(again->bgra, pixels);
}

// A window that paints one sky picture where `place` puts it, clipped to the window.
struct SkyPainter {
    std::function<gui::ImagePrimitive(gui::Size<>)> place;
    gui::AnyElement render(gui::Window&, gui::Context<SkyPainter>&) {
        auto placed = place;
        return gui::div().size_full().child(
            gui::canvas(nullptr, [placed](gui::Bounds<> bounds, gui::Window& w, gui::App&) {
                w.push_content_mask(bounds);
                w.scene().paint_image(placed(w.viewport_size()));
                w.pop_content_mask();
            }).absolute_fill());
    }
};

std::vector<uint8_t> render_sky(gui::Size<> viewport,
                                std::function<gui::ImagePrimitive(gui::Size<>)> place) {
    gui::TestAppContext cx;
    auto painter = cx.new_entity<SkyPainter>(SkyPainter{std::move(place)});
    auto window = gui::TestWindow::open(cx, gui::root_view(painter), viewport);
    window.run_until_parked();
    return window.render_rgba(gui::rgb(0x101010));
}

// A window smaller than the picture holds only the part it shows, and draws the very same
// pixels as with the whole picture, its edges included.
TEST(StartSkyTest, APartOfThePictureDrawsTheSamePixelsAsTheWhole) {
    struct Case {
        gui::Size<> viewport;
        SkyCrop crop;
    };
    const Case cases[] = {
        {{1100, 740}, {288, 192}},
        {{801, 483}, {208, 128}},
        // The margin reaches past the picture: all of it.
        {{1917, 1079}, {}},
        {{1920, 1080}, {}},
        // Enlarged: drawn whole.
        {{2400, 900}, {}},
    };
    for (const auto& [viewport, expected] : cases) {
        const SkyCrop crop = sky_crop(viewport);
        EXPECT_EQ(crop, expected) << viewport.width << "x" << viewport.height;
        auto whole = render_sky(viewport, [](gui::Size<> v) {
            gui::ImagePrimitive image;
            image.bounds = sky_bounds(v);
            image.image = sky_image(0x3322F1);
            return image;
        });
        auto part = render_sky(viewport, [](gui::Size<> v) {
            gui::ImagePrimitive image;
            const SkyCrop c = sky_crop(v);
            image.bounds = sky_crop_bounds(v, c);
            image.image = sky_image(0x3322F1, c);
            EXPECT_EQ(image.image->width, c.width);
            EXPECT_EQ(image.image->height, c.height);
            return image;
        });
        ASSERT_EQ(whole.size(), part.size());
        EXPECT_TRUE(whole == part) << viewport.width << "x" << viewport.height;
    }
}

// A part is the motif's bottom-left corner in the tint, pixel for pixel.
TEST(StartSkyTest, APartIsTheBottomLeftCornerOfTheWholePicture) {
    const SkyCrop crop{96, 64};
    auto whole = sky_image(0x7DB7F5);
    auto part = sky_image(0x7DB7F5, crop);
    ASSERT_EQ(part->width, 96);
    ASSERT_EQ(part->height, 64);
    for (int y = 0; y < crop.height; ++y) {
        const size_t from =
            (static_cast<size_t>(kSkyMotifHeight - crop.height + y) * kSkyMotifWidth) * 4;
        ASSERT_TRUE(std::equal(part->bgra.begin() + y * crop.width * 4,
                               part->bgra.begin() + (y + 1) * crop.width * 4,
                               whole->bgra.begin() + from))
            << y;
    }
    EXPECT_EQ(sky_image(0x7DB7F5, crop), part) << "found again while held";
}

}  // namespace
}  // namespace zephrin::chat
