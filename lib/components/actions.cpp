/*
 * Registers the shared actions and turns a table of key bindings into entries of the app's keymap.
 * For each row the maker builds an action, KeyBinding::try_new joins it to the keystroke and
 * context, and the result joins a batch handed to the Keymap at the end. A failure at either step
 * becomes a message and the loop goes on, so one bad row doesn't cost the others.
 */
#include "components/actions.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "components/input/actions.h"
#include "gui/app/app.h"
#include "gui/input/action_registry.h"
#include "gui/input/key_binding.h"
#include "gui/input/keymap.h"

namespace zephrin::components {
namespace {

using MakeAction = std::function<zephrin::Result<std::unique_ptr<gui::Action>>()>;
using BindingRow = KeyBindingRow;

// Returns a maker that holds copies of the constructor arguments, so it can run after this call
// has returned, and builds a new A each time it runs. value<ui::Confirm>(true), for one, yields
// makers of Confirm with `secondary` set.
template <typename A, typename... Args>
MakeAction value(Args... args) {
    return [=]() -> zephrin::Result<std::unique_ptr<gui::Action>> {
        return std::unique_ptr<gui::Action>(std::make_unique<A>(args...));
    };
}

// The third column serves only the messages; what a key does comes from the maker. The two must be
// kept in step by hand, as where "{secondary}" goes with the argument true.
std::vector<BindingRow> default_rows() {
    return {
        {"Root", "tab", "root::Tab", value<root::Tab>()},
        {"Root", "shift-tab", "root::TabPrev", value<root::TabPrev>()},
        {"FindBar > Input", "shift-enter", "input::Enter {secondary}", value<input::Enter>(true)},
        {"List", "escape", "ui::Cancel", value<ui::Cancel>()},
        {"List", "enter", "ui::Confirm", value<ui::Confirm>(false)},
        {"List", "secondary-enter", "ui::Confirm {secondary}", value<ui::Confirm>(true)},
        {"List", "up", "ui::SelectUp", value<ui::SelectUp>()},
        {"List", "down", "ui::SelectDown", value<ui::SelectDown>()},
        {"PopupMenu", "enter", "ui::Confirm", value<ui::Confirm>(false)},
        {"PopupMenu", "escape", "ui::Cancel", value<ui::Cancel>()},
        {"PopupMenu", "up", "ui::SelectUp", value<ui::SelectUp>()},
        {"PopupMenu", "down", "ui::SelectDown", value<ui::SelectDown>()},
        {"PopupMenu", "left", "ui::SelectLeft", value<ui::SelectLeft>()},
        {"PopupMenu", "right", "ui::SelectRight", value<ui::SelectRight>()},
        // Read-only text (a transcript's selection) copies what is selected.
        {"TextView", "cmd-c", "input::Copy", value<input::Copy>()},
    };
}

}  // namespace

void register_actions() {
    static std::once_flag once;
    // A thread that arrives while another is registering waits here until that has finished, so on
    // return the actions are registered.
    std::call_once(once, [] {
        gui::register_action<ui::SelectUp>();
        gui::register_action<ui::SelectDown>();
        gui::register_action<ui::SelectLeft>();
        gui::register_action<ui::SelectRight>();
        gui::register_action<ui::Cancel>();
        // Of the actions registered here only Confirm carries data, and a default-built one would
        // silently mean the plain kind, so its JSON builder refuses.
        gui::register_action<ui::Confirm>({.build = gui::refuse_json_builder<ui::Confirm>()});
        gui::register_action<root::Tab>();
        gui::register_action<root::TabPrev>();
    });
}

std::vector<std::string> install_binding_rows(gui::App& app,
                                              const std::vector<KeyBindingRow>& rows) {
    std::vector<std::string> problems;
    std::vector<gui::KeyBinding> bindings;
    for (const KeyBindingRow& row : rows) {
        auto describe = [&] {
            return fmt::format("key binding \"{}\" → {} in {}", row.keystroke, row.action_text,
                               row.context);
        };
        // Calling an empty std::function would throw, so a row without a maker gets an error value
        // and takes the same path as a maker that failed.
        auto action =
            row.make ? row.make()
                     : zephrin::Result<std::unique_ptr<gui::Action>>(zephrin::Error("no action"));
        if (!action.ok()) {
            problems.push_back(fmt::format("{}: {}", describe(), action.error().to_string()));
            continue;
        }
        // The first * opens the Result and the second the unique_ptr; the local `action` keeps
        // ownership until the iteration ends.
        auto binding = gui::KeyBinding::try_new(row.keystroke, **action, row.context);
        if (!binding.ok()) {
            problems.push_back(fmt::format("{}: {}", describe(), binding.error().to_string()));
            continue;
        }
        bindings.push_back(std::move(*binding));
    }
    // Runs even when every row failed, then with an empty batch.
    app.default_global<gui::Keymap>().add_bindings(std::move(bindings));
    return problems;
}

std::vector<std::string> install_key_bindings(gui::App& app) {
    register_actions();
    return install_binding_rows(app, default_rows());
}

}  // namespace zephrin::components
