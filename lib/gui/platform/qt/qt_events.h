#pragma once

// Converting Qt's input events to the framework's (core/input_events.h).

#include <optional>

#include "gui/core/input_events.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace gui {

Modifiers modifiers_from_qt(int qt_modifiers);

// The keymap's name for a Qt key ("a", "enter", "f5", "-"), or none for keys the framework does
// not bind (bare modifiers). Symbols typed with shift are named by their unshifted key on a US
// layout ("shift-1", not "shift-!"); the typed text stays in `key_char`.
std::optional<std::string> key_name_from_qt(int qt_key, bool shift);

std::optional<Keystroke> keystroke_from_qt(const QKeyEvent& event);

std::optional<MouseButton> mouse_button_from_qt(int qt_button);

// Pixel deltas when the device gives them (touchpads), else lines from wheel notches.
ScrollWheelEvent scroll_wheel_from_qt(const QWheelEvent& event, int lines_per_notch);

}  // namespace gui
