/*
 * Drives the menu through simulated clicks and keys on an input in a test window, then reads the
 * state of the menu, the input and the painted scene. The tests cover which items are enabled, who
 * receives the right click and Escape, where the menu is placed, and how focus and the caret
 * return after a choice. Several wrap the input in a surrounding pane, whose counters or font show
 * whether anything leaks between the menu and its surroundings.
 */
#include "components/input/context_menu.h"

#include <gtest/gtest.h>

#include "components/input/actions.h"
#include "components/input/blink_cursor.h"
#include "components/input/test_support/input_fixture.h"
#include "components/theme/theme.h"
#include "gui/text/harfbuzz_text_system.h"

namespace zephrin::components {
namespace {

using ContextMenuTest = testing::InputFixture;

// A right click opens Cut, Copy, Paste and Select All; their enabled state follows the input.
TEST_F(ContextMenuTest, RightClickOpensTheMenu) {
    open([](InputState s) { return std::move(s).default_value("hello"); }, {300, 200});
    focus();
    auto b = state().last_bounds;
    // Two pixels right of and five below the input's origin, which lands inside even a single-line
    // input.
    window->simulate_mouse_down({b.origin.x + 2, b.origin.y + 5}, gui::MouseButton::Right);
    window->simulate_mouse_up({b.origin.x + 2, b.origin.y + 5}, gui::MouseButton::Right);
    const auto& m = cx.read(state().context_menu());
    ASSERT_TRUE(m.open);
    const auto& items = cx.read(m.menu).items();
    // Four items and one separator. The separator takes index 3, so Select All is at index 4, the
    // row the later tests click.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(std::get<menu::Item>(items[0]).label, "Cut");
    // The input is editable, but without a selection there is nothing to copy, which disables Cut
    // as well as Copy.
    EXPECT_TRUE(std::get<menu::Item>(items[0]).disabled) << "nothing selected";
    EXPECT_TRUE(std::get<menu::Item>(items[1]).disabled);
    EXPECT_TRUE(std::holds_alternative<menu::Separator>(items[3]));
    EXPECT_FALSE(std::get<menu::Item>(items[4]).disabled);
    // The loop below would pass on an empty list, so the list must first be shown to hold events.
    EXPECT_FALSE(events.empty());
    for (const auto& e : events)
        EXPECT_FALSE(e.as<InputEvent::Blur>()) << "the menu taking focus is no blur";
}

// A right click on the input opens only the input's menu: a menu of the view around it is not
// opened as well.
TEST_F(ContextMenuTest, TheViewAroundTheInputDoesNotGetTheRightClick) {
    int outer_menus = 0;
    surround = [&](Input shown) -> gui::AnyElement {
        // The pane fills the whole window while the input takes only its top, which leaves room to
        // click the pane alone.
        return gui::div()
            .id("pane")
            .size_full()
            .flex_col()
            .on_mouse_down(gui::MouseButton::Right, [&](const gui::MouseDownEvent&, gui::Window&,
                                                        gui::App&) { ++outer_menus; })
            .child(std::move(shown));
    };
    open([](InputState s) { return std::move(s).default_value("hello"); }, {300, 200});
    auto b = state().last_bounds;
    window->simulate_mouse_down({b.origin.x + 2, b.origin.y + 5}, gui::MouseButton::Right);
    window->run_until_parked();
    EXPECT_TRUE(cx.read(state().context_menu()).open);
    EXPECT_EQ(outer_menus, 0);
    // This point is in the pane but below the single-line input. The count going from 0 to 1
    // proves that the handler works, so the zero above means the click was really held back.
    window->simulate_mouse_down({250, 150}, gui::MouseButton::Right);
    EXPECT_EQ(outer_menus, 1) << "below the input the view gets it";
}

// The open menu has the keyboard: Escape closes it, not anything around the input, and the
// input has the focus again.
TEST_F(ContextMenuTest, TheMenuTakesTheKeyboardAndEscapeClosesIt) {
    // Counts Escape actions that get past the menu to the pane around the input.
    int outer_escapes = 0;
    surround = [&](Input shown) -> gui::AnyElement {
        return gui::div()
            .id("pane")
            .size_full()
            .flex_col()
            .on_action<::input::Escape>(
                [&](const ::input::Escape&, gui::Window&, gui::App&) { ++outer_escapes; })
            .child(std::move(shown));
    };
    open([](InputState s) { return std::move(s).default_value("hello"); }, {300, 200});
    focus();
    auto b = state().last_bounds;
    window->simulate_mouse_down({b.origin.x + 2, b.origin.y + 5}, gui::MouseButton::Right);
    window->simulate_mouse_up({b.origin.x + 2, b.origin.y + 5}, gui::MouseButton::Right);
    window->run_until_parked();
    // A copy of the entity handle, used to reach the popup's own focus handle below.
    const auto menu = cx.read(state().context_menu()).menu;
    ASSERT_TRUE(cx.read(state().context_menu()).open);
    // Checked before the key is sent, since the keystroke goes to whatever has the focus.
    EXPECT_TRUE(window->window().is_focused(cx.read(menu).focus_handle()));
    window->simulate_keystroke("escape");
    window->run_until_parked();
    EXPECT_FALSE(cx.read(state().context_menu()).open);
    EXPECT_EQ(outer_escapes, 0);
    EXPECT_TRUE(window->window().is_focused(state().focus_handle()));
}

// A menu opened near the window's right and bottom edges moves inwards, 8 px from them.
TEST_F(ContextMenuTest, TheMenuKeepsEightPixelsFromTheWindowEdges) {
    // Multi-line, so that the input reaches down to the click at (296, 196); a single-line one
    // would end above it.
    open([](InputState s) { return std::move(s).multi_line().default_value("hello"); }, {300, 200});
    focus();
    window->simulate_mouse_down({296, 196}, gui::MouseButton::Right);
    window->run_until_parked();
    ASSERT_TRUE(cx.read(state().context_menu()).open);
    auto items = window->element_bounds("div#popup-menu");
    ASSERT_TRUE(items);
    // In a 300 by 200 window the menu's right edge belongs at 292 and its bottom edge at 192, with
    // half a pixel of tolerance.
    EXPECT_NEAR(items->origin.x + items->size.width, 300 - 8, 0.5f);
    EXPECT_NEAR(items->origin.y + items->size.height, 200 - 8, 0.5f);
}

// Choosing Select All dispatches the input's own action and closes the menu.
TEST_F(ContextMenuTest, ChoosingAnItemRunsTheInputAction) {
    open([](InputState s) { return std::move(s).default_value("hello"); }, {300, 200});
    focus();
    auto b = state().last_bounds;
    window->simulate_mouse_down({b.origin.x + 2, b.origin.y + 5}, gui::MouseButton::Right);
    auto menu = cx.read(state().context_menu()).menu;
    // Calls the row's click handler directly, so the test does not depend on where the row is
    // drawn.
    cx.update(menu, [&](menu::PopupMenu& m, auto& c) { m.row_click(4, window->window(), c); });
    window->run_until_parked();
    // "hello" is five bytes long, so the whole text is the range 0 to 5.
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 5}));
    EXPECT_FALSE(cx.read(state().context_menu()).open);
}

// The menu is set in the interface font and shows the arrow, whatever font and pointer the input
// around it has; after a choice the input has the focus again and its caret blinks.
TEST_F(ContextMenuTest, TheMenuUsesTheInterfaceFontAndTheArrow) {
    surround = [](Input shown) -> gui::AnyElement {
        return gui::div().size_full().flex_col().font_family("Geist").child(std::move(shown));
    };
    open([](InputState s) { return std::move(s).multi_line().default_value("hello"); }, {300, 200});
    focus();
    window->simulate_mouse_down({20, 10}, gui::MouseButton::Right);
    window->run_until_parked();
    auto menu_bounds = window->element_bounds("div#popup-menu");
    ASSERT_TRUE(menu_bounds);
    auto& text_system = window->window().text_system();
    // Font data can be read only through the HarfBuzz shaper; the pointer is null if the platform
    // text system is another one.
    auto* shaper = text_system.platform().as_harfbuzz();
    ASSERT_NE(shaper, nullptr);
    // Faces are compared by the address of their font data, so two font ids that share the same
    // data count as equal.
    auto face = [&](gui::FontId id) { return shaper->face_bytes(id).bytes.data(); };
    const auto* interface_face =
        face(text_system.font_id(gui::font(theme::Theme::global(cx.app()).font_family)));
    // If both families resolved to the same face, the comparison in the loop could not tell them
    // apart.
    ASSERT_NE(interface_face, face(text_system.font_id(gui::font("Geist"))));
    size_t runs = 0;
    for (const auto& p : window->scene().primitives()) {
        const auto* run = std::get_if<gui::GlyphRun>(&p.kind);
        // Keeps only runs whose first glyph lies within the menu; the input's own text is set in
        // the surrounding font and would fail the check.
        if (!run || run->glyphs.empty() || !menu_bounds->contains(run->glyphs.front().position))
            continue;
        ++runs;
        EXPECT_EQ(face(run->font), interface_face);
    }
    // Without at least one run found, the loop would have checked nothing.
    EXPECT_GT(runs, 0u);
    // Four pixels inside the menu's lower left corner, so the pointer is over the menu and not the
    // input's text.
    window->simulate_mouse_move(
        {menu_bounds->origin.x + 4, menu_bounds->origin.y + menu_bounds->size.height - 4});
    EXPECT_EQ(window->native().cursor(), gui::CursorStyle::Arrow);

    auto menu = cx.read(state().context_menu()).menu;
    cx.update(menu, [&](menu::PopupMenu& m, auto& c) { m.row_click(4, window->window(), c); });
    window->run_until_parked();
    EXPECT_TRUE(state().is_focused(window->window()));
    // Reads the cursor anew at each call, as its state changes when the clock advances.
    auto visible = [&] { return cx.read(state().blink_cursor()).visible(); };
    EXPECT_TRUE(visible());
    // One full blink interval: a blinking caret is hidden by then, while one shown steadily would
    // still be visible.
    cx.advance_clock(std::chrono::milliseconds(500));
    EXPECT_FALSE(visible()) << "blinking";
}

}  // namespace
}  // namespace zephrin::components
