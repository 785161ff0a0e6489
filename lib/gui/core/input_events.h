#pragma once

// Platform input as the framework sees it, independent of any backend. The platform layer turns
// native events into these; windows route them to hitboxes, key contexts and focused elements.

#include <cstdint>
#include <string>
#include <vector>

#include "gui/core/geometry.h"

namespace gui {

// Modifier keys held with a key or pointer event. `platform` is the Super key on Linux; the
// application's "cmd"/"secondary" modifier maps to `control` (see the keystroke parser).
struct Modifiers {
    bool control{false};
    bool alt{false};
    bool shift{false};
    bool platform{false};
    bool function{false};
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
    bool any() const { return control || alt || shift || platform || function; }
};

// One key press: the key's name as keymaps spell it ("a", "enter", "f5", "left", "space", "-"),
// the modifiers, and the text the key would type, if any ("A" for shift-a).
struct Keystroke {
    Modifiers modifiers;
    std::string key;
    std::string key_char;
    friend bool operator==(const Keystroke& a, const Keystroke& b) {
        return a.modifiers == b.modifiers && a.key == b.key;
    }
};

enum class MouseButton { Left, Right, Middle, Back, Forward };

struct KeyDownEvent {
    Keystroke keystroke;
    bool is_held{false};  // auto-repeat
};

struct KeyUpEvent {
    Keystroke keystroke;
};

struct MouseDownEvent {
    MouseButton button{MouseButton::Left};
    Point<> position;
    Modifiers modifiers;
    int click_count{1};
    bool first_mouse{false};
};

struct MouseUpEvent {
    MouseButton button{MouseButton::Left};
    Point<> position;
    Modifiers modifiers;
    int click_count{1};
};

struct MouseMoveEvent {
    Point<> position;
    Modifiers modifiers;
    // The button held while moving, if any (drags).
    bool has_pressed_button{false};
    MouseButton pressed_button{MouseButton::Left};
};

struct MouseExitEvent {
    Point<> position;
    Modifiers modifiers;
};

enum class TouchPhase { Started, Moved, Ended };

struct ScrollWheelEvent {
    Point<> position;
    // Lines (a notched wheel) or pixels (a touchpad); `is_lines` says which.
    Point<> delta;
    bool is_lines{false};
    Modifiers modifiers;
    TouchPhase phase{TouchPhase::Moved};
};

}  // namespace gui
