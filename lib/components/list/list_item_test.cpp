/*
 * Checks what ListItem paints and how it is sized by opening a small test window whose root view
 * shows a single row. Each painting test builds the row from a table of flags, lets the window
 * render it, then compares the solid fills found in the scene with colours of the installed theme.
 * The remaining tests read the row's laid-out bounds and the text of its id.
 */
#include "components/list/list_item.h"

#include <gtest/gtest.h>

#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace zephrin::components::list {
namespace {

// Holds a builder instead of a finished item, because ListItem moves its content out when it
// builds itself and so serves one render only.
struct Row {
    std::function<ListItem()> build;
    gui::AnyElement render(gui::Window&, gui::Context<Row>&) {
        return gui::div().w(gui::px(200)).child(build());
    }
};

class ListItemTest : public ::testing::Test {
protected:
    // ListItem::build reads the global theme, so the theme has to be in the app before a window
    // renders a row.
    void SetUp() override {
        gui::install_test_platform(cx.app());
        theme::Theme::install(cx.app());
        theme::Theme::apply_palette(cx.app());
    }
    // The background colours painted for the row (its outline box paints none).
    std::vector<gui::Hsla> backgrounds(gui::TestWindow& w) {
        std::vector<gui::Hsla> out;
        for (const auto& p : w.scene().primitives()) {
            // Quads with another kind of background or a fully transparent colour are left out, so
            // a row without a fill gives an empty vector.
            const auto* q = std::get_if<gui::Quad>(&p.kind);
            if (q == nullptr)
                continue;
            const auto* c = std::get_if<gui::Hsla>(&q->background);
            if (c && c->a > 0)
                out.push_back(*c);
        }
        return out;
    }
    // The view keeps the builder and may run it on later renders, so what it captures by reference
    // has to outlive the returned window.
    gui::TestWindow open(std::function<ListItem()> build) {
        auto v = cx.new_entity<Row>(Row{std::move(build)});
        return gui::TestWindow::open(cx, gui::root_view(v), {300, 100});
    }
    const theme::Theme& theme() { return theme::Theme::global(cx.app()); }
    gui::TestAppContext cx;
};

// The row's own background follows its flags: selected beats context row, and a row the list
// highlights shows none for its selection.
TEST_F(ListItemTest, BackgroundByFlags) {
    struct Case {
        const char* why;
        bool selected, context, by_list;
        // Member of the theme that gives the expected colour; nullopt expects no fill at all.
        std::optional<gui::Hsla theme::Theme::*> background;
    };
    // In the last case all flags are set: the selected branch is skipped because the list
    // highlights, and build falls through to the context row's colour.
    const Case cases[] = {
        {"no flag: no background", false, false, false, std::nullopt},
        {"selected", true, false, false, &theme::Theme::active_background},
        {"context row", false, true, false, &theme::Theme::selected_background},
        {"selected and context row: selected wins", true, true, false,
         &theme::Theme::active_background},
        {"selected in a list that highlights: none of its own", true, false, true, std::nullopt},
        {"context row in a list that highlights", true, true, true,
         &theme::Theme::selected_background},
    };
    for (const Case& c : cases) {
        auto w = open([&] {
            ListItem item = ListItem({0, 0, 0}).selected(c.selected).context_selected(c.context);
            // rounded() is the call that hands the highlight to the list, so the radius value
            // itself does not matter here.
            if (c.by_list)
                item = std::move(item).rounded(gui::abs_px(4));
            return std::move(item).child(gui::AnyElement("row"));
        });
        std::vector<gui::Hsla> expected;
        if (c.background)
            expected.push_back(theme().*(*c.background));
        // Comparing whole vectors also catches a second fill painted beside the expected one.
        EXPECT_EQ(backgrounds(w), expected) << c.why;
    }
}

// The hover background shows only over a hoverable row that is neither selected nor highlighted
// by the list.
TEST_F(ListItemTest, HoverBackground) {
    struct Case {
        const char* why;
        bool hoverable, selected, by_list;
        bool hover_shown;
    };
    const Case cases[] = {
        {"plain row", true, false, false, true},
        {"not hoverable", false, false, false, false},
        {"selected", true, true, false, false},
        {"highlighted by the list", true, false, true, false},
    };
    for (const Case& c : cases) {
        auto w = open([&] {
            ListItem item = ListItem({0, 0, 0}).hoverable(c.hoverable).selected(c.selected);
            if (c.by_list)
                item = std::move(item).rounded(gui::abs_px(4));
            return std::move(item).child(gui::AnyElement("row"));
        });
        w.simulate_mouse_move({20, 10});
        // The scene is read only after pending work has run, so that it reflects the mouse move.
        w.run_until_parked();
        auto bgs = backgrounds(w);
        // A selected row still paints its active background, so the hover colour is searched for
        // among the fills; the palette must give the two different colours.
        bool hover = std::find(bgs.begin(), bgs.end(), theme().hover_background) != bgs.end();
        EXPECT_EQ(hover, c.hover_shown) << c.why;
    }
}

// A row's own style wins over the defaults: padding 0 gives a row without padding.
TEST_F(ListItemTest, OwnStyleWins) {
    auto w = open([] {
        return ListItem({0, 0, 0}).p(gui::px(0)).child(gui::div().h(gui::px(10)).w(gui::px(10)));
    });
    auto bounds = w.element_bounds("div#index-path(0,0,0)");
    ASSERT_TRUE(bounds);
    // The default 3.5 px above and below would make the 10 px child a 17 px row.
    EXPECT_EQ(bounds->size.height, 10);
}

// Ids come from the whole index path, without blanks: (12,4) and (4,12) never share one.
TEST(ListItemId, FromTheIndexPath) {
    EXPECT_EQ(ListItem::element_name({12, 4, 0}), "index-path(12,4,0)");
    EXPECT_NE(ListItem::element_name({12, 4, 0}), ListItem::element_name({4, 12, 0}));
    EXPECT_EQ((IndexPath{0, 3, 0}).debug_text(), "IndexPath(section: 0, row: 3, column: 0)");
}

}  // namespace
}  // namespace zephrin::components::list
