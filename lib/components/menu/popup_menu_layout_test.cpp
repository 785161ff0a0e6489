/*
 * Measures popup menus in a rendered test window: label offsets, painted corner radii, list height
 * and scrolling, the side a submenu opens on, and menu width. A menu is built through make, shown
 * at a chosen point by open, and then inspected through element bounds, painted quads or the
 * bounds the menu recorded itself. open draws the menu more than once, because placement depends
 * on an earlier frame, so measurements belong after it returns. Where a test runs a table of
 * cases, the case's text is attached to its expectations to tell which row failed.
 */
#include <gtest/gtest.h>

#include "components/menu/popup_menu.h"
#include "components/test_support/widget_test.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::components::menu {
namespace {

class PopupMenuLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { testing::install_widget_environment(cx_); }

    // The menu is filled while still a local value and then returned as the entity's content, so
    // no frame can show it half filled. fill also gets the App, which adding a submenu needs.
    gui::Entity<PopupMenu> make(const std::function<void(PopupMenu&, gui::App&)>& fill) {
        return cx_.app().new_entity<PopupMenu>([&](gui::Context<PopupMenu>& cx) {
            PopupMenu m(cx);
            fill(m, cx.app());
            return m;
        });
    }
    gui::TestWindow open(gui::Entity<PopupMenu> menu, gui::Point<> at,
                         gui::Size<> size = {800, 600}) {
        auto w = gui::TestWindow::open(
            cx_,
            [menu, at](gui::Window&, gui::App&) -> gui::AnyElement {
                return gui::div().size_full().child(gui::div()
                                                        .absolute()
                                                        .left(gui::px(at.x))
                                                        .top(gui::px(at.y))
                                                        .child(gui::view(menu)));
            },
            size);
        // Recording is switched on before the refresh, so the frames drawn below are the ones that
        // element lookups see.
        w.window().set_record_element_tree(true);
        w.window().focus(cx_.read(menu).focus_handle());
        // Placement reads the bounds of the frame before.
        w.window().refresh();
        w.run_until_parked();
        // The notify marks the menu itself as changed and so brings a further frame, in which
        // placement can use the bounds from the first.
        cx_.update(menu, [](PopupMenu&, gui::Context<PopupMenu>& cx) { cx.notify(); });
        w.run_until_parked();
        return w;
    }
    static Item item(std::string label, bool checked = false) {
        Item i;
        i.label = std::move(label);
        i.checked = checked;
        return i;
    }
    // The corner radius of the quad painted in `color`, if any.
    std::optional<float> radius_of(const gui::TestWindow& w, gui::Hsla color) {
        // The first quad with this background wins and just its top left corner is read, so the
        // colour must belong to one kind of quad in the scene.
        for (const auto& p : w.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p.kind);
                q && q->background == gui::Background(color))
                return q->corner_radii.top_left;
        // An empty result compares unequal to any float, so a quad that was never painted fails
        // the radius checks.
        return std::nullopt;
    }
    gui::TestAppContext cx_;
};

TEST_F(PopupMenuLayoutTest, TheLeadingColumnAppearsForEveryRowOnceOneRowNeedsIt) {
    struct Case {
        const char* why;
        bool checked;
        bool check_trailing;
        float label_offset;
    };
    const Case cases[] = {
        {"no icon and no check: no column", false, false, 8},
        {"one checked row: every row reserves 14 px and the gap", true, false, 8 + 14 + 4},
        {"checks drawn at the end need no column", true, true, 8},
    };
    for (const auto& c : cases) {
        auto menu = make([&](PopupMenu& m, gui::App&) {
            m.push(item("Alpha"));
            m.push(item("Beta", c.checked));
            m.check_trailing = c.check_trailing;
        });
        auto window = open(menu, {20, 20});
        auto row = window.element_bounds("div##0");
        // Alpha is never checked itself. In the second case its label still moves from 8 to 8 + 14
        // + 4 = 26, because Beta is checked.
        auto label = window.element_bounds("text \"Alpha\"");
        ASSERT_TRUE(row && label) << c.why;
        EXPECT_FLOAT_EQ(label->origin.x - row->origin.x, c.label_offset) << c.why;
    }
}

TEST_F(PopupMenuLayoutTest, RowCornersFollowTheThemeRadiusCappedAtEight) {
    struct Case {
        const char* why;
        float theme_radius;
        MenuSize size;
        float row, menu;
    };
    // A regular row gets the smaller of the radius and 8, so 6 stays 6 and 12 becomes 8. A compact
    // row gets half, 6 / 2 = 3.
    const Case cases[] = {
        {"regular rows take the radius", 6, MenuSize::Regular, 6, 6},
        {"compact rows halve it", 6, MenuSize::Compact, 3, 6},
        {"rows stop at 8 while the menu keeps 12", 12, MenuSize::Regular, 8, 12},
    };
    for (const auto& c : cases) {
        theme::Theme::global_mut(cx_).radius = c.theme_radius;
        auto menu = make([&](PopupMenu& m, gui::App&) {
            m.push(item("Alpha"));
            m.size = c.size;
        });
        auto window = open(menu, {20, 20});
        // Selecting the row is what puts a quad in the selected background colour into the scene.
        window.simulate_keystroke("down");
        const auto& t = theme::Theme::global(cx_);
        EXPECT_EQ(radius_of(window, t.selected_background), c.row) << c.why;
        EXPECT_EQ(radius_of(window, t.popover_background), c.menu) << c.why;
    }
    // The last case leaves 12 in the global theme, so the radius is put back to 6.
    theme::Theme::global_mut(cx_).radius = 6;
}

TEST_F(PopupMenuLayoutTest, AHeightLimitScrollsWithinSevenTenthsOfTheViewport) {
    auto menu = make([&](PopupMenu& m, gui::App&) {
        for (int i = 0; i < 30; ++i)
            m.push(item("Row " + std::to_string(i)));
        // The limit of 400 is above 0.7 × 500 = 350, so the viewport's share is the one that
        // applies.
        m.max_height = 400;
        m.pinned_count = 1;
    });
    auto window = open(menu, {20, 10}, {800, 500});
    auto items = window.element_bounds("div#items");
    ASSERT_TRUE(items);
    // The measured box includes 4 px of padding above and below: 350 + 8 = 358.
    EXPECT_FLOAT_EQ(items->size.height, 350 + 2 * 4) << "0.7 × 500 inside the menu padding";
    auto before = window.element_bounds("div##0");
    // The point lies over the menu, which starts at (20, 10). An unpinned first row would move
    // with the content here.
    window.simulate_scroll({60, 200}, {0, -200});
    auto after = window.element_bounds("div##0");
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->origin.y, after->origin.y) << "the pinned row stays";
}

TEST_F(PopupMenuLayoutTest, SubmenusOpenTowardTheRoomThereIs) {
    struct Case {
        const char* why;
        float x;
        bool opens_left;
    };
    // The window is 800 px wide, so x = 500 leaves 300 px to the right edge and x = 200 leaves
    // 600.
    const Case cases[] = {{"300 px from the right edge opens left", 500, true},
                          {"600 px from the right edge opens right", 200, false}};
    for (const auto& c : cases) {
        // The inner menu has to exist first, because the parent's row takes its entity.
        auto sub = make([&](PopupMenu& m, gui::App&) { m.push(item("Inner")); });
        auto menu =
            make([&](PopupMenu& m, gui::App& app) { m.submenu("More", std::nullopt, sub, app); });
        auto window = open(menu, {c.x, 20});
        EXPECT_EQ((cx_.read(menu).submenu_corner() & kOpensLeft) != 0, c.opens_left) << c.why;
        // Selecting the row shows the submenu, so the overlay can be looked up only after this
        // key.
        window.simulate_keystroke("down");
        auto row = window.element_bounds("div##0");
        auto overlay = window.element_bounds("div#submenu");
        ASSERT_TRUE(row && overlay) << c.why;
        float width = cx_.read(menu).bounds().size.width;
        // Offsets count from the row's left edge. Opening right, a menu 200 px wide would put the
        // overlay at 192, an overlap of 8; opening left, it is at -16.
        EXPECT_FLOAT_EQ(overlay->origin.x - row->origin.x, c.opens_left ? -16 : width - 8) << c.why;
    }
}

TEST_F(PopupMenuLayoutTest, LongLabelsGrowTheMenuUpToItsMaximumOrAreCutAtAFixedWidth) {
    std::string long_label(120, 'x');
    auto free = make([&](PopupMenu& m, gui::App&) { m.push(item(long_label)); });
    // The window is held in a variable so that it lives on while the menu's bounds are read.
    [[maybe_unused]] auto window = open(free, {0, 0}, {900, 200});
    EXPECT_LE(cx_.read(free).bounds().size.width, 500);
    // The lower bound shows that the label really stretched the menu, since a menu that stayed
    // narrow would also pass the 500 px check.
    EXPECT_GT(cx_.read(free).bounds().size.width, 400);
    auto fixed = make([&](PopupMenu& m, gui::App&) {
        m.push(item(long_label));
        // A set width replaces growth by content: the same 120 letters now leave the box at
        // exactly 150.
        m.width = 150;
    });
    auto w2 = open(fixed, {0, 0}, {900, 200});
    auto items = w2.element_bounds("div#items");
    ASSERT_TRUE(items);
    EXPECT_FLOAT_EQ(items->size.width, 150);
}

}  // namespace
}  // namespace zephrin::components::menu
