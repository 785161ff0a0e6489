// The annotation editor as a user meets it: drawing with each tool, labels, the drawing limit,
// the toolbar and the pointer over the picture.

#include "image_annotation/annotation_editor.h"

#include <gtest/gtest.h>

#include "image_annotation/test_support/editor_fixture.h"

namespace zephrin::image_annotation {
namespace {

TEST_F(EditorFixture, PenAndRectangleDrawOneUndoStepEach) {
    open(true);
    const gui::Bounds<> b = picture();
    ASSERT_GT(b.size.width, 0);
    const gui::Point<> o = b.origin;
    drag({o.x + 20, o.y + 20}, {o.x + 120, o.y + 60});
    ASSERT_EQ(state->marks().size(), 1u);
    EXPECT_GT(std::get<drawing::StrokeInk>(*state->marks()[0]).points.size(), 2u);
    EXPECT_EQ(std::get<drawing::StrokeInk>(*state->marks()[0]).color, 0xF05252u);
    click("image-rectangle");
    drag({o.x + 10, o.y + 10}, {o.x + 50, o.y + 40});
    ASSERT_EQ(state->marks().size(), 2u);
    EXPECT_EQ(std::get<drawing::StrokeInk>(*state->marks()[1]).points.size(), 5u);
    EXPECT_EQ(state->drawing().undo_steps().size(), 2u);
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(changes.back().edit);
    act(input::Undo{});
    EXPECT_EQ(state->marks().size(), 1u);
    act(input::Redo{});
    EXPECT_EQ(state->marks().size(), 2u);
}

TEST_F(EditorFixture, TextBecomesALabelAndDoneRendersTheMarks) {
    open(true);
    const gui::Point<> o = picture().origin;
    act(::image_preview::TextTool{});
    window->simulate_click({o.x + 30, o.y + 30});
    window->run_until_parked();
    ASSERT_TRUE(cx.read(editor()).text_box());
    window->simulate_input("Hi");
    window->run_until_parked();
    ASSERT_TRUE(state->draft());
    EXPECT_EQ(state->draft()->content, "Hi");
    // Done commits the text first (a label of outlines), then renders and closes.
    click("image-drawing-done");
    ASSERT_EQ(state->marks().size(), 1u);
    EXPECT_EQ(std::get<drawing::Label>(*state->marks()[0]).content, "Hi");
    EXPECT_FALSE(state->draft());
    EXPECT_FALSE(annotation_editor(window->window(), cx.app()));
    EXPECT_TRUE(state->is_unchanged()) << "the rendering of these marks is saved";
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(changes.back().edit->rendered);
}

TEST_F(EditorFixture, TheTextBoxTakesAtMostFourThousandCharacters) {
    open(true);
    const gui::Point<> o = picture().origin;
    act(::image_preview::TextTool{});
    window->simulate_click({o.x + 30, o.y + 30});
    window->run_until_parked();
    window->simulate_input(std::string(5000, 'a'));
    window->run_until_parked();
    ASSERT_TRUE(state->draft());
    EXPECT_EQ(state->draft()->content.size(), kTextBoxMaxCharacters);
}

TEST_F(EditorFixture, AViewOnlyEditorDrawsNothing) {
    open(false);
    const gui::Point<> o = picture().origin;
    drag({o.x + 20, o.y + 20}, {o.x + 120, o.y + 60});
    EXPECT_TRUE(state->marks().empty());
    act(input::Escape{});
    EXPECT_FALSE(annotation_editor(window->window(), cx.app()));
}

// The label "o" as it was once stored: an outline per glyph contour.
drawing::Label split_into_contours(drawing::Label label) {
    std::vector<std::vector<drawing::Segment>> contours;
    for (const auto& outline : label.outlines)
        for (const drawing::Segment& seg : outline) {
            if (seg.kind == drawing::Segment::Kind::Move || contours.empty())
                contours.emplace_back();
            contours.back().push_back(seg);
        }
    label.outlines = std::move(contours);
    return label;
}

// A text mark is painted as its glyphs: the counter of an "o" shows the picture through it, as
// the exported image does, for a label typed now and for one stored with an outline per contour.
TEST(EditorLabels, ACountersHoleShowsThePicture) {
    auto typed = text_mark_outlines({std::nullopt, "o", {40, 0}, 90, 0x000000});
    ASSERT_TRUE(typed.ok() && typed->has_value());
    const drawing::Label label = **typed;
    const drawing::Label stored = split_into_contours(label);
    ASSERT_EQ(stored.outlines.size(), 2u);
    for (const auto& [why, mark] :
         {std::pair{"typed now", label}, std::pair{"stored per contour", stored}}) {
        SCOPED_TRACE(why);
        struct Window : EditorFixture {
            void TestBody() override {}
        } f;
        auto picture = f.state;
        picture->replace_marks({std::make_shared<const drawing::Ink>(mark)});
        f.state = *read_drawing(write_drawing(*picture));
        f.open(true);
        f.window->draw();
        const auto pixels = f.window->render_rgba();
        auto grey = [&](gui::Point<> p) {
            const size_t at = (size_t(p.y) * 800 + size_t(p.x)) * 4;
            return (pixels[at] + pixels[at + 1] + pixels[at + 2]) / 3;
        };
        // The picture is shown at its own size; the ring's middle row runs through the hole.
        // The glyph's box, from its outline's points alone.
        float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
        for (const drawing::Segment& seg : label.outlines[0])
            for (const drawing::Point& p : seg.points) {
                left = std::min(left, p.x), right = std::max(right, p.x);
                top = std::min(top, p.y), bottom = std::max(bottom, p.y);
            }
        const gui::Point<> o = f.picture().origin;
        const float mid_y = o.y + (top + bottom) / 2;
        EXPECT_GT(grey({o.x + (left + right) / 2, mid_y}), 200) << "the counter is a hole";
        EXPECT_LT(grey({o.x + left + (right - left) * 0.05f, mid_y}), 60) << "the ring is inked";
        EXPECT_LT(grey({o.x + left + (right - left) * 0.95f, mid_y}), 60) << "the ring is inked";
    }
}

TEST_F(EditorFixture, TheDrawingLimitIsShown) {
    drawing::Marks marks;
    for (size_t i = 0; i < kDrawingMaxMarks - 1; ++i)
        marks.push_back(std::make_shared<const drawing::Ink>(drawing::StrokeInk{{{1, 1}}, 1, 0}));
    state->replace_marks(marks);
    open(true);
    const gui::Point<> o = picture().origin;
    window->simulate_click({o.x + 50, o.y + 50});
    window->run_until_parked();
    EXPECT_EQ(state->marks().size(), kDrawingMaxMarks);
    EXPECT_EQ(cx.read(editor()).status(), kDrawingLimitNotice);
    window->simulate_click({o.x + 60, o.y + 50});
    window->run_until_parked();
    EXPECT_EQ(state->marks().size(), kDrawingMaxMarks);
}

}  // namespace
}  // namespace zephrin::image_annotation

namespace zephrin::image_annotation {
namespace {

// The pen grows its stroke in place: were anything to hold the marks between frames, it would
// copy the whole stroke before each point, and the stroke's kept paths would be built anew.
TEST_F(EditorFixture, AStrokeGrowsInPlaceWhileItIsDrawn) {
    open(true);
    const gui::Point<> o = picture().origin;
    window->simulate_mouse_down({o.x + 10, o.y + 10});
    window->simulate_mouse_move({o.x + 20, o.y + 12}, gui::MouseButton::Left);
    window->run_until_parked();
    ASSERT_EQ(state->marks().size(), 1u);
    const drawing::Ink* stroke = state->marks()[0].get();
    for (int i = 0; i < 20; ++i) {
        window->simulate_mouse_move({o.x + 22 + 4 * float(i), o.y + 14}, gui::MouseButton::Left);
        window->run_until_parked();
    }
    EXPECT_EQ(state->marks()[0].get(), stroke);
    EXPECT_EQ(std::get<drawing::StrokeInk>(*state->marks()[0]).points.size(), 22u);
    window->simulate_mouse_up({o.x + 110, o.y + 14});
    window->run_until_parked();
}

// The toolbar floats under the picture: as many 36 px buttons per row as the width holds (at
// rem 16, floor((W - 44) / 40), at most nine), 0.75 rem below the centred picture, which keeps
// room for it above and below.
TEST_F(EditorFixture, TheToolbarFloatsUnderThePictureAndWrapsInNarrowWindows) {
    struct Case {
        float width;
        float toolbar_height;
    };
    const Case cases[] = {{800, 52}, {600, 52}, {200, 132}};
    open(true);
    for (const Case& c : cases) {
        window->resize({c.width, 600});
        window->run_until_parked();
        window->draw();
        window->run_until_parked();
        const auto bar = window->element_bounds("div#image-preview-toolbar");
        ASSERT_TRUE(bar) << c.width;
        EXPECT_FLOAT_EQ(bar->size.height, c.toolbar_height) << c.width;
        const gui::Bounds<> shown = picture();
        EXPECT_FLOAT_EQ(shown.origin.y + shown.size.height / 2, 300) << c.width << ": centred";
        EXPECT_FLOAT_EQ(bar->origin.y, (600 + shown.size.height) / 2 + 12) << c.width;
        EXPECT_NEAR(bar->origin.x + bar->size.width / 2, c.width / 2, 0.5f) << c.width;
        // The copy button sits in the picture's bottom-right corner, the close button in the
        // window's top-right one.
        const auto copy = window->element_bounds("div#image-preview-copy");
        ASSERT_TRUE(copy) << c.width;
        EXPECT_FLOAT_EQ(copy->origin.x + copy->size.width, shown.origin.x + shown.size.width - 8);
        const auto close = window->element_bounds("div#image-preview-close");
        ASSERT_TRUE(close) << c.width;
        EXPECT_FLOAT_EQ(close->origin.x + close->size.width, c.width - 16);
        EXPECT_FLOAT_EQ(close->origin.y, 16);
    }
}

// A picture smaller than the room is shown at its own size; a view-only editor keeps no room for
// a toolbar and shows none.
TEST_F(EditorFixture, AViewOnlyEditorHasNoToolbar) {
    open(false);
    EXPECT_FALSE(window->element_bounds("div#image-preview-toolbar"));
    EXPECT_TRUE(window->element_bounds("div#image-preview-copy"));
    EXPECT_FLOAT_EQ(picture().size.width, 200);
}

// While the marks are being rendered every button looks disabled and does nothing, and Done shows
// a spinner in place of its check mark.
TEST_F(EditorFixture, WhileBusyEveryButtonIsDisabledAndDoneSpins) {
    open(true);
    const gui::Point<> o = picture().origin;
    drag({o.x + 20, o.y + 20}, {o.x + 120, o.y + 60});
    ASSERT_EQ(state->marks().size(), 1u);
    window->draw();
    const auto pen = window->element_bounds("div#image-pen");
    const auto done = window->element_bounds("div#image-drawing-done");
    ASSERT_TRUE(pen && done);
    const auto brightness = [&](gui::Bounds<> b) {
        const std::vector<uint8_t> rgba = window->render_rgba(gui::black());
        const int width = 800;
        double sum = 0;
        for (int y = int(b.origin.y); y < int(b.origin.y + b.size.height); ++y)
            for (int x = int(b.origin.x); x < int(b.origin.x + b.size.width); ++x)
                for (int k = 0; k < 3; ++k)
                    sum += rgba[(size_t(y) * width + size_t(x)) * 4 + size_t(k)];
        return sum;
    };
    const double pen_idle = brightness(*pen);
    const std::vector<uint8_t> done_idle = window->render_rgba(gui::black());
    // Done starts the rendering in the background; nothing runs it until the test lets it.
    cx.update(editor(), [](ImagePreview& p, gui::Context<ImagePreview>& c) { p.finish(true, c); });
    ASSERT_TRUE(cx.read(editor()).busy());
    window->draw();
    ASSERT_TRUE(cx.read(editor()).busy());
    EXPECT_LT(brightness(*pen), pen_idle) << "the pen looks disabled";
    EXPECT_NE(window->render_rgba(gui::black()), done_idle);
    window->run_until_parked();
    EXPECT_FALSE(annotation_editor(window->window(), cx.app())) << "Done closed it once rendered";
}

// The pointer over the picture follows the tool.
TEST_F(EditorFixture, ThePointerOverThePictureFollowsTheTool) {
    open(true);
    const gui::Point<> inside = picture().center();
    auto pointer_for = [&](const gui::Action& tool) {
        act(tool);
        window->draw();
        window->simulate_mouse_move(inside);
        window->run_until_parked();
        return window->native().cursor();
    };
    EXPECT_EQ(pointer_for(::image_preview::PenTool{}), gui::CursorStyle::Crosshair);
    EXPECT_EQ(pointer_for(::image_preview::RectangleTool{}), gui::CursorStyle::Crosshair);
    EXPECT_EQ(pointer_for(::image_preview::TextTool{}), gui::CursorStyle::IBeam);
    EXPECT_EQ(pointer_for(::image_preview::EraserTool{}), gui::CursorStyle::None);
}

}  // namespace
}  // namespace zephrin::image_annotation
