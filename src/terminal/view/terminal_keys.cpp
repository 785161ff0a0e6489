/*
 * Turns keystrokes and mouse events into terminal input bytes. terminal_key_bytes first rewrites a
 * few editing shortcuts; with no keyboard flags set it hands the result to legacy, otherwise it
 * picks a number and a final character and assembles a CSI sequence, still falling back to legacy
 * for keys the flags leave alone. terminal_named_key supplies the codes of cursor, editing and
 * function keys to both paths. Mouse reports are built separately, in SGR, UTF-8 or single-byte
 * form.
 */
#include "terminal/view/terminal_keys.h"

#include <array>
#include <utility>

#include "base/utf8.h"

namespace zephrin::terminal_view {

namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kSs3 = "\x1bO";

// Letters of either case map to 1 to 26, so c and C both give 3. The table lists the other
// characters that share a control byte; a character found in neither has none.
std::optional<uint8_t> control_byte(char32_t c) {
    if ((c >= U'a' && c <= U'z'))
        return static_cast<uint8_t>(c - U'a' + 1);
    if ((c >= U'A' && c <= U'Z'))
        return static_cast<uint8_t>(c - U'A' + 1);
    static const std::array<std::pair<std::u32string_view, uint8_t>, 7> table = {{
        {U"@`2", 0x00},
        {U"[3", 0x1B},
        {U"\\4", 0x1C},
        {U"]5", 0x1D},
        {U"^6", 0x1E},
        {U"_7/-", 0x1F},
        {U"?8", 0x7F},
    }};
    for (const auto& [chars, byte] : table)
        if (chars.find(c) != std::u32string_view::npos)
            return byte;
    return std::nullopt;
}

std::optional<std::string> legacy(const TermKeystroke& k, const terminal_core::TermModes& modes,
                                  KeyEventKind kind) {
    const auto& m = k.modifiers;
    // The legacy encoding has no form for a key release or for the platform key.
    if (kind == KeyEventKind::Release || m.command)
        return std::nullopt;
    // The modifier parameter is 1 plus a bit sum: control+alt gives 1 + 2 + 4 = 7, and 1 means no
    // modifiers.
    int value = 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.control ? 4 : 0);
    if (auto named = terminal_named_key(k.key)) {
        std::string out;
        if (named->final == '~') {
            out = std::string(kCsi) + std::to_string(named->parameter);
            if (value != 1)
                out += ";" + std::to_string(value);
            return out + "~";
        }
        // F1 to F4 end in P to S and take the SS3 prefix when unmodified, whatever the cursor
        // mode. Any modifier forces the CSI form, since SS3 leaves no room for a parameter.
        bool function_key = named->final >= 'P' && named->final <= 'S';
        if (value == 1 && function_key)
            return std::string(kSs3) + named->final;
        if (value == 1)
            return std::string(modes.app_cursor ? kSs3 : kCsi) + named->final;
        return std::string(kCsi) + "1;" + std::to_string(value) + named->final;
    }
    // Alt is sent as an escape byte in front of what the key sends without it.
    std::string esc = m.alt ? "\x1b" : "";
    if (k.key == "tab")
        return m.shift ? std::string(kCsi) + "Z" : esc + "\t";
    if (k.key == "enter")
        return esc + (modes.line_feed_newline ? "\r\n" : "\r");
    if (k.key == "escape")
        return esc + "\x1b";
    if (k.key == "backspace")
        return esc + "\x7f";
    if (k.key == "space") {
        // The length is given explicitly because a "\0" literal would convert to an empty string.
        if (m.control)
            return esc + std::string(1, '\0');
        return std::nullopt;
    }
    std::u32string key = utf8::decode_all(k.key);
    if (m.control) {
        if (key.size() != 1 || key[0] >= 0x80)
            return std::nullopt;
        auto byte = control_byte(key[0]);
        if (!byte)
            return std::nullopt;
        return esc + std::string(1, static_cast<char>(*byte));
    }
    // This uses the key's name, not its text, so alt+shift+a sends escape and a lowercase a.
    if (m.alt && key.size() == 1) {
        std::string out = "\x1b";
        utf8::append(out, key[0]);
        return out;
    }
    return std::nullopt;
}

}  // namespace

// Keys that end in a letter carry parameter 1, the placeholder needed before a modifier value;
// keys that end in '~' are told apart by their number.
std::optional<NamedKey> terminal_named_key(std::string_view key) {
    static const std::array<std::pair<std::string_view, NamedKey>, 22> table = {{
        {"up", {1, 'A'}},     {"down", {1, 'B'}},     {"right", {1, 'C'}},  {"left", {1, 'D'}},
        {"home", {1, 'H'}},   {"end", {1, 'F'}},      {"f1", {1, 'P'}},     {"f2", {1, 'Q'}},
        {"f3", {1, 'R'}},     {"f4", {1, 'S'}},       {"insert", {2, '~'}}, {"delete", {3, '~'}},
        {"pageup", {5, '~'}}, {"pagedown", {6, '~'}}, {"f5", {15, '~'}},    {"f6", {17, '~'}},
        {"f7", {18, '~'}},    {"f8", {19, '~'}},      {"f9", {20, '~'}},    {"f10", {21, '~'}},
        {"f11", {23, '~'}},   {"f12", {24, '~'}},
    }};
    for (const auto& [name, code] : table)
        if (name == key)
            return code;
    return std::nullopt;
}

std::optional<std::string> terminal_key_bytes(const TermKeystroke& original,
                                              const terminal_core::TermModes& modes,
                                              KeyEventKind kind) {
    // Editing shortcuts of the platform key and alt become the readline keys shells know.
    TermKeystroke k = original;
    const auto& om = original.modifiers;
    auto replace = [&](std::string key, bool control, bool alt) {
        k = TermKeystroke{std::move(key), std::nullopt, TermModifiers{control, alt, false, false}};
    };
    // The modifiers must match exactly, so alt+shift+left keeps its own code. The rewrite comes
    // before the flags are read, so under the keyboard protocol platform+left is also reported as
    // control+a.
    if (om.command && !om.control && !om.alt && !om.shift) {
        if (original.key == "left")
            replace("a", true, false);
        else if (original.key == "right")
            replace("e", true, false);
        else if (original.key == "backspace")
            replace("u", true, false);
    } else if (om.alt && !om.control && !om.shift && !om.command) {
        if (original.key == "left")
            replace("b", false, true);
        else if (original.key == "right")
            replace("f", false, true);
    }

    uint8_t flags = modes.keyboard_flags;
    if (flags == 0)
        return legacy(k, modes, kind);

    // Releases pass here only when event types are requested; those that then fall back to legacy
    // still produce nothing.
    if (kind == KeyEventKind::Release && !(flags & kReportEventTypes))
        return std::nullopt;
    const auto& m = k.modifiers;
    int value = 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.control ? 4 : 0) + (m.command ? 8 : 0);
    bool any_modifier = m.shift || m.alt || m.control || m.command;
    bool all_keys = flags & kReportAllKeys;
    bool disambiguate = flags & kDisambiguate;

    int number = 0;
    char final = 'u';
    // F3's table entry would give CSI 1;1R, which has the shape of a cursor position report, so it
    // gets a number and '~' instead.
    if (k.key == "f3") {
        number = 13;
        final = '~';
    } else if (k.key == "tab") {
        // Unmodified tab keeps its plain byte unless all keys are to be reported; enter and
        // backspace below follow the same rule.
        if (!all_keys && !any_modifier)
            return legacy(k, modes, kind);
        if (m.shift && !disambiguate && !all_keys) {
            number = 1;
            final = 'Z';
        } else {
            number = 9;
        }
    } else if (k.key == "enter" || k.key == "backspace") {
        if (!all_keys && !any_modifier)
            return legacy(k, modes, kind);
        number = k.key == "enter" ? 13 : 127;
    } else if (k.key == "escape") {
        if (!disambiguate && !all_keys)
            return legacy(k, modes, kind);
        number = 27;
    } else if (auto named = terminal_named_key(k.key)) {
        number = named->parameter;
        final = named->final;
    } else {
        // Shift alone is not enough for disambiguation: shift+a is ordinary text and goes to
        // legacy, which returns none.
        if (!(all_keys || (disambiguate && (m.control || m.alt || m.command))))
            return legacy(k, modes, kind);
        std::u32string key = utf8::decode_all(k.key);
        // The name "space" has five characters, so the single-character test below would miss it.
        if (k.key == "space")
            number = 32;
        else if (key.size() == 1)
            number = static_cast<int>(key[0]);
        else
            return legacy(k, modes, kind);
    }

    std::string out = std::string(kCsi) + std::to_string(number);
    // Only lowercase ASCII letters get a shifted alternate, 32 below: a is 97 and yields 97:65.
    if ((flags & kReportAlternateKeys) && final == 'u' && m.shift && number >= 97 && number <= 122)
        out += ":" + std::to_string(number - 32);
    // The modifier value is written even when it is 1, so the event type and text that may follow
    // keep their positions.
    out += ";" + std::to_string(value);
    if ((flags & kReportEventTypes) && kind != KeyEventKind::Press)
        out += ":" + std::to_string(static_cast<int>(kind));
    if (all_keys && (flags & kReportAssociatedText) && kind != KeyEventKind::Release && k.text &&
        !m.control && !m.command) {
        std::string codes;
        for (char32_t c : utf8::decode_all(*k.text)) {
            // C0 controls, delete and C1 controls are not reported as text; if nothing remains,
            // the whole field is left out.
            if (c < 32 || (c >= 127 && c <= 159))
                continue;
            if (!codes.empty())
                codes += ":";
            codes += std::to_string(static_cast<uint32_t>(c));
        }
        if (!codes.empty())
            out += ";" + codes;
    }
    out += final;
    return out;
}

std::string terminal_mouse_report(int button, int column, int line, bool pressed,
                                  const TermModifiers& modifiers,
                                  const terminal_core::TermModes& modes) {
    int code =
        button + (modifiers.shift ? 4 : 0) + (modifiers.alt ? 8 : 0) + (modifiers.control ? 16 : 0);
    if (modes.sgr_mouse) {
        return std::string(kCsi) + "<" + std::to_string(code) + ";" + std::to_string(column + 1) +
               ";" + std::to_string(line + 1) + (pressed ? "M" : "m");
    }
    // Cells are sent as index + 33. The last one allowed is 222 in single-byte form, giving 255,
    // and 2014 in UTF-8 form, giving 2047, the largest two-byte code point.
    int limit = modes.utf8_mouse ? 2015 : 223;
    if (column < 0 || line < 0 || column >= limit || line >= limit)
        return {};
    std::string out = std::string(kCsi) + "M";
    // Outside SGR a release does not say which button: the low two bits are set to 3, while the
    // modifier bits stay.
    out += static_cast<char>(32 + (pressed ? code : (code | 3)));
    for (int value : {column + 33, line + 33}) {
        // Values below 128 are the same single byte in both forms.
        if (modes.utf8_mouse && value >= 128)
            utf8::append(out, static_cast<uint32_t>(value));
        else
            out += static_cast<char>(value);
    }
    return out;
}

}  // namespace zephrin::terminal_view
