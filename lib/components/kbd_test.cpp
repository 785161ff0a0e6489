/*
 * Checks keystroke labels from text to layout, together with the actions and default key bindings
 * they depend on. The first tests compare plain strings; the registry and keymap tests check what
 * can be built and installed, and how failures are reported. The key cap tests open a test window,
 * record its element tree and read texts and bounds from it. The last test moves the focus to show
 * that a binding lookup follows the focused key context.
 */
#include "components/kbd.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "components/actions.h"
#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/input/action_registry.h"
#include "gui/input/keystroke.h"

namespace zephrin::components {
namespace {

// The first two rows write the same modifiers in opposite orders and expect one label, so the
// order comes from the formatter and not from the input. They also pin that "cmd" is shown as
// "Ctrl".
TEST(KbdFormat, UsesTheLinuxLabelsWithModifiersInFixedOrder) {
    const std::pair<const char*, const char*> cases[] = {
        {"cmd-shift-p", "Ctrl+Shift+P"},
        {"shift-cmd-p", "Ctrl+Shift+P"},
        {"shift-enter", "Shift+Enter"},
        {"alt-up", "Alt+Up"},
    };
    for (auto [keystroke, label] : cases)
        EXPECT_EQ(Kbd::format_keystroke(gui::parse_keystroke(keystroke)), label) << keystroke;
}

// The cases cover the ends of the split: no modifier at all, a key name with a space, a label that
// is only a modifier, and "+" as the key after a separator.
TEST(SplitModifierGlyphs, TakesTheLeadingModifierNames) {
    struct Case {
        const char* label;
        std::vector<std::string> modifiers;
    };
    const Case cases[] = {
        {"Ctrl+K", {"Ctrl"}},
        {"K", {}},
        {"Ctrl+Shift+P", {"Ctrl", "Shift"}},
        {"Page Up", {}},
        {"Shift", {"Shift"}},
        {"Ctrl++", {"Ctrl"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_modifier_glyphs(c.label), c.modifiers) << c.label;
}

TEST(UiActions, ConfirmIsNeverBuiltFromJsonAndTheOthersIgnoreTheirValue) {
    // More than one test here registers into the global registry, so registration has to tolerate
    // being repeated within one process.
    register_actions();
    auto& registry = gui::ActionRegistry::global();
    // An object, a boolean and null: the outcome must not depend on the kind of value passed.
    for (auto value : {nlohmann::json::object(), nlohmann::json(true), nlohmann::json()}) {
        auto confirm = registry.build("ui::Confirm", value);
        // Stops the test on an unexpected success, since the next line reads the error.
        ASSERT_FALSE(confirm.ok());
        EXPECT_EQ(confirm.error().to_string(), "ui::Confirm cannot be built from JSON");
        EXPECT_TRUE(registry.build("ui::Cancel", value).ok());
        EXPECT_TRUE(registry.build("root::Tab", value).ok());
    }
    // Equality includes the flag, so the two forms of Confirm are different actions.
    EXPECT_EQ(ui::Confirm(true), ui::Confirm(true));
    EXPECT_FALSE(ui::Confirm(true) == ui::Confirm(false));
}

TEST(KeyBindings, EveryDefaultRowInstalls) {
    gui::TestAppContext cx;
    // The returned list holds the problems found; empty means that no row was rejected.
    EXPECT_TRUE(install_key_bindings(cx).empty());
    // Fifteen rows; read-only text's copy row holds inside a terminal's text too, as Ctrl+Shift+C.
    EXPECT_EQ(cx.app().global<gui::Keymap>().bindings().size(), 16u);
}

// Each of the first three rows fails for a different reason: an unknown key, a context expression
// that does not parse, and an action whose builder returns an error. The fourth is valid and comes
// last, which shows that earlier failures do not stop the installation.
TEST(KeyBindings, AnUnparsableRowIsReportedWithTheRowAndTheOthersInstall) {
    gui::TestAppContext cx;
    register_actions();
    auto cancel = [] {
        return zephrin::Result<std::unique_ptr<gui::Action>>(
            std::unique_ptr<gui::Action>(std::make_unique<ui::Cancel>()));
    };
    auto problems = install_binding_rows(
        cx, {
                {"List", "ctrl-nosuchkey", "ui::Cancel", cancel},
                {"List && (", "escape", "ui::Cancel", cancel},
                {"List", "escape", "ui::Confirm from JSON",
                 [] { return gui::ActionRegistry::global().build("ui::Confirm", {}); }},
                {"List", "escape", "ui::Cancel", cancel},
            });
    // The count is asserted first because the checks below index the list. Problems are expected
    // in row order, each quoting the part of its row that failed.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("\"ctrl-nosuchkey\""), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("List && ("), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("ui::Confirm cannot be built from JSON"), std::string::npos)
        << problems[2];
    // Four rows less three rejected ones leave one binding.
    EXPECT_EQ(cx.app().global<gui::Keymap>().bindings().size(), 1u);
}

TEST(KeyCaps, OneCapPerModifierThenOneForTheRest) {
    gui::TestAppContext cx;
    testing::install_widget_environment(cx);
    struct Case {
        const char* label;
        size_t caps;
    };
    const Case cases[] = {{"Ctrl+Shift+P", 3}, {"Page Up", 1}, {"Shift", 1}, {"Ctrl+Alt+Enter", 3}};
    for (const auto& c : cases) {
        std::string label = c.label;
        auto window = gui::TestWindow::open(cx,
                                            [label](gui::Window&, gui::App&) -> gui::AnyElement {
                                                return gui::div().child(key_caps(label));
                                            },
                                            {300, 60});
        // Recording is switched on before the refresh so that the frame drawn next is the one
        // recorded; `run_until_parked` then lets that frame finish before the tree is read.
        window.window().set_record_element_tree(true);
        window.window().refresh();
        window.run_until_parked();
        std::string tree = window.element_tree();
        size_t texts = 0;
        // Each cap holds one text element, so counting the texts counts the caps: "Ctrl+Shift+P"
        // gives 3.
        for (size_t at = tree.find("text \""); at != std::string::npos;
             at = tree.find("text \"", at + 1))
            ++texts;
        EXPECT_EQ(texts, c.caps) << c.label << "\n" << tree;
        // Converted to a string because comparing two `const char*` would compare addresses.
        if (std::string(c.label) == "Page Up") {
            auto cap = window.element_bounds("text \"Page Up\"");
            ASSERT_TRUE(cap);
            EXPECT_GT(cap->size.width, cap->size.height) << "a key name widens its cap";
        }
    }
}

TEST(KeyCaps, CapsNeitherShrinkNorWrapInANarrowRow) {
    gui::TestAppContext cx;
    testing::install_widget_environment(cx);
    auto window = gui::TestWindow::open(
        cx,
        [](gui::Window&, gui::App&) -> gui::AnyElement {
            return gui::div().w(gui::px(40)).flex_row().child(key_caps("Ctrl+Alt+Shift+Up"));
        },
        {300, 60});
    window.window().set_record_element_tree(true);
    window.window().refresh();
    window.run_until_parked();
    auto ctrl = window.element_bounds("text \"Ctrl\"");
    auto shift = window.element_bounds("text \"Shift\"");
    auto up = window.element_bounds("text \"Up\"");
    // The bounds are optional, so all three are checked before being dereferenced below.
    ASSERT_TRUE(ctrl && shift && up) << window.element_tree();
    // One line each, side by side on one row, past the narrow box.
    EXPECT_LT(shift->size.height, 20.0f);
    EXPECT_GT(shift->size.width, shift->size.height);
    // Equal tops show that the last cap did not wrap to a second row; its left edge beyond 40
    // shows that the caps before it were not squeezed into the box.
    EXPECT_EQ(up->origin.y, ctrl->origin.y);
    EXPECT_GT(up->origin.x, 40.0f);
}

class KbdBindingTest : public ::testing::Test {
protected:
    // The test body installs no bindings of its own; it relies on the fixture for them.
    void SetUp() override { testing::install_widget_environment(cx_); }
    gui::TestAppContext cx_;
};

TEST_F(KbdBindingTest, FindsTheBindingOfTheFocusedContextsOnly) {
    // Declared before the window because the render closure refers to it. The handle is made in
    // the first render and kept, so later renders track the same focus instead of a new one.
    std::optional<gui::FocusHandle> menu_focus;
    auto window = gui::TestWindow::open(cx_, [&](gui::Window& w, gui::App&) -> gui::AnyElement {
        if (!menu_focus)
            menu_focus = w.focus_handle();
        return gui::div().key_context("PopupMenu").track_focus(*menu_focus).size_full();
    });
    EXPECT_FALSE(Kbd::binding_for_action(ui::SelectLeft{}, window.window()))
        << "no focus: the root's stack has no PopupMenu";
    // The handle exists by now because the window has already rendered. Pending work is run before
    // the lookup so that it sees the new focus.
    window.window().focus(*menu_focus);
    window.run_until_parked();
    auto kbd = Kbd::binding_for_action(ui::SelectLeft{}, window.window());
    ASSERT_TRUE(kbd);
    EXPECT_TRUE(kbd->boxed());
    EXPECT_EQ(kbd->label(), "Left");
    EXPECT_FALSE(Kbd::binding_for_action(ui::Confirm(true), window.window()))
        << "secondary confirm is bound only in List";
}

}  // namespace
}  // namespace zephrin::components
