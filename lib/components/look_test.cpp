// Reference images of the widgets, checked by eye when written (ZEPHRIN_UPDATE_REFERENCES=1).

#include <gtest/gtest.h>

#include "components/actions.h"
#include "components/button/button.h"
#include "components/menu/popup_menu.h"
#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "components/title_bar.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::components {
namespace {

using button::Button;
using button::ButtonVariant;

// Holds the app context and the Root for one test. Each test builds its content, lets the window
// settle and compares the picture with a stored one; an empty string from the comparison means
// that they match.
class LookTest : public ::testing::Test {
protected:
    // The widget environment must be in place before a test makes menus, buttons or windows from
    // this context.
    void SetUp() override { testing::install_widget_environment(cx_); }

    // The content inside a Root, as every window of the application shows it.
    gui::TestWindow open(Root::ViewFn content, gui::Size<> size) {
        // Kept in the fixture, not in a local, so the Root entity is still owned after open
        // returns the window to the test.
        root_ = cx_.new_entity<Root>(Root(std::move(content)));
        auto w = gui::TestWindow::open(cx_, gui::root_view(*root_), size);
        w.run_until_parked();
        return w;
    }
    // Declared before root_, so it is destroyed after it and the entity handle never outlives its
    // context.
    gui::TestAppContext cx_;
    std::optional<gui::Entity<Root>> root_;
};

// One row per variant, with the same seven buttons in each: small, medium, a custom 36 px size
// with an icon, icon only, disabled, selected and bevelled. A change to one variant or one state
// thus shows up in one row or one column of the picture.
TEST_F(LookTest, ButtonsInEveryVariantAndSize) {
    auto window = open(
        [](gui::Window& w, gui::App& app) -> gui::AnyElement {
            struct Variant {
                const char* name;
                ButtonVariant variant;
            };
            const Variant variants[] = {
                {"primary", ButtonVariant::primary()},
                {"secondary", ButtonVariant::secondary()},
                {"danger", ButtonVariant::danger()},
                {"ghost", ButtonVariant::ghost()},
                {"custom",
                 ButtonVariant::custom({std::nullopt, std::nullopt, gui::hsla(0.75f, 0.5f, 0.4f, 1),
                                        gui::white(), gui::hsla(0.75f, 0.5f, 0.5f, 1),
                                        gui::hsla(0.75f, 0.5f, 0.3f, 1)})},
            };
            auto column = gui::div().flex_col().gap(gui::px(8)).p(gui::px(12));
            // Runs on across the rows so that ids never repeat: the first row takes 0 to 6 and the
            // second 7 to 13. The letter prefix only tells the columns apart.
            int n = 0;
            for (const auto& v : variants) {
                auto row = gui::div().flex_row().items_center().gap(gui::px(8));
                std::string name = v.name;
                row =
                    std::move(row)
                        .child(Button(gui::ElementId("s", n++), v.variant, ComponentSize::small())
                                   .label(name)
                                   .render(w, app))
                        .child(Button(gui::ElementId("m", n++), v.variant, ComponentSize::medium())
                                   .label(name)
                                   .render(w, app))
                        .child(Button(gui::ElementId("c", n++), v.variant,
                                      ComponentSize::custom_size(gui::abs_px(36)))
                                   .label(name)
                                   .icon(icon_base().path(IconName::Check))
                                   .render(w, app))
                        .child(Button(gui::ElementId("i", n++), v.variant, ComponentSize::medium())
                                   .icon(icon_base().path(IconName::Close))
                                   .render(w, app))
                        .child(Button(gui::ElementId("d", n++), v.variant, ComponentSize::medium())
                                   .label("off")
                                   .disabled(true)
                                   .render(w, app))
                        .child(Button(gui::ElementId("x", n++), v.variant, ComponentSize::medium())
                                   .label("on")
                                   .selected(true)
                                   .render(w, app))
                        .child(Button(gui::ElementId("b", n++), v.variant, ComponentSize::medium())
                                   .label("raised")
                                   .bevel(true)
                                   .render(w, app));
                // child consumes the column and returns it, so the result has to be assigned back
                // on each pass.
                column = std::move(column).child(std::move(row));
            }
            return column;
        },
        {640, 250});
    EXPECT_EQ(testing::compare_with_reference(window, "buttons"), "");
}

// Covers the row kinds together: a label, rows with icons and actions, a disabled row, a separator
// and an open submenu holding a checked row.
TEST_F(LookTest, PopupMenuWithASubmenuAndKeyLabels) {
    // The submenu is made first, because the row that opens it takes a finished entity.
    auto sub = cx_.app().new_entity<menu::PopupMenu>([](gui::Context<menu::PopupMenu>& cx) {
        menu::PopupMenu m(cx);
        menu::Item a;
        a.label = "Split right";
        m.push(a);
        menu::Item b;
        b.label = "Split down";
        b.checked = true;
        m.push(b);
        return m;
    });
    auto root_menu = cx_.app().new_entity<menu::PopupMenu>([&](gui::Context<menu::PopupMenu>& cx) {
        menu::PopupMenu m(cx);
        m.label("Edit");
        menu::Item cut;
        cut.label = "Cut";
        cut.icon = icon_base().path(IconName::Scissors);
        // The action is attached so that the row can look up a key binding to show; nothing in
        // this test confirms the row.
        m.push(menu::with_action(cut, ui::Cancel{}));
        menu::Item copy;
        copy.label = "Copy";
        copy.icon = icon_base().path(IconName::Copy);
        m.push(menu::with_action(copy, ui::Confirm(false)));
        menu::Item paste;
        paste.label = "Paste";
        paste.icon = icon_base().path(IconName::Clipboard);
        // Disabled, so it is drawn muted and passed over by the up and down keys.
        paste.disabled = true;
        m.push(paste);
        m.separator();
        m.submenu("Layout", std::nullopt, sub, cx.app());
        return m;
    });
    // The width decides which way the submenu opens. The menu sits at about x 16, and 16 + 500
    // stays below 520, so the submenu goes to the right; a window narrower than that sum would
    // flip it and change the picture.
    auto window = open(
        [root_menu](gui::Window&, gui::App&) -> gui::AnyElement {
            return gui::div().size_full().child(gui::div()
                                                    .absolute()
                                                    .left(gui::px(16))
                                                    .top(gui::px(16))
                                                    .child(gui::view(root_menu)));
        },
        {520, 240});
    // The key below reaches the menu's handlers only if the menu has the focus.
    window.window().focus(cx_.read(root_menu).focus_handle());
    window.run_until_parked();
    // Nothing is selected yet, so up takes the last selectable row. The rows are Edit 0, Cut 1,
    // Copy 2, Paste 3, the separator 4 and Layout 5, so Layout is selected and its submenu is
    // drawn.
    window.simulate_keystrokes("up");
    window.run_until_parked();
    EXPECT_EQ(testing::compare_with_reference(window, "popup_menu"), "");
}

// The content is a full-size column, so the bar spans the window's width at the top, with a text
// child and a ghost close button in it.
TEST_F(LookTest, TitleBar) {
    auto window = open(
        [](gui::Window& w, gui::App& app) -> gui::AnyElement {
            return gui::div().size_full().flex_col().child(
                title_bar()
                    .style([](gui::Div d) {
                        // The bottom border is added through the style hook, so the picture also
                        // shows that the hook's changes reach the bar.
                        return std::move(d).border_b(1).border_color(gui::rgb(0x2a2a2a));
                    })
                    .child("Zephrin")
                    .child(Button("close", ButtonVariant::ghost(), ComponentSize::small())
                               .icon(icon_base().path(IconName::Close))
                               .render(w, app))
                    .render(w, app));
        },
        {480, 60});
    EXPECT_EQ(testing::compare_with_reference(window, "title_bar"), "");
}

}  // namespace
}  // namespace zephrin::components
