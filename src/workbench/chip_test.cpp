/*
 * Checks the chip first as plain data, with its look copied from a workspace and its tint
 * computed, and then as a laid-out element in a simulated window.
 */
#include "workbench/chip.h"

#include <gtest/gtest.h>

#include "assets/test_support/ui_environment.h"
#include "gui/element/div.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::workbench {
namespace {

TEST(WorkspaceChip, TakesTheWorkspacesLookAndTintsItsBackground) {
    app_state::Workspace plain;
    plain.name = "zephrin";
    Chip chip = Chip::of(plain);
    EXPECT_EQ(chip.name, "zephrin");
    EXPECT_EQ(chip.icon, std::nullopt) << "no icon, no glyph";
    EXPECT_EQ(chip.color, 0x7DB7F5u) << "no colour, the default";
    EXPECT_FALSE(chip.raised);

    app_state::Workspace dressed = plain;
    dressed.icon = 0;
    dressed.color = 0xFF8CBC;
    EXPECT_EQ(Chip::of(dressed).icon, "icons/round-fill.svg");
    dressed.icon = 40;
    EXPECT_EQ(Chip::of(dressed).icon, std::nullopt) << "a damaged icon position shows none";

    struct Case {
        uint32_t color;
        uint32_t background;
    };
    // The colour at 40/255 over 0x0F0F0F, channel by channel.
    const Case cases[] = {
        {0x7DB7F5, 0x202933}, {0x000000, 0x0C0C0C}, {0xFFFFFF, 0x343434}, {0xFF8CBC, 0x34222A}};
    // Only `color` changes on the same chip, so a background stored earlier would fail. For
    // 0xFF8CBC the channels 255, 140 and 188 give 52, 34 and 42, which is 0x34222A; division
    // rounds down, so black gives 12 rather than 13.
    for (const auto& c : cases) {
        chip.color = c.color;
        EXPECT_EQ(chip.background(), c.background) << std::hex << c.color;
    }
}

TEST(WorkspaceChip, ALongNameIsCutAtTenRem) {
    gui::TestAppContext cx;
    testing::install_ui_environment(cx.app());
    Chip chip{"a workspace whose name runs far beyond what a chip may hold", "icons/round-fill.svg",
              0x59D38C, true};
    auto w = gui::TestWindow::open(cx, [&](gui::Window&, gui::App&) -> gui::AnyElement {
        // The outer row lets the named wrapper take the chip's own width instead of stretching,
        // and the wrapper's name is what the test measures.
        return gui::div()
            .p(gui::px(20))
            .flex_row()
            .child(gui::div().id("chip").child(chip.render(16)));
    });
    auto b = w.element_bounds("div#chip");
    ASSERT_TRUE(b);
    // At 16 px per rem the limit of 10 rem is 160 px, and the height of 1.375 rem is 22 px.
    EXPECT_FLOAT_EQ(b->size.width, 160);
    EXPECT_FLOAT_EQ(b->size.height, 22);
}

}  // namespace
}  // namespace zephrin::workbench
