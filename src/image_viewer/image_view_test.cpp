/*
 * Exercises the view's zoom, pan and background rasterisation inside a test app context, with no
 * window drawn. Fixture creates a view as an entity and gives it its area; the tests then change
 * it through `cx.update` and look at it through `cx.read`. A rasterisation that was started stays
 * pending until `run_until_parked`, so a test can act while one is running.
 */
#include "image_viewer/image_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/input/focus_handle.h"
#include "gui/test/test_app_context.h"

namespace zephrin::image_viewer {
namespace {

// An opaque white picture at four bytes a pixel. The cast comes first so that the whole product is
// computed in `size_t`.
RasterSource raster(int width, int height) {
    return gui::ImageData::from_bgra(width, height,
                                     std::vector<uint8_t>(size_t(width) * height * 4, 0xFF));
}

// The text carries no size of its own; the view takes the size from `width` and `height`.
VectorSource vector(float width, float height) {
    auto tree = std::make_shared<image_preview::SvgTree>();
    tree->text = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    tree->width = width;
    tree->height = height;
    return tree;
}

struct Fixture {
    gui::TestAppContext cx;
    gui::FocusRegistry focus;

    // The area starts at the window's origin, so window and area coordinates agree in these tests.
    // For a vector source, `set_viewport` already starts the first rasterisation.
    gui::Entity<ImageView> view(ImageSource source, gui::Size<> area, float window_scale = 1) {
        auto v = cx.new_entity<ImageView>(ImageView(std::move(source), focus.create()));
        cx.update(v, [&](ImageView& iv, gui::Context<ImageView>& c) {
            iv.set_viewport({{0, 0}, area}, window_scale, c);
        });
        return v;
    }
    // Goes through `update`, not `read`, because `display_scale` also clamps the pan and so is not
    // const.
    float scale(const gui::Entity<ImageView>& v) {
        return cx.update(v, [](ImageView& iv, auto&) { return iv.display_scale(); });
    }
    void command(const gui::Entity<ImageView>& v, ZoomCommand c) {
        cx.update(
            v, [&](ImageView& iv, gui::Context<ImageView>& ctx) { iv.apply_zoom_command(c, ctx); });
    }
};

TEST(ImageView, FitsShrinkingOrEnlarging) {
    Fixture f;
    auto big = f.view(raster(4000, 3000), {800, 600});
    // The smaller ratio wins: 800 / 4000 and 600 / 3000 are both 0.2. Being below 100 %, it is the
    // same in both fit modes.
    EXPECT_FLOAT_EQ(f.scale(big), 0.2f);
    f.command(big, ZoomCommand::Fit);
    EXPECT_FLOAT_EQ(f.scale(big), 0.2f);
    auto small = f.view(raster(100, 50), {800, 600});
    // The area would allow min(800 / 100, 600 / 50) = 8, but the initial FitShrink mode stops at
    // 1; only the Fit command below reaches 8.
    EXPECT_FLOAT_EQ(f.scale(small), 1.0f);
    f.command(small, ZoomCommand::Fit);
    EXPECT_FLOAT_EQ(f.scale(small), 8.0f);
    f.command(small, ZoomCommand::ActualSize);
    EXPECT_FLOAT_EQ(f.scale(small), 1.0f);
}

TEST(ImageView, ZoomStepsAndBounds) {
    Fixture f;
    auto v = f.view(raster(1000, 1000), {1000, 1000});
    f.cx.update(v, [](ImageView& iv, gui::Context<ImageView>& c) { iv.zoom_to(0.6f, {}, c); });
    // One step multiplies or divides by `kZoomStep`: 0.6 × 1.2 = 0.72, and back to 0.6.
    f.command(v, ZoomCommand::In);
    EXPECT_NEAR(f.scale(v), 0.72f, 1e-6);
    f.command(v, ZoomCommand::Out);
    EXPECT_NEAR(f.scale(v), 0.6f, 1e-6);
    struct Case {
        float zoom, stored;
    };
    // Finite positive zooms outside the range are stored as the nearest bound. The small one must
    // come last, as the next loop expects its result to be still there.
    for (Case c : {Case{100, 64}, Case{0.0000001f, 0.000001f}}) {
        f.cx.update(
            v, [&](ImageView& iv, gui::Context<ImageView>& ctx) { iv.zoom_to(c.zoom, {}, ctx); });
        EXPECT_FLOAT_EQ(f.cx.read(v).custom_zoom(), c.stored);
    }
    // Infinity is ignored like the others, not clamped to 64, so the stored zoom stays at the
    // minimum.
    for (float bad : {0.f, -2.f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
        f.cx.update(v,
                    [&](ImageView& iv, gui::Context<ImageView>& ctx) { iv.zoom_to(bad, {}, ctx); });
        EXPECT_FLOAT_EQ(f.cx.read(v).custom_zoom(), 0.000001f);
    }
}

TEST(ImageView, PanStaysWithinTheOverflow) {
    Fixture f;
    auto v = f.view(raster(400, 300), {800, 600});
    f.cx.update(v, [](ImageView& iv, gui::Context<ImageView>& c) {
        // At 0.5 the picture is 200 × 150 in an 800 × 600 area: nothing overflows, so a drag of
        // 190 each way leaves the pan at zero.
        iv.zoom_to(0.5f, {}, c);
        iv.begin_drag({10, 10}, c);
        iv.drag_to({200, 200}, c);
    });
    EXPECT_EQ(f.cx.read(v).pan(), (gui::Point<>{0, 0}));
    f.cx.update(v, [](ImageView& iv, gui::Context<ImageView>& c) {
        iv.end_drag(c);
        iv.zoom_to(4, {}, c);
        iv.begin_drag({0, 0}, c);
        iv.drag_to({5000, -5000}, c);
    });
    // 1600 × 1200 drawn in 800 × 600: 400 and 300 of overflow each way.
    EXPECT_EQ(f.cx.read(v).pan(), (gui::Point<>{400, -300}));
}

TEST(ImageView, WheelZoomKeepsThePointUnderThePointer) {
    Fixture f;
    auto v = f.view(raster(1000, 1000), {500, 500});
    f.cx.update(v, [](ImageView& iv, gui::Context<ImageView>& c) { iv.zoom_to(2, {}, c); });
    const gui::Point<> pointer{400, 300};
    // The picture point under the pointer, before and after.
    auto picture_point = [&] {
        const ImageView& iv = f.cx.read(v);
        const float s = iv.custom_zoom();
        // 250 is half the area, which turns the pointer into an offset from the centre. At first
        // this gives (150 / 2, 50 / 2) = (75, 25). After zooming to about 2.167 the pan has to be
        // near (-12.5, -4.2) to keep that point, well inside the overflow of about 833, so
        // clamping does not disturb the result.
        return gui::Point<>{(pointer.x - 250 - iv.pan().x) / s, (pointer.y - 250 - iv.pan().y) / s};
    };
    const gui::Point<> before = picture_point();
    f.cx.update(v, [&](ImageView& iv, gui::Context<ImageView>& c) {
        iv.zoom_by(std::exp(0.08f), pointer, c);
    });
    EXPECT_NEAR(f.cx.read(v).custom_zoom(), 2 * std::exp(0.08f), 1e-4);
    const gui::Point<> after = picture_point();
    EXPECT_NEAR(before.x, after.x, 1e-3);
    EXPECT_NEAR(before.y, after.y, 1e-3);
}

TEST(ImageView, VectorZoomIsCappedAtFourThousandDevicePixels) {
    Fixture f;
    auto v = f.view(vector(1000, 1000), {500, 500}, 2);
    f.cx.update(v, [](ImageView& iv, gui::Context<ImageView>& c) { iv.zoom_to(64, {}, c); });
    // The stored zoom may be 64, but the shown scale is capped at 4096 / (1000 × 2) = 2.048, the 2
    // being the window scale.
    EXPECT_FLOAT_EQ(f.scale(v), 2.048f);
    EXPECT_EQ(zoom_label(f.scale(v)), "205%");
    auto wide = f.view(vector(8192, 100), {500, 500}, 2);
    // The longest side decides: 4096 / (8192 × 2) = 0.25.
    EXPECT_FLOAT_EQ(f.cx.read(wide).zoom_cap(), 0.25f);
    auto photo = f.view(raster(8192, 100), {500, 500}, 2);
    EXPECT_EQ(f.cx.read(photo).zoom_cap(), std::numeric_limits<float>::max());
    EXPECT_FALSE(f.cx.read(photo).rasterising());
}

TEST(ImageView, OneRasterisationAtATimeCatchesUpAfterwards) {
    Fixture f;
    auto v = f.view(vector(100, 100), {100, 100});
    EXPECT_TRUE(f.cx.read(v).rasterising());
    // Zoomed while the first runs: no second task now, one more once it is in.
    f.cx.update(v, [](ImageView& iv, gui::Context<ImageView>& c) { iv.zoom_to(3, {}, c); });
    EXPECT_TRUE(f.cx.read(v).rasterising());
    f.cx.run_until_parked();
    EXPECT_FALSE(f.cx.read(v).rasterising());
    // The first run was for scale 1. Its completion asked again and found 3 wanted, so a single
    // `run_until_parked` carries both runs and leaves a picture 100 × 3 = 300 pixels wide.
    EXPECT_FLOAT_EQ(f.cx.read(v).raster_scale(), 3);
    ASSERT_TRUE(f.cx.read(v).raster());
    EXPECT_EQ(f.cx.read(v).raster()->width, 300);
    // Less than 0.1 % away: nothing new.
    f.cx.update(v, [](ImageView& iv, gui::Context<ImageView>& c) { iv.zoom_to(3.0015f, {}, c); });
    EXPECT_FALSE(f.cx.read(v).rasterising());
    f.cx.update(v, [](ImageView& iv, gui::Context<ImageView>& c) { iv.zoom_to(3.01f, {}, c); });
    EXPECT_TRUE(f.cx.read(v).rasterising());
}

TEST(ImageView, AFailedRasterisationKeepsThePictureAndShowsWhy) {
    Fixture f;
    auto v = f.view(vector(10, 10), {100, 100});
    f.cx.run_until_parked();
    // A copy of the shared pointer, so the comparison below shows that the very same picture is
    // kept, not an equal one.
    auto first = f.cx.read(v).raster();
    ASSERT_TRUE(first);
    f.cx.update(v, [](ImageView& iv, gui::Context<ImageView>& c) {
        // Hands in the failure directly, as a finished run would, so no real rasterisation has to
        // fail.
        iv.apply_raster(2, Error("Cannot allocate SVG preview"), c);
    });
    EXPECT_EQ(f.cx.read(v).raster(), first);
    EXPECT_EQ(f.cx.read(v).error(), "Cannot allocate SVG preview");
}

}  // namespace
}  // namespace zephrin::image_viewer
