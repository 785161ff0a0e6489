/*
 * Pins down the input actions and their default keys from three sides: the names in the global
 * registry, the keys that change on Linux, and the full table as written. The two keymap tests
 * each install the bindings into a fresh app context and flatten what the keymap reports into
 * readable strings. These are compared with complete literal lists, so adding, removing or
 * renaming a row means updating the lists here too.
 */
#include "components/input/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "components/actions.h"
#include "gui/app/app.h"
#include "gui/input/action_registry.h"
#include "gui/input/keymap.h"
#include "gui/test/test_app_context.h"

namespace zephrin::components {
namespace {

// The 40 input actions are registered by name; Enter alone refuses JSON.
TEST(InputActions, RegistryHoldsFortyInputActions) {
    ::input::register_input_actions();
    // Registration has already run at program load, so the exact count also shows that the
    // explicit call above adds nothing.
    size_t count = 0;
    for (const auto& name : gui::ActionRegistry::global().names())
        count += name.rfind("input::", 0) == 0;
    EXPECT_EQ(count, 40u);
    // An action without fields still builds when handed an unrelated JSON value such as 42.
    auto cut = gui::ActionRegistry::global().build("input::Cut", nlohmann::json(42));
    ASSERT_TRUE(cut.ok());
    auto enter = gui::ActionRegistry::global().build("input::Enter", nullptr);
    // ASSERT rather than EXPECT: the error is read next and exists only if the build failed.
    ASSERT_FALSE(enter.ok());
    EXPECT_EQ(enter.error().message(), "input::Enter cannot be built from JSON");
    // Enter compares its flag, so the plain and secondary forms count as different actions.
    EXPECT_FALSE(::input::Enter(true) == ::input::Enter(false));
    EXPECT_TRUE(::input::MoveLeft{} == ::input::MoveLeft{});
    // The cast makes the comparison go through the gui::Action base, where two field-less actions
    // of different types must still be unequal.
    EXPECT_FALSE(static_cast<const gui::Action&>(::input::MoveLeft{}) == ::input::MoveRight{});
}

// The default table: 53 rows in "Input", one in "SearchPanel"; on Linux, the written "ctrl-"
// rows that meet a "cmd-" row of another action in the same context move to Ctrl+Alt.
TEST(InputActions, DefaultBindingsAndTheirLinuxKeys) {
    gui::TestAppContext cx;
    ::input::input_key_bindings(cx.app());
    const auto& keymap = cx.app().global<gui::Keymap>();
    // A set makes the comparison independent of the order in which the keymap reports its moves,
    // and folds identical entries into one.
    std::set<std::string> moved;
    for (const auto& m : keymap.moved_bindings()) {
        // The place is added only if there is one. When a row gets no key there, the empty key
        // string leaves two spaces: "cmd-a", "" and "inside Terminal" give "cmd-a ->  inside
        // Terminal". That happens to cmd-a, ctrl-e and cmd-z because Ctrl+Shift with A, E and Z
        // already belongs to ctrl-shift-a, ctrl-shift-e and cmd-shift-z. Ctrl+Shift+F is free, so
        // cmd-f gets it.
        moved.insert(m.written + " -> " + m.keys + (m.where.empty() ? "" : " " + m.where));
    }
    // Inside a terminal the shell keeps plain Ctrl+letter; an input there (none today) would
    // take the Ctrl+Shift forms, or nothing where those are input bindings already.
    // The editing rows take the keys of every Linux text field.
    EXPECT_EQ(moved, (std::set<std::string>{
                         "alt-left -> Ctrl+Left",
                         "alt-right -> Ctrl+Right",
                         "alt-shift-left -> Ctrl+Shift+Left",
                         "alt-shift-right -> Ctrl+Shift+Right",
                         "alt-backspace -> Ctrl+Backspace",
                         "alt-delete -> Ctrl+Delete",
                         "cmd-left -> Home",
                         "cmd-right -> End",
                         "shift-cmd-left -> Shift+Home",
                         "shift-cmd-right -> Shift+End",
                         "cmd-up -> Ctrl+Home",
                         "cmd-down -> Ctrl+End",
                         "cmd-shift-up -> Ctrl+Shift+Home",
                         "cmd-shift-down -> Ctrl+Shift+End",
                         "cmd-backspace -> Ctrl+Shift+Backspace",
                         "cmd-delete -> Ctrl+Shift+Delete",
                         "ctrl-a -> Ctrl+Alt+A",
                         "cmd-a ->  inside Terminal",
                         "cmd-c -> Ctrl+Shift+C inside Terminal",
                         "cmd-x -> Ctrl+Shift+X inside Terminal",
                         "cmd-v -> Ctrl+Shift+V inside Terminal",
                         "ctrl-e ->  inside Terminal",
                         "cmd-z ->  inside Terminal",
                         "cmd-f -> Ctrl+Shift+F inside Terminal",
                     }));
}

// Every written row of the table, in order, with the action it runs: 53 in an input, and
// "shift-enter" only in the search panel.
TEST(InputActions, EveryRowOfTheTableIsInstalled) {
    gui::TestAppContext cx;
    ::input::input_key_bindings(cx.app());
    // Each array is a context stack with a single entry, so bindings that also require a
    // surrounding terminal do not apply.
    const gui::KeyContext input_only[] = {gui::KeyContext("Input")};
    const gui::KeyContext search_panel[] = {gui::KeyContext("SearchPanel")};
    std::vector<std::string> in_input, in_panel;
    for (const auto& b : cx.app().global<gui::Keymap>().bindings()) {
        // Uses the written form, not the resolved key, so the Linux moves checked in the previous
        // test do not affect these strings.
        std::string row = b.written() + " -> " + std::string(b.action().name());
        // Both Enter rows report the name "input::Enter"; the suffix is what keeps them apart.
        // Equality looks at the flag, so plain enter does not match.
        if (b.action().equals(::input::Enter(true)))
            row += "+secondary";
        // (The forms moved for inputs inside a terminal apply in neither.)
        if (!b.applies(input_only) && !b.applies(search_panel))
            continue;
        // The filter above guarantees that one of the two contexts applies, so whatever is not for
        // the input belongs to the panel. A binding that applied to both would be listed under the
        // input only.
        auto& into = b.applies(input_only) ? in_input : in_panel;
        // One written row can show up as several bindings. Keeping the first occurrence removes
        // the repeats while preserving table order, which a set would lose.
        if (std::find(into.begin(), into.end(), row) == into.end())
            into.push_back(row);
    }
    // Comparing vectors checks order as well as content, so a new row in input_key_bindings() must
    // be inserted here at the same position. Several keys may share an action: home, ctrl-a and
    // cmd-left all run MoveHome, and each is a row of its own.
    EXPECT_EQ(in_input, (std::vector<std::string>{
                            "backspace -> input::Backspace",
                            "shift-backspace -> input::Backspace",
                            "delete -> input::Delete",
                            "shift-delete -> input::Delete",
                            "cmd-backspace -> input::DeleteToBeginningOfLine",
                            "cmd-delete -> input::DeleteToEndOfLine",
                            "alt-backspace -> input::DeleteToPreviousWordStart",
                            "alt-delete -> input::DeleteToNextWordEnd",
                            "enter -> input::Enter",
                            "secondary-enter -> input::Enter+secondary",
                            "escape -> input::Escape",
                            "up -> input::MoveUp",
                            "down -> input::MoveDown",
                            "left -> input::MoveLeft",
                            "right -> input::MoveRight",
                            "pageup -> input::MovePageUp",
                            "pagedown -> input::MovePageDown",
                            "tab -> input::IndentInline",
                            "shift-tab -> input::OutdentInline",
                            "cmd-] -> input::Indent",
                            "cmd-[ -> input::Outdent",
                            "shift-left -> ui::SelectLeft",
                            "shift-right -> ui::SelectRight",
                            "shift-up -> ui::SelectUp",
                            "shift-down -> ui::SelectDown",
                            "home -> input::MoveHome",
                            "end -> input::MoveEnd",
                            "shift-home -> input::SelectToStartOfLine",
                            "shift-end -> input::SelectToEndOfLine",
                            "ctrl-shift-a -> input::SelectToStartOfLine",
                            "ctrl-shift-e -> input::SelectToEndOfLine",
                            "shift-cmd-left -> input::SelectToStartOfLine",
                            "shift-cmd-right -> input::SelectToEndOfLine",
                            "alt-shift-left -> input::SelectToPreviousWordStart",
                            "alt-shift-right -> input::SelectToNextWordEnd",
                            "ctrl-cmd-space -> input::ShowCharacterPalette",
                            "cmd-a -> input::SelectAll",
                            "cmd-c -> input::Copy",
                            "cmd-x -> input::Cut",
                            "cmd-v -> input::Paste",
                            "ctrl-a -> input::MoveHome",
                            "cmd-left -> input::MoveHome",
                            "ctrl-e -> input::MoveEnd",
                            "cmd-right -> input::MoveEnd",
                            "cmd-z -> input::Undo",
                            "cmd-shift-z -> input::Redo",
                            "cmd-up -> input::MoveToStart",
                            "cmd-down -> input::MoveToEnd",
                            "alt-left -> input::MoveToPreviousWord",
                            "alt-right -> input::MoveToNextWord",
                            "cmd-shift-up -> input::SelectToStart",
                            "cmd-shift-down -> input::SelectToEnd",
                            "cmd-f -> input::Search",
                        }));
    // Shift-enter must be missing from the input list and be the panel's only row. It runs the
    // same ui::SelectUp that shift-up runs in an input.
    EXPECT_EQ(in_panel, (std::vector<std::string>{"shift-enter -> ui::SelectUp"}));
}

}  // namespace
}  // namespace zephrin::components
