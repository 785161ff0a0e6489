#pragma once

// The keyboard shortcuts overlay: a modal panel listing the main shortcuts in titled sections.
// Keys are looked up in the live keymap when the overlay opens, so a row shows the label the
// keymap resolves on this system ("Ctrl+Shift+P"); a few rows show fixed keys (the window's own
// tab and workspace keys, sending a message, committing). Rows without a binding are left out,
// and sections left without rows.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/action_keys.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/input/action.h"
#include "gui/input/focus_handle.h"

namespace gui {
class Keymap;
class Window;
}  // namespace gui

namespace zephrin::keyboard_shortcuts {

struct ShortcutEntry {
    std::string_view label;
    std::string keys;  // "Ctrl+Shift+P"
};

struct ShortcutSection {
    std::string_view title;
    std::string_view icon;
    std::vector<ShortcutEntry> rows;
};

// Every section with its resolved rows, in table order.
std::vector<ShortcutSection> build_sections(const gui::Keymap& keymap);

// The overlay's content, built afresh on every render: a column of section cards, a card with its
// header and rows, and a row with its label and key caps.
gui::AnyElement render_shortcut_column(const std::vector<const ShortcutSection*>& sections);
gui::AnyElement render_shortcut_section(const ShortcutSection& section);
gui::AnyElement render_shortcut_row(const ShortcutEntry& row);

// Layout rules, in px: the column count for a viewport width, the panel width for N columns, and
// the sections (by weight: rows + 2) distributed over at most N columns in order.
size_t column_count(float viewport_width, float rem);
float panel_width(size_t columns, float rem, float viewport_width);
std::vector<std::vector<size_t>> distribute(const std::vector<size_t>& weights, size_t columns);

class KeyboardShortcuts {
public:
    KeyboardShortcuts(gui::Context<KeyboardShortcuts>& cx, std::vector<ShortcutSection> sections);

    const std::vector<ShortcutSection>& sections() const { return sections_; }
    const gui::FocusHandle& focus_handle() const { return focus_handle_; }

    gui::AnyElement render(gui::Window& window, gui::Context<KeyboardShortcuts>& cx);

private:
    std::vector<ShortcutSection> sections_;
    gui::FocusHandle focus_handle_;
};

}  // namespace zephrin::keyboard_shortcuts
