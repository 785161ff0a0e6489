/*
 * Translates Qt's key, mouse and wheel events into the framework's own input types. A key press
 * goes through keystroke_from_qt, which reads the modifiers first because the key's name depends
 * on shift, then adds the typed text. The free functions keep no state. KeyRepeats does: it
 * remembers each key's last press or release, so it has to see both in the order they arrive, and
 * be cleared when the keyboard goes elsewhere.
 */
#include "gui/platform/qt/qt_events.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace gui {

// Bits with no counterpart here, such as Qt's keypad flag, are dropped.
Modifiers modifiers_from_qt(int m) {
    Modifiers out;
    out.control = m & Qt::ControlModifier;
    out.alt = m & Qt::AltModifier;
    out.shift = m & Qt::ShiftModifier;
    out.platform = m & Qt::MetaModifier;
    return out;
}

std::optional<std::string> key_name_from_qt(int key, bool shift) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return std::string(1, char('a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return std::string(1, char('0' + (key - Qt::Key_0)));
    // Qt numbers the function keys in one run, so Key_F5 is Key_F1 + 4 and gives "f5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return "f" + std::to_string(key - Qt::Key_F1 + 1);
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "enter";
        case Qt::Key_Escape:
            return "escape";
        // Qt reports shift-tab as Key_Backtab. Both become "tab", and the shift stays in the
        // modifiers, so the stroke is still told apart.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return "tab";
        case Qt::Key_Backspace:
            return "backspace";
        case Qt::Key_Delete:
            return "delete";
        case Qt::Key_Insert:
            return "insert";
        case Qt::Key_Home:
            return "home";
        case Qt::Key_End:
            return "end";
        case Qt::Key_PageUp:
            return "pageup";
        case Qt::Key_PageDown:
            return "pagedown";
        case Qt::Key_Left:
            return "left";
        case Qt::Key_Right:
            return "right";
        case Qt::Key_Up:
            return "up";
        case Qt::Key_Down:
            return "down";
        case Qt::Key_Space:
            return "space";
        case Qt::Key_Menu:
            return "menu";
        default:
            break;
    }
    if (key >= 0x20 && key < 0x7f) {
        // Shifted symbols of a US layout, named by their key.
        static const char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
        // Matches `shifted` position by position: '!' at index 0 gives '1', '?' at index 19 gives
        // '/'. An entry added to one table must be added to the other at the same place.
        static const char base[] = "1234567890-=[]\\;',./`";
        char c = char(key);
        if (shift) {
            // The + 1 leaves out the terminating zero that sizeof counts.
            for (size_t i = 0; i + 1 < sizeof(shifted); ++i)
                if (shifted[i] == c)
                    return std::string(1, base[i]);
        }
        return std::string(1, c);
    }
    return std::nullopt;
}

std::optional<Keystroke> keystroke_from_qt(const QKeyEvent& event) {
    Modifiers mods = modifiers_from_qt(event.modifiers());
    auto name = key_name_from_qt(event.key(), mods.shift);
    if (!name) {
        // A key Qt has no code for (another layout's letter): name it by what it types.
        QString text = event.text();
        if (text.isEmpty() || !text.at(0).isPrint())
            return std::nullopt;
        // The case is folded because shift is already in the modifiers, so a letter has one name
        // with or without it.
        name = text.toLower().toStdString();
    }
    Keystroke k;
    k.modifiers = mods;
    k.key = *name;
    QString text = event.text();
    // Control characters (ctrl-a gives "\x01") are not typed text.
    if (!text.isEmpty() && text.at(0).isPrint())
        k.key_char = text.toStdString();
    // With no modifier but shift, space types a space even when the event carries no text.
    if (k.key == "space" && !mods.control && !mods.alt && !mods.platform)
        k.key_char = " ";
    return k;
}

// Finds the key's entry or adds one that is up and has no release time. The reference points into
// keys_, so it holds only until the next call, which may grow the vector.
KeyRepeats::Key& KeyRepeats::key_of(const QKeyEvent& event) {
    // Scan codes and Qt's keys are told apart by the top bit.
    const uint64_t code = event.nativeScanCode() != 0
                              ? uint64_t(event.nativeScanCode())
                              : (uint64_t(1) << 63) | uint64_t(uint32_t(event.key()));
    for (Key& k : keys_)
        if (k.code == code)
            return k;
    Key& added = keys_.emplace_back();
    added.code = code;
    return added;
}

bool KeyRepeats::press(const QKeyEvent& event) {
    Key& k = key_of(event);
    // A time stamp of 0 is no time at all (events made up without one).
    const bool paired =
        k.released_at && event.timestamp() != 0 && *k.released_at == event.timestamp();
    // Say a key is released at 500. A press stamped 500 is a repeat, one stamped 520 is fresh. A
    // press while the key is still down is a repeat whatever its stamp.
    const bool repeat = event.isAutoRepeat() || k.down || paired;
    k.down = true;
    k.released_at.reset();
    return repeat;
}

// A release that is half of a repeat also marks the key as up, so the stamp kept here is what lets
// press() recognise the other half.
void KeyRepeats::release(const QKeyEvent& event) {
    Key& k = key_of(event);
    k.down = false;
    k.released_at = event.timestamp();
}

std::optional<MouseButton> mouse_button_from_qt(int button) {
    switch (button) {
        case Qt::LeftButton:
            return MouseButton::Left;
        case Qt::RightButton:
            return MouseButton::Right;
        case Qt::MiddleButton:
            return MouseButton::Middle;
        case Qt::BackButton:
            return MouseButton::Back;
        case Qt::ForwardButton:
            return MouseButton::Forward;
        default:
            return std::nullopt;
    }
}

ScrollWheelEvent scroll_wheel_from_qt(const QWheelEvent& event, int lines_per_notch) {
    ScrollWheelEvent out;
    out.position = {float(event.position().x()), float(event.position().y())};
    out.modifiers = modifiers_from_qt(event.modifiers());
    if (!event.pixelDelta().isNull()) {
        out.delta = {float(event.pixelDelta().x()), float(event.pixelDelta().y())};
        out.is_lines = false;
    } else {
        // Qt counts 120 units to a wheel notch. At 3 lines per notch, a delta of 60 from a finer
        // wheel gives 1.5 lines.
        out.delta = {float(event.angleDelta().x()) / 120.f * lines_per_notch,
                     float(event.angleDelta().y()) / 120.f * lines_per_notch};
        out.is_lines = true;
    }
    switch (event.phase()) {
        case Qt::ScrollBegin:
            out.phase = TouchPhase::Started;
            break;
        case Qt::ScrollEnd:
            out.phase = TouchPhase::Ended;
            break;
        // Updates, momentum and wheels that report no phase all count as movement.
        default:
            out.phase = TouchPhase::Moved;
            break;
    }
    return out;
}

}  // namespace gui
