// The annotation editor's text box: its size from the label, its ink, its handles, its moves
// and resizes.

#include <gtest/gtest.h>

#include "image_annotation/annotation_editor.h"
#include "image_annotation/test_support/editor_fixture.h"

namespace zephrin::image_annotation {
namespace {

struct TextBoxFixture : EditorFixture {
    gui::Point<> o;
    void open_box() {
        open(true);
        o = picture().origin;
        act(::image_preview::TextTool{});
        window->simulate_click({o.x + 30, o.y + 30});
        window->run_until_parked();
        window->draw();
        ASSERT_TRUE(cx.read(editor()).text_box());
    }
    const ImagePreview::TextBox& box() { return *cx.read(editor()).text_box(); }
    gui::Bounds<> bounds_of(const std::string& name) {
        auto b = window->element_bounds(name);
        EXPECT_TRUE(b) << name;
        return b ? *b : gui::Bounds<>{};
    }
};

TEST_F(TextBoxFixture, TheBoxTakesTheLabelSizeAndGrowsWithTheText) {
    open_box();
    (void)editor().update(
        cx.app(), [](ImagePreview& p, gui::Context<ImagePreview>& c) { p.set_ink(0x3B9EFF, c); });
    window->simulate_input("HHHH");
    window->run_until_parked();
    window->draw();
    // 18 logical pixels on a picture shown at its own size: the box is 1.4 font sizes high.
    EXPECT_NEAR(box().font_size, 18, 0.01);
    const gui::Bounds<> b = bounds_of("div#image-text-editor");
    EXPECT_NEAR(b.size.height, 1.4f * 18, 0.5);
    EXPECT_GT(b.size.width, 1.5f * 18) << "the box grows with the text";
    EXPECT_NEAR(b.origin.x, o.x + 30, 0.5);
    ASSERT_TRUE(state->draft());
    EXPECT_EQ(state->draft()->color, 0x3B9EFFu);
}

// While typing, the words show as the label will: in the ink, at the label's size.
TEST_F(TextBoxFixture, TypedTextIsDrawnInTheInk) {
    open_box();
    (void)editor().update(
        cx.app(), [](ImagePreview& p, gui::Context<ImagePreview>& c) { p.set_ink(0x3B9EFF, c); });
    window->simulate_input("HHHH");
    window->run_until_parked();
    window->draw();
    const gui::Bounds<> b = bounds_of("div#image-text-editor");
    // The glyphs are drawn in the ink: blue pixels inside the box, none of the input's own grey
    // on white.
    const auto rgba = window->render_rgba();
    size_t ink = 0;
    for (int y = int(b.origin.y); y < int(b.origin.y + b.size.height); ++y)
        for (int x = int(b.origin.x) + 2; x < int(b.origin.x + b.size.width) - 2; ++x) {
            const uint8_t* px = &rgba[(size_t(y) * 800 + size_t(x)) * 4];
            if (px[2] > 200 && px[0] < 120 && px[1] > 110 && px[1] < 190)
                ++ink;
        }
    EXPECT_GT(ink, 60u) << "four H strokes at 18 px are drawn in the ink";
}

TEST_F(TextBoxFixture, TheHandlesSitOnTheCornersAndAboveTheBox) {
    open_box();
    const gui::Bounds<> b = bounds_of("div#image-text-editor");
    for (int corner = 0; corner < 4; ++corner) {
        const gui::Bounds<> h = bounds_of("div#image-text-corner#" + std::to_string(corner));
        EXPECT_EQ(h.size.width, 16);
        const float cx_ = (corner == 1 || corner == 3) ? b.origin.x + b.size.width : b.origin.x;
        const float cy_ = corner >= 2 ? b.origin.y + b.size.height : b.origin.y;
        EXPECT_NEAR(h.center().x, cx_, 0.5) << corner;
        EXPECT_NEAR(h.center().y, cy_, 0.5) << corner;
    }
    // At 30 px from the top there is no room above, so the move handle goes just below the box.
    const gui::Bounds<> m = bounds_of("div#image-text-move");
    EXPECT_EQ(m.size.width, 28);
    EXPECT_NEAR(m.center().x, b.center().x, 0.5);
    EXPECT_NEAR(m.origin.y, b.origin.y + b.size.height + 4, 0.5);
}

TEST_F(TextBoxFixture, DraggingTheBottomRightCornerAlongTheDiagonalDoublesTheText) {
    open_box();
    const float w = box().size.x, h = box().size.y;
    const gui::Bounds<> c3 = bounds_of("div#image-text-corner#3");
    drag(c3.center(), {c3.center().x + w, c3.center().y + h});
    EXPECT_FALSE(box().drag);
    EXPECT_NEAR(box().font_size, 36, 0.05);
    EXPECT_NEAR(box().origin.x, 30, 0.05) << "the top-left corner stays put";
    EXPECT_NEAR(box().origin.y, 30, 0.05);
    ASSERT_TRUE(state->draft());
    EXPECT_NEAR(state->draft()->font_size, 36, 0.05);
    // Pulling far past the picture stops 8 px inside its bottom edge (100 high).
    window->draw();
    const gui::Bounds<> again = bounds_of("div#image-text-corner#3");
    drag(again.center(), {again.center().x + 400, again.center().y + 400});
    EXPECT_NEAR(box().origin.y + box().size.y, 92, 0.05);
    EXPECT_NEAR(box().origin.x, 30, 0.05);
}

TEST_F(TextBoxFixture, TheMoveHandleKeepsTheBoxInsideThePicture) {
    open_box();
    const gui::Bounds<> m = bounds_of("div#image-text-move");
    drag(m.center(), {m.center().x - 300, m.center().y - 300});
    EXPECT_NEAR(box().origin.x, 8, 0.05);
    EXPECT_NEAR(box().origin.y, 8, 0.05);
    window->draw();
    const gui::Bounds<> m2 = bounds_of("div#image-text-move");
    drag(m2.center(), {m2.center().x + 50, m2.center().y + 20});
    EXPECT_NEAR(box().origin.x, 58, 0.05);
    EXPECT_NEAR(box().origin.y, 28, 0.05);
    EXPECT_TRUE(state->marks().empty()) << "moving the box draws nothing";
    ASSERT_TRUE(state->draft());
    EXPECT_NEAR(state->draft()->origin.x, 58, 0.05);
}

}  // namespace
}  // namespace zephrin::image_annotation
