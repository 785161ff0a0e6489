#pragma once

// The keyboard actions every selectable widget shares (move the selection, confirm, cancel), the
// root view's focus cycling, and the default bindings of the component key contexts.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "gui/input/action.h"

namespace gui {
class App;
}

namespace ui {

struct SelectUp final : gui::ActionOf<SelectUp> {
    static constexpr std::string_view kName = "ui::SelectUp";
};
struct SelectDown final : gui::ActionOf<SelectDown> {
    static constexpr std::string_view kName = "ui::SelectDown";
};
struct SelectLeft final : gui::ActionOf<SelectLeft> {
    static constexpr std::string_view kName = "ui::SelectLeft";
};
struct SelectRight final : gui::ActionOf<SelectRight> {
    static constexpr std::string_view kName = "ui::SelectRight";
};
struct Cancel final : gui::ActionOf<Cancel> {
    static constexpr std::string_view kName = "ui::Cancel";
};
// Never built from JSON: a binding must say which kind of confirm it means.
struct Confirm final : gui::ActionOf<Confirm> {
    static constexpr std::string_view kName = "ui::Confirm";
    Confirm() = default;
    explicit Confirm(bool secondary) : secondary(secondary) {}
    bool secondary{false};
    bool operator==(const Confirm& other) const { return secondary == other.secondary; }
};

}  // namespace ui

namespace root {

struct Tab final : gui::ActionOf<Tab> {
    static constexpr std::string_view kName = "root::Tab";
};
struct TabPrev final : gui::ActionOf<TabPrev> {
    static constexpr std::string_view kName = "root::TabPrev";
};

}  // namespace root

namespace zephrin::components {

// Registers the actions above with the framework's registry; later calls do nothing.
void register_actions();

// One binding as a table states it; `make` builds the action (a row may name an action it cannot
// build).
struct KeyBindingRow {
    std::string context;
    std::string keystroke;
    std::string action_text;
    std::function<zephrin::Result<std::unique_ptr<gui::Action>>()> make;
};

// Adds the rows that can be made to the app's keymap, in one batch and in order; returns one
// message per row left out, naming the row and why.
std::vector<std::string> install_binding_rows(gui::App& app,
                                              const std::vector<KeyBindingRow>& rows);

// Adds the default bindings of the Root, FindBar > Input, List and PopupMenu contexts to the
// app's keymap, in that order. A row that cannot be made (its keystroke, context or action does
// not parse, or its action is not registered) is left out; one message per such row, naming it,
// is returned.
std::vector<std::string> install_key_bindings(gui::App& app);

}  // namespace zephrin::components
