/*
 * Checks which glyph and colour a workspace gets, first through plain function calls and then by
 * driving the chooser panel in a simulated window. The fixture's `open` builds the panel around a
 * selection and a magnifier that the test also holds, and its callback records each choice in
 * `chosen`. The panel tests look elements up by name, move or click the pointer at their centres,
 * then draw or advance the clock before they measure again.
 */
#include "workbench/appearance.h"

#include <gtest/gtest.h>

#include "assets/test_support/ui_environment.h"
#include "gui/element/div.h"

namespace zephrin::workbench {
namespace {

// Positions 0 to 16 have a glyph, so 17 is the first one without, and the largest integer must not
// wrap round to a valid one. The same limit must hold through the symbol: position 40 draws
// nothing, position 4 does.
TEST(WorkspaceAppearance, IconPositionsPastTheTableShowNoSymbol) {
    EXPECT_EQ(workspace_icon_asset(std::nullopt), std::nullopt);
    EXPECT_EQ(workspace_icon_asset(0), "icons/round-fill.svg");
    EXPECT_EQ(workspace_icon_asset(16), "icons/palette-fill.svg");
    EXPECT_EQ(workspace_icon_asset(17), std::nullopt);
    EXPECT_EQ(workspace_icon_asset(UINT64_MAX), std::nullopt);
    app_state::Workspace damaged;
    damaged.icon = 40;
    EXPECT_FALSE(render_workspace_symbol(damaged, 16));
    damaged.icon = 4;
    EXPECT_TRUE(render_workspace_symbol(damaged, 16));
}

// `index` counts colours or icon cells, depending on `color`. Cell 0 means no icon, so cells run
// one ahead of icon positions: cell 5 gives icon 4, and cell 17 gives icon 16. An index past
// either end must return the selection as it was.
TEST(WorkspaceAppearance, AChoiceChangesOneHalfAndKeepsTheOther) {
    struct Case {
        const char* rule;
        AppearanceSelection before;
        bool color;  // a colour choice, else an icon cell
        size_t index;
        AppearanceSelection after;
    };
    const Case cases[] = {
        {"a colour keeps the icon", {3, std::nullopt}, true, 1, {3, 0x00D3CE}},
        {"the first colour is none", {3, 0xFF8CBC}, true, 0, {3, std::nullopt}},
        {"an icon keeps the colour", {std::nullopt, 0x59D38C}, false, 5, {4, 0x59D38C}},
        {"cell 0 clears the icon", {9, 0x59D38C}, false, 0, {std::nullopt, 0x59D38C}},
        {"the last cell is the last icon", {}, false, 17, {16, std::nullopt}},
        {"a cell past the grid changes nothing", {2, 0xB3B8BF}, false, 18, {2, 0xB3B8BF}},
        {"a colour past the row changes nothing", {2, 0xB3B8BF}, true, 8, {2, 0xB3B8BF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(c.color ? choose_color(c.before, c.index) : choose_icon(c.before, c.index),
                  c.after);
    }
}

struct ChooserTest : ::testing::Test {
    gui::TestAppContext cx;
    std::shared_ptr<AppearanceSelection> selection =
        std::make_shared<AppearanceSelection>(AppearanceSelection{2, 0xC29CFA});
    // Held by the fixture rather than made in the render callback, so a swatch's growth carries
    // over from one frame to the next.
    std::shared_ptr<Magnifier> magnifier = chooser_magnifier({});
    std::vector<AppearanceSelection> chosen;

    gui::TestWindow open() {
        testing::install_ui_environment(cx.app());
        // The closure captures the fixture and runs again for later renders, so the window must
        // not outlive the fixture. The tests keep the window as a local, which goes first.
        return gui::TestWindow::open(cx, [this](gui::Window& w, gui::App&) -> gui::AnyElement {
            return gui::div()
                .p(gui::px(20))
                .child(workspace_icon_chooser(
                    selection, magnifier,
                    [this](const AppearanceSelection& s, gui::Window&, gui::App&) {
                        chosen.push_back(s);
                    },
                    w));
        });
    }
    // A missing element records a failure and yields the origin, because an assertion that returns
    // early can't be used in a function with a result.
    static gui::Point<> centre(const gui::TestWindow& w, const std::string& name) {
        auto b = w.element_bounds(name);
        EXPECT_TRUE(b) << name;
        return b ? gui::Point<>{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2}
                 : gui::Point<>{};
    }
};

TEST_F(ChooserTest, ClicksApplyAtOnceAndThePanelShowsTheNewChoice) {
    auto w = open();
    // Eight colours fill the 188 px row; three rows of six cells below.
    auto row = w.element_bounds("div#workspace-color-row");
    ASSERT_TRUE(row);
    EXPECT_FLOAT_EQ(row->size.width, 188);
    // Cells are numbered from 0: the no-icon cell plus seventeen glyphs end at 17, so 18 must not
    // exist.
    EXPECT_TRUE(w.element_bounds("div#workspace-icon-choice#17"));
    EXPECT_FALSE(w.element_bounds("div#workspace-icon-choice#18"));

    w.simulate_click(centre(w, "div#workspace-color-choice#1"));
    // Renders the new selection before the next click, so that click meets the updated panel.
    w.draw();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.back(), (AppearanceSelection{2, 0x00D3CE}));
    EXPECT_EQ(*selection, chosen.back());

    w.simulate_click(centre(w, "div#workspace-icon-choice#0"));
    w.draw();
    ASSERT_EQ(chosen.size(), 2u);
    // Keeps the colour of the first click, not the initial one, so the handlers must work from the
    // current selection.
    EXPECT_EQ(chosen.back(), (AppearanceSelection{std::nullopt, 0x00D3CE}));
}

TEST_F(ChooserTest, TheSwatchUnderThePointerGrowsAndShrinksBackWhenItLeaves) {
    auto w = open();
    auto width = [&](int n) {
        auto b = w.element_bounds("div#workspace-color-choice#" + std::to_string(n));
        // A missing swatch reads as width 0, which fails the checks for 18 and 22.5.
        return b ? b->size.width : 0.f;
    };
    EXPECT_FLOAT_EQ(width(3), 18);
    const gui::Point<> over = centre(w, "div#workspace-color-choice#3");
    w.simulate_mouse_move(over);
    // Forty frames of 16 ms make 640 ms, enough for the growth to settle near 22.5, which is 1.25
    // times the resting 18.
    for (int i = 0; i < 40; ++i) {
        cx.advance_clock(std::chrono::milliseconds(16));
        w.draw();
    }
    EXPECT_NEAR(width(3), 22.5f, 0.3f);
    EXPECT_LT(width(1), 18.5f);
    w.simulate_mouse_move({700, 500});
    for (int i = 0; i < 40; ++i) {
        cx.advance_clock(std::chrono::milliseconds(16));
        w.draw();
    }
    // Compared with 18 itself rather than a loose range: the animation has to end at rest, not
    // just come close.
    EXPECT_FLOAT_EQ(width(3), 18);
    EXPECT_TRUE(magnifier->at_rest());
}

TEST_F(ChooserTest, TheNoIconCellNamesItselfInATooltipCard) {
    auto w = open();
    w.simulate_mouse_move(centre(w, "div#workspace-icon-choice#0"));
    cx.advance_clock(gui::kTooltipDelay);
    // Advancing the clock makes the tooltip due; the pending work must then run before the card
    // can be found.
    w.run_until_parked();
    auto card = w.element_bounds("div#tooltip-card");
    auto text = w.element_bounds("text \"No icon\"");
    ASSERT_TRUE(card && text) << w.element_tree();
    EXPECT_TRUE(card->contains(text->center()));

    w.simulate_mouse_move(centre(w, "div#workspace-icon-choice#1"));
    cx.advance_clock(gui::kTooltipDelay);
    w.run_until_parked();
    EXPECT_FALSE(w.element_bounds("div#tooltip-card")) << "only the no-icon cell has a tooltip";
}

}  // namespace
}  // namespace zephrin::workbench
