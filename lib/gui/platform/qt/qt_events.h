#pragma once

// Converting Qt's input events to the framework's (core/input_events.h).

#include <cstdint>
#include <optional>
#include <vector>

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

// Tells the presses a held key repeats from fresh ones. Qt flags a repeat only when it finds the
// X server's release and press of one repeat waiting together; when the press comes a moment
// later (a busy machine, a remote display) the pair reaches us unflagged. The pair still gives
// itself away: a repeat's release and press carry the same time stamp, which a real release and
// a real press never do. Servers that send repeats without releases show as a second press of a
// key that is already down.
class KeyRepeats {
public:
    // Whether the press `event` repeats a held key (Qt's flag, or what the sequence shows).
    bool press(const QKeyEvent& event);
    void release(const QKeyEvent& event);
    // The window lost the keyboard: the releases of keys held now go elsewhere.
    void clear() { keys_.clear(); }

private:
    struct Key {
        uint64_t code{0};  // the scan code, or Qt's key where the platform gives none
        bool down{false};
        std::optional<uint64_t> released_at;  // the time stamp of its last release
    };
    Key& key_of(const QKeyEvent& event);
    std::vector<Key> keys_;
};

std::optional<MouseButton> mouse_button_from_qt(int qt_button);

// Pixel deltas when the device gives them (touchpads), else lines from wheel notches.
ScrollWheelEvent scroll_wheel_from_qt(const QWheelEvent& event, int lines_per_notch);

}  // namespace gui
