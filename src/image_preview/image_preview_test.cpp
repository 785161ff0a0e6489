#include "image_preview/image_preview.h"

#include <gtest/gtest.h>

#include "common/view_actions.h"
#include "components/input/actions.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/input/key_dispatch.h"
#include "gui/test/test_window.h"
#include "image_preview/drawing_model.h"
#include "image_preview/text_outlines.h"

namespace zephrin::image_preview {
namespace {

agent::ImageAttachment white_png(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 0xFF);
    auto png = encode_png(w, h, px);
    EXPECT_TRUE(png.ok());
    return agent::ImageAttachment::from_bytes("image/png", png.ok() ? *png : std::string());
}

struct EditorFixture : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::shared_ptr<AnnotationState> state = AnnotationState::create(white_png(200, 100));
    std::vector<agent::ImageAttachment> changes;

    void open(bool editable) {
        components::testing::install_widget_environment(cx.app());
        window.emplace(gui::TestWindow::open(cx,
                                             [](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                                 return gui::div().size_full().child(
                                                     render_annotation_editor_overlay(w, app));
                                             },
                                             {800, 600}));
        std::optional<OnAnnotationChange> on_change;
        if (editable)
            on_change = [this](const std::shared_ptr<AnnotationState>& s, gui::App&) {
                changes.push_back(write_drawing(*s));
            };
        open_annotation_editor(window->window(), cx.app(), state, on_change);
        window->run_until_parked();
        window->draw();
        window->run_until_parked();
    }
    gui::Entity<ImagePreview> editor() { return *annotation_editor(window->window(), cx.app()); }
    gui::Bounds<> picture() { return cx.read(editor()).image_bounds(); }
    void click(std::string_view id) {
        auto bounds = window->element_bounds(std::string("div#") + std::string(id));
        ASSERT_TRUE(bounds) << id;
        window->simulate_click(bounds->center());
        window->run_until_parked();
    }
    void act(const gui::Action& action) {
        window->window().dispatch_action(action);
        window->run_until_parked();
    }
    void drag(gui::Point<> from, gui::Point<> to) {
        window->simulate_mouse_down(from);
        for (int i = 1; i <= 8; ++i)
            window->simulate_mouse_move(
                {from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8},
                gui::MouseButton::Left);
        window->simulate_mouse_up(to);
        window->run_until_parked();
    }
};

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
}  // namespace zephrin::image_preview

namespace zephrin::image_preview {
namespace {

TEST_F(EditorFixture, AnOpenMenuHoldsTheToolAndMenusEndTheGesture) {
    open(true);
    const gui::Point<> o = picture().origin;
    window->simulate_mouse_down({o.x + 20, o.y + 20});
    window->simulate_mouse_move({o.x + 60, o.y + 40}, gui::MouseButton::Left);
    click("image-drawing-more");
    EXPECT_TRUE(cx.read(editor()).menu_open(cx.app()));
    EXPECT_EQ(state->drawing().undo_steps().size(), 1u) << "the stroke ended as one step";
    act(::image_preview::RectangleTool{});
    EXPECT_EQ(cx.read(editor()).tool(), AnnotationTool::Pen);
}

}  // namespace
}  // namespace zephrin::image_preview

namespace zephrin::image_preview {
namespace {

// The straight-alpha pixel of the last frame at a window point.
std::array<uint8_t, 4> pixel_at(const gui::TestWindow& w, gui::Point<> at) {
    const auto rgba = w.render_rgba();
    const size_t i = (size_t(at.y) * 800 + size_t(at.x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Tab moves the keyboard focus through the editor's controls until the button `id` has it (its
// focus ring, a box over the whole button, is drawn); false when it never does.
bool tab_to(gui::TestWindow& window, std::string_view id) {
    for (int i = 0; i < 40; ++i) {
        window.window().focus_next();
        window.run_until_parked();
        const auto b = window.element_bounds("div#" + std::string(id));
        if (!b)
            return false;
        const std::string tree = window.element_tree();
        const std::string box =
            std::to_string(int(b->origin.x)) + "," + std::to_string(int(b->origin.y)) + " " +
            std::to_string(int(b->size.width)) + "x" + std::to_string(int(b->size.height));
        const size_t at = tree.find("div#" + std::string(id) + " ");
        if (at != std::string::npos && tree.find("div " + box, at) != std::string::npos)
            return true;
    }
    return false;
}

// Both toolbar menus open at the pointer for a click, and under the button's left edge (its
// bottom-left corner) when Enter clicks the button from the keyboard: against a click on the
// button's centre the menu sits half a button left and half a button lower.
TEST(EditorMenus, AMenuOpenedFromTheKeyboardHangsUnderItsButton) {
    struct Case {
        const char* button;
        // An element of the open menu whose place follows the menu's.
        std::string row;
    };
    const Case cases[] = {
        {"image-color", "div#image-ink#" + std::to_string(kInkPalette[0])},
        {"image-drawing-more", "div##0"},
    };
    struct Window : EditorFixture {
        void TestBody() override {}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Window pointer;
        pointer.open(true);
        pointer.click(c.button);
        ASSERT_TRUE(pointer.cx.read(pointer.editor()).menu_open(pointer.cx.app()));
        const auto by_pointer = pointer.window->element_bounds(c.row);
        ASSERT_TRUE(by_pointer) << pointer.window->element_tree();

        Window keys;
        keys.open(true);
        const auto button = keys.window->element_bounds("div#" + std::string(c.button));
        ASSERT_TRUE(button);
        ASSERT_TRUE(tab_to(*keys.window, c.button));
        keys.window->simulate_keystroke("enter");
        keys.window->run_until_parked();
        ASSERT_TRUE(keys.cx.read(keys.editor()).menu_open(keys.cx.app()));
        const auto by_keys = keys.window->element_bounds(c.row);
        ASSERT_TRUE(by_keys) << keys.window->element_tree();
        EXPECT_NEAR(by_keys->origin.x - by_pointer->origin.x, -button->size.width / 2, 1);
        EXPECT_NEAR(by_keys->origin.y - by_pointer->origin.y, button->size.height / 2, 1);
    }
}

// Enter stops at the editor: pressed while typing a label (the text box's own Enter lets it go
// on) it never reaches the views behind the editor.
TEST_F(EditorFixture, EnterGoesNoFurtherThanTheEditor) {
    ::input::input_key_bindings(cx.app());
    open(true);
    int behind = 0;
    cx.app().default_global<gui::GlobalActionListeners>().add<input::Enter>(
        [&](const input::Enter&, gui::ActionPropagation&) { ++behind; });
    act(::image_preview::TextTool{});
    const gui::Point<> o = picture().origin;
    window->simulate_click({o.x + 30, o.y + 30});
    window->run_until_parked();
    ASSERT_TRUE(cx.read(editor()).text_box());
    window->simulate_input("Hi");
    window->simulate_keystroke("enter");
    window->run_until_parked();
    EXPECT_EQ(behind, 0);
    EXPECT_FALSE(cx.read(editor()).text_box()) << "Enter commits the label";
    EXPECT_EQ(state->marks().size(), 1u);
    // With the editor itself focused, Enter reaches its root and stops there too.
    act(input::Enter{});
    EXPECT_EQ(behind, 0);
}

TEST_F(EditorFixture, TheInkMenuIsARowOfSwatchesWithTheCurrentInkMarked) {
    open(true);
    click("image-color");
    ASSERT_TRUE(cx.read(editor()).menu_open(cx.app()));
    const std::string tree = window->element_tree();
    EXPECT_EQ(tree.find("Yellow"), std::string::npos) << "the palette names are not shown";
    std::vector<gui::Bounds<>> swatches;
    for (const uint32_t color : kInkPalette) {
        auto b = window->element_bounds("div#image-ink#" + std::to_string(color));
        ASSERT_TRUE(b) << color;
        EXPECT_EQ(b->size.width, 28);
        EXPECT_EQ(b->size.height, 28);
        swatches.push_back(*b);
    }
    EXPECT_LT(swatches[0].origin.x, swatches[1].origin.x);
    EXPECT_LT(swatches[1].origin.x, swatches[2].origin.x);
    EXPECT_EQ(swatches[0].origin.y, swatches[1].origin.y);
    // Each swatch shows its colour at its centre.
    for (size_t i = 0; i < 3; ++i) {
        const auto px = pixel_at(*window, swatches[i].center());
        EXPECT_EQ(px[0], (kInkPalette[i] >> 16) & 0xFF) << i;
        EXPECT_EQ(px[1], (kInkPalette[i] >> 8) & 0xFF) << i;
        EXPECT_EQ(px[2], kInkPalette[i] & 0xFF) << i;
    }
    // The selected one (red) is a ring: a gap between the ring and the dot lets the menu show
    // through; the others are filled right up to the same inset.
    const auto gap_of = [&](size_t i) {
        return pixel_at(*window, {swatches[i].origin.x + 14, swatches[i].origin.y + 3.5f});
    };
    EXPECT_NE(gap_of(0)[0], 0xF0) << "the selected swatch has a gap";
    EXPECT_EQ(gap_of(1)[2], 0xFF) << "an unselected swatch is solid";

    window->simulate_click(swatches[1].center());
    window->run_until_parked();
    EXPECT_EQ(cx.read(editor()).ink(), 0x3B9EFFu);
    EXPECT_FALSE(cx.read(editor()).menu_open(cx.app())) << "a pick closes the menu";
    EXPECT_TRUE(window->window().is_focused(cx.read(editor()).focus_handle()))
        << "the tool keys reach the editor again";
    window->draw();
    click("image-color");
    EXPECT_TRUE(window->element_bounds("div#image-ink#" + std::to_string(0x3B9EFF)));
    const auto blue = window->element_bounds("div#image-ink#" + std::to_string(0x3B9EFF));
    const auto blue_gap = pixel_at(*window, {blue->origin.x + 14, blue->origin.y + 3.5f});
    EXPECT_NE(blue_gap[2], 0xFF) << "now blue is the selected one";
}

TEST_F(EditorFixture, AnInkPickTurnsTheEraserIntoThePenAndColoursTheTextBeingTyped) {
    open(true);
    const gui::Point<> o = picture().origin;
    act(::image_preview::TextTool{});
    window->simulate_click({o.x + 30, o.y + 30});
    window->run_until_parked();
    window->simulate_input("Hi");
    window->run_until_parked();
    (void)editor().update(cx.app(), [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
        p.apply_ink_pick(0xFFD43B, window->window(), c);
    });
    window->run_until_parked();
    ASSERT_TRUE(state->draft());
    EXPECT_EQ(state->draft()->color, 0xFFD43Bu);
}

}  // namespace
}  // namespace zephrin::image_preview

namespace zephrin::image_preview {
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
}  // namespace zephrin::image_preview

namespace zephrin::image_preview {
namespace {

std::optional<gui::ClipboardItem> clipboard(gui::TestAppContext& cx) {
    return cx.app().global<gui::PlatformGlobal>().platform->read_from_clipboard();
}

TEST_F(EditorFixture, ARightPressOnThePictureOffersCopyAtThePointer) {
    open(true);
    const gui::Point<> at = picture().center();
    window->simulate_mouse_down(at, gui::MouseButton::Right);
    window->simulate_mouse_up(at, gui::MouseButton::Right);
    window->run_until_parked();
    ASSERT_TRUE(cx.read(editor()).menu_open(cx.app()));
    const std::string tree = window->element_tree();
    EXPECT_NE(tree.find("icons/copy-2-fill.svg"), std::string::npos) << tree;
    EXPECT_TRUE(state->marks().empty()) << "a right press draws nothing";
    auto entry = window->element_bounds("div##0");
    ASSERT_TRUE(entry) << tree;
    EXPECT_NEAR(entry->origin.x, at.x, 16) << "the menu opens at the pointer";
    window->simulate_click(entry->center());
    window->run_until_parked();
    // Nothing drawn: the picture goes to the clipboard as it came, and the copy button shows
    // its check.
    auto item = clipboard(cx);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->entries.size(), 1u);
    const auto* image = std::get_if<gui::ClipboardImage>(&item->entries[0]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytes, std::string(state->source().data()));
    EXPECT_TRUE(cx.read(editor()).copied());
}

TEST_F(EditorFixture, AViewOnlyPictureHasNoContextMenu) {
    open(false);
    const gui::Point<> at = picture().center();
    window->simulate_mouse_down(at, gui::MouseButton::Right);
    window->simulate_mouse_up(at, gui::MouseButton::Right);
    window->run_until_parked();
    EXPECT_FALSE(cx.read(editor()).menu_open(cx.app()));
}

TEST_F(EditorFixture, UndoAndRedoAreIconButtons) {
    open(true);
    const std::string tree = window->element_tree();
    const auto undo = tree.find("div#image-undo");
    const auto redo = tree.find("div#image-redo");
    ASSERT_NE(undo, std::string::npos);
    ASSERT_NE(redo, std::string::npos);
    EXPECT_NE(tree.find("icons/back-2-fill.svg", undo), std::string::npos);
    EXPECT_NE(tree.find("icons/forward-2-fill.svg", redo), std::string::npos);
    EXPECT_EQ(tree.find("Redo"), std::string::npos) << "no word on the button";
}

TEST_F(EditorFixture, TheDrawingMenuPutsTheEraseSettingFirst) {
    open(true);
    click("image-drawing-more");
    ASSERT_TRUE(cx.read(editor()).menu_open(cx.app()));
    const std::string tree = window->element_tree();
    const auto erase = tree.find("Erase whole strokes");
    const auto clear = tree.find("Clear all");
    const auto discard = tree.find("Discard changes");
    ASSERT_NE(erase, std::string::npos) << tree;
    EXPECT_LT(erase, clear);
    EXPECT_LT(clear, discard);
    // The toolbar's Done shows a check mark too: the menu's is the one after it.
    const auto checks = [](const std::string& t) {
        size_t n = 0;
        for (size_t at = t.find("icons/check-line.svg"); at != std::string::npos;
             at = t.find("icons/check-line.svg", at + 1))
            ++n;
        return n;
    };
    const auto done = window->element_tree().find("image-drawing-done");
    ASSERT_NE(done, std::string::npos);
    const auto check = tree.find("icons/check-line.svg", tree.find("icons/check-line.svg") + 1);
    ASSERT_NE(check, std::string::npos) << "whole strokes are erased in a new drawing";
    EXPECT_EQ(checks(tree), 2u);
    EXPECT_LT(check, erase) << "the check stands before its entry";
    click("#0");
    EXPECT_FALSE(state->drawing().erase_whole_strokes()) << "the entry flips the setting";
    EXPECT_FALSE(cx.read(editor()).menu_open(cx.app()));
    click("image-drawing-more");
    EXPECT_EQ(checks(window->element_tree()), 1u) << "only Done's is left";
}

}  // namespace
}  // namespace zephrin::image_preview

namespace zephrin::image_preview {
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
}  // namespace zephrin::image_preview
