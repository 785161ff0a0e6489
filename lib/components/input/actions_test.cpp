#include "components/input/actions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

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
    size_t count = 0;
    for (const auto& name : gui::ActionRegistry::global().names())
        count += name.rfind("input::", 0) == 0;
    EXPECT_EQ(count, 40u);
    auto cut = gui::ActionRegistry::global().build("input::Cut", nlohmann::json(42));
    ASSERT_TRUE(cut.ok());
    auto enter = gui::ActionRegistry::global().build("input::Enter", nullptr);
    ASSERT_FALSE(enter.ok());
    EXPECT_EQ(enter.error().message(), "input::Enter cannot be built from JSON");
    EXPECT_FALSE(::input::Enter(true) == ::input::Enter(false));
    EXPECT_TRUE(::input::MoveLeft{} == ::input::MoveLeft{});
    EXPECT_FALSE(static_cast<const gui::Action&>(::input::MoveLeft{}) == ::input::MoveRight{});
}

// The default table: 53 rows in "Input", one in "SearchPanel"; on Linux, the written "ctrl-"
// rows that meet a "cmd-" row of another action in the same context move to Ctrl+Alt.
TEST(InputActions, DefaultBindingsAndTheirLinuxKeys) {
    gui::TestAppContext cx;
    ::input::input_key_bindings(cx.app());
    const auto& keymap = cx.app().global<gui::Keymap>();
    std::set<std::string> moved;
    for (const auto& m : keymap.moved_bindings()) {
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

}  // namespace
}  // namespace zephrin::components
