#pragma once

// Keystroke labels: `Kbd` shows a keystroke as a compact label ("Ctrl+Shift+P", the Linux
// convention of the framework), plain or as a key cap; `Kbd::binding_for_action` finds the
// keystroke the keymap would match first for an action where the focus is.

#include <optional>
#include <string>
#include <vector>

#include "components/theme/roles.h"
#include "gui/core/input_events.h"
#include "gui/element/element.h"
#include "gui/input/action.h"
#include "gui/input/focus_handle.h"
#include "gui/text/font.h"

namespace gui {
class Window;
}

namespace zephrin::components {

class Kbd {
public:
    explicit Kbd(gui::Keystroke keystroke, bool boxed = false)
        : keystroke_(std::move(keystroke)), boxed_(boxed) {}

    static std::string format_keystroke(const gui::Keystroke& keystroke);
    // A boxed Kbd for the first keystroke of the action's highest-precedence binding in the key
    // contexts of `focus` (the window's focus when none), or nothing when it has none there.
    static std::optional<Kbd> binding_for_action(const gui::Action& action,
                                                 const gui::Window& window,
                                                 std::optional<gui::FocusId> focus = std::nullopt);

    const gui::Keystroke& keystroke() const { return keystroke_; }
    bool boxed() const { return boxed_; }
    std::string label() const { return format_keystroke(keystroke_); }

    gui::AnyElement render(gui::App& app) const;

private:
    gui::Keystroke keystroke_;
    bool boxed_{false};
};

// The leading modifier names of a label ("Ctrl+Shift+P" gives Ctrl and Shift), each on its own
// cap in a shortcut list; stops at the first part that is not a modifier name.
std::vector<std::string> split_modifier_glyphs(const std::string& label);

// The pieces a label is shown on, one key cap each: every leading modifier glyph of "⌃⌥⇧⌘" in the
// order written, then every leading modifier name before a "+", then the rest whole ("Ctrl+1–9"
// gives "Ctrl" and "1–9"; a "+" key stays a piece of its own).
std::vector<std::string> key_cap_pieces(const std::string& label);

// The look of a key cap that differs between shortcut lists: the component's own lists use a
// brighter medium-weight text; the keyboard shortcuts overlay its palette's text colour.
struct KeyCapStyle {
    uint32_t text_color{role::bright_text};
    gui::FontWeight weight{gui::FontWeight::Medium};
};

// One key cap: a fixed dark cap that never shrinks or wraps, at least as wide as it is high.
gui::AnyElement key_cap(std::string piece, const KeyCapStyle& style = {});

// A row of key caps for a label, one per piece of `key_cap_pieces`.
gui::AnyElement key_caps(const std::string& label, const KeyCapStyle& style = {});

}  // namespace zephrin::components
