#include "components/input/context_menu.h"

#include <gtest/gtest.h>

#include "components/input/test_support/input_fixture.h"

namespace zephrin::components {
namespace {

using ContextMenuTest = testing::InputFixture;

// A right click opens Cut, Copy, Paste and Select All; their enabled state follows the input.
TEST_F(ContextMenuTest, RightClickOpensTheMenu) {
    open([](InputState s) { return std::move(s).default_value("hello"); }, {300, 200});
    focus();
    auto b = state().last_bounds;
    window->simulate_mouse_down({b.origin.x + 2, b.origin.y + 5}, gui::MouseButton::Right);
    window->simulate_mouse_up({b.origin.x + 2, b.origin.y + 5}, gui::MouseButton::Right);
    const auto& m = cx.read(state().context_menu());
    ASSERT_TRUE(m.open);
    const auto& items = cx.read(m.menu).items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(std::get<menu::Item>(items[0]).label, "Cut");
    EXPECT_TRUE(std::get<menu::Item>(items[0]).disabled) << "nothing selected";
    EXPECT_TRUE(std::get<menu::Item>(items[1]).disabled);
    EXPECT_TRUE(std::holds_alternative<menu::Separator>(items[3]));
    EXPECT_FALSE(std::get<menu::Item>(items[4]).disabled);
    EXPECT_FALSE(events.empty());
    for (const auto& e : events)
        EXPECT_FALSE(e.as<InputEvent::Blur>()) << "the menu taking focus is no blur";
}

// A menu opened near the window's right and bottom edges moves inwards, 8 px from them.
TEST_F(ContextMenuTest, TheMenuKeepsEightPixelsFromTheWindowEdges) {
    open([](InputState s) { return std::move(s).multi_line().default_value("hello"); }, {300, 200});
    focus();
    window->simulate_mouse_down({296, 196}, gui::MouseButton::Right);
    window->run_until_parked();
    ASSERT_TRUE(cx.read(state().context_menu()).open);
    auto items = window->element_bounds("div#popup-menu");
    ASSERT_TRUE(items);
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
    cx.update(menu, [&](menu::PopupMenu& m, auto& c) { m.row_click(4, window->window(), c); });
    window->run_until_parked();
    EXPECT_EQ(state().selected_range(), (ByteRange{0, 5}));
    EXPECT_FALSE(cx.read(state().context_menu()).open);
}

}  // namespace
}  // namespace zephrin::components
