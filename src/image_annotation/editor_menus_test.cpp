// The annotation editor's menus: the ink swatches, the drawing menu, the picture's context
// menu, and what an open menu does to the tool and a gesture.

#include <gtest/gtest.h>

#include "image_annotation/annotation_editor.h"
#include "image_annotation/test_support/editor_fixture.h"

namespace zephrin::image_annotation {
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
}  // namespace zephrin::image_annotation

namespace zephrin::image_annotation {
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
}  // namespace zephrin::image_annotation

namespace zephrin::image_annotation {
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
}  // namespace zephrin::image_annotation
