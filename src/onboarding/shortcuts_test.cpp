#include "onboarding/shortcuts.h"

#include <gtest/gtest.h>

#include <optional>

#include "assets/test_support/ui_environment.h"
#include "common/actions.h"
#include "components/kbd.h"
#include "gui/input/keymap.h"
#include "gui/window/window.h"

namespace zephrin::onboarding::shortcuts {
namespace {

std::vector<gui::KeyBinding> all_bound() {
    return {
        {"ctrl-shift-p", OpenPalette{}},
        {"ctrl-p", SearchFiles{}},
        {"ctrl-t", NewTab{}},
        {"ctrl-shift-n", NewWorkspace{}},
        {"ctrl-d", SplitPane(Side::Right)},
        {"ctrl-shift-d", SplitPane(Side::Down)},
        {"ctrl-w", ClosePane{}},
        {"ctrl-shift-t", ReopenClosed{}},
        {"ctrl-h", OpenHistory{}},
        {"ctrl-,", OpenSettings{}},
    };
}

std::vector<std::string> titles(const std::vector<ShownShortcut>& shown) {
    std::vector<std::string> out;
    for (const auto& s : shown)
        out.push_back(s.title);
    return out;
}

TEST(Shortcuts, EveryBoundEntryInOrder) {
    gui::Keymap keymap;
    keymap.add_bindings(all_bound());
    auto shown = shown_shortcuts(&keymap);
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown.front().title, "Command palette");
    EXPECT_EQ(shown.front().label, "Ctrl+Shift+P");
    EXPECT_EQ(shown.back().title, "Settings");
    EXPECT_TRUE(shown_shortcuts(nullptr).empty());
}

// An unbound command is left out and the rest keep their order.
TEST(Shortcuts, AnUnboundCommandIsLeftOut) {
    auto bindings = all_bound();
    bindings.erase(bindings.begin() + 2);
    gui::Keymap keymap;
    keymap.add_bindings(std::move(bindings));
    auto shown = shown_shortcuts(&keymap);
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(titles(shown)[2], "New workspace");
    EXPECT_EQ(titles(shown)[8], "Settings");
}

// Which binding shows: the last written with the command key over a later one without it, a later
// rebinding over an earlier one, only the exact side of a split, and a disabled binding not at
// all.
TEST(Shortcuts, TheBindingShown) {
    struct Case {
        const char* why;
        std::vector<gui::KeyBinding> bindings;
        const gui::Action& action;
        std::optional<std::string> want;
    };
    static const SplitPane right(Side::Right);
    static const NewTab new_tab;
    static const ClosePane close_pane;
    const Case cases[] = {
        {"command chord before a plain one",
         {{"cmd-t", NewTab{}}, {"alt-t", NewTab{}}},
         new_tab,
         "Ctrl+T"},
        // A "ctrl-" binding that collides with a "cmd-" one is moved to Ctrl+Alt; the command
        // chord is still the one shown.
        {"command chord before a later Ctrl+Alt one",
         {{"cmd-w", ClosePane{}}, {"ctrl-alt-w", ClosePane{}}},
         close_pane,
         "Ctrl+W"},
        {"rebound later",
         {{"ctrl-d", SplitPane(Side::Right)}, {"ctrl-alt-r", SplitPane(Side::Right)}},
         right,
         "Ctrl+Alt+R"},
        {"another side does not count", {{"ctrl-d", SplitPane(Side::Left)}}, right, std::nullopt},
        {"a plain key", {{"f2", NewTab{}}}, new_tab, "F2"},
    };
    for (const auto& c : cases) {
        gui::Keymap keymap;
        keymap.add_bindings(c.bindings);
        EXPECT_EQ(shortcut_label(keymap, c.action), c.want) << c.why;
    }
}

// Every modifier gets a cap of its own, then the key; a plain key is one cap.
TEST(Shortcuts, CapsPerModifier) {
    EXPECT_EQ(components::key_cap_pieces("Ctrl+Shift+P"),
              (std::vector<std::string>{"Ctrl", "Shift", "P"}));
    EXPECT_EQ(components::key_cap_pieces("F2"), (std::vector<std::string>{"F2"}));
    EXPECT_EQ(components::key_cap_pieces("Ctrl+Page Down"),
              (std::vector<std::string>{"Ctrl", "Page Down"}));
}

// The caps have the list's own sizes: 1.625 rem high, at least as wide, 0.25 rem apart.
TEST(Shortcuts, CapSizes) {
    gui::TestAppContext cx;
    testing::install_ui_environment(cx.app());
    cx.app().default_global<gui::Keymap>().add_bindings(all_bound());
    auto window = gui::TestWindow::open(
        cx, [](gui::Window& w, gui::App& a) { return Shortcuts().render(w, a); }, {700, 400});
    window.run_until_parked();
    auto tree = window.element_tree();
    auto first = window.element_bounds("div#shortcut-key");
    ASSERT_TRUE(first) << tree;
    EXPECT_EQ(first->size.height, 26);
    EXPECT_GE(first->size.width, 26);
    auto row = window.element_bounds("div#shortcut-row#0");
    auto right = window.element_bounds("div#shortcut-row#1");
    ASSERT_TRUE(row && right);
    EXPECT_EQ(row->size.height, 52);
    EXPECT_NEAR(right->origin.x - row->right(), 10, 0.01);
    EXPECT_NE(tree.find("text \"Shift\""), std::string::npos);
}

}  // namespace
}  // namespace zephrin::onboarding::shortcuts
