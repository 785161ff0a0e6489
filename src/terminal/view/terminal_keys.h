#pragma once

// Keystrokes and mouse events as the bytes terminal programs expect: xterm's control sequences,
// and the kitty keyboard protocol when the program asked for it. Pure functions of their
// arguments; the caller reads the modes under the terminal lock and writes the result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/core/term_modes.h"

namespace zephrin::terminal_view {

struct TermModifiers {
    bool control{false}, alt{false}, shift{false};
    // The platform key (Super on Linux): only reaches programs through the keyboard protocol.
    bool command{false};
};

struct TermKeystroke {
    std::string key;                  // "a", "tab", "enter", "pagedown", "f5" …
    std::optional<std::string> text;  // what the key would type with the modifiers
    TermModifiers modifiers;
};

enum class KeyEventKind : uint8_t { Press = 1, Repeat = 2, Release = 3 };

// Keyboard protocol flags.
inline constexpr uint8_t kDisambiguate = 1;
inline constexpr uint8_t kReportEventTypes = 2;
inline constexpr uint8_t kReportAlternateKeys = 4;
inline constexpr uint8_t kReportAllKeys = 8;
inline constexpr uint8_t kReportAssociatedText = 16;

struct NamedKey {
    int parameter;
    char final;
    bool operator==(const NamedKey&) const = default;
};

std::optional<NamedKey> terminal_named_key(std::string_view key);

// The bytes for a keystroke, or none when it has no encoding (the input method then gets it).
std::optional<std::string> terminal_key_bytes(const TermKeystroke& keystroke,
                                              const terminal_core::TermModes& modes,
                                              KeyEventKind kind);

// Mouse buttons: left 0, middle 1, right 2, back/forward 3, wheel up 64, wheel down 65; motion
// adds 32, motion with no button is 35. Column and line are 0-based viewport cells. Empty when
// the cell cannot be expressed.
std::string terminal_mouse_report(int button, int column, int line, bool pressed,
                                  const TermModifiers& modifiers,
                                  const terminal_core::TermModes& modes);

}  // namespace zephrin::terminal_view
