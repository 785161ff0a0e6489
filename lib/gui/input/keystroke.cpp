/*
 * Turns keymap notation into keystrokes, and keystrokes into match candidates, labels and
 * canonical text. Parsing splits modifier words from the key, folds both to one lower-case
 * spelling and sets Control for "cmd", "secondary" and "ctrl" alike, keeping only in two flags
 * which word was written. Matching goes the other way: a typed keystroke is expanded into the
 * spellings a binding could have used, and these are compared with the parsed binding. No state is
 * kept between calls; the constant tables are shared by parser, matcher and labels.
 */
#include "gui/input/keystroke.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "base/lowercase.h"
#include "base/panic.h"

namespace gui {
namespace {

// The user-facing texts of key labels, kept together. Linux shows keys as words joined by "+"
// ("Ctrl+Shift+P"), never as glyphs.
constexpr std::string_view kCtrlLabel = "Ctrl";
constexpr std::string_view kAltLabel = "Alt";
constexpr std::string_view kShiftLabel = "Shift";
constexpr std::string_view kSuperLabel = "Super";
constexpr std::string_view kLabelJoiner = "+";
// A key without a row here is shown under its own name with a capital first letter. The array size
// is written by hand: a row too many does not compile, a row too few leaves a blank pair at the
// end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kKeyLabels{{
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"enter", "Enter"},
    {"escape", "Esc"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"space", "Space"},
    {"pageup", "Page Up"},
    {"pagedown", "Page Down"},
    {"tab", "Tab"},
    {"home", "Home"},
    {"end", "End"},
    {"ctrl", kCtrlLabel},
    {"alt", kAltLabel},
    {"shift", kShiftLabel},
    {"super", kSuperLabel},
    {"cmd", kCtrlLabel},
}};

// Named keys beyond single characters and function keys.
constexpr std::array<std::string_view, 17> kNamedKeys{
    "up",   "down", "left",   "right",    "enter", "escape", "tab", "backspace", "delete",
    "home", "end",  "pageup", "pagedown", "space", "ctrl",   "alt", "shift",
};

// Read by both the parser and the matcher, so a character added here becomes a legal key and also
// a symbol that a shifted keystroke can match without Shift.
constexpr std::string_view kPunctuationKeys = "-=+,/[];'`\\.";

// Accepts "f1" to "f12". The length check keeps n to two digits, and the test on key[1] refuses a
// leading zero such as "f01". A lone "f" is a letter, which normalise_key handles before coming
// here.
bool is_function_key(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f')
        return false;
    int n = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    return key[1] != '0' && n >= 1 && n <= 12;
}

// Normalises a key name, or returns an empty string when it is not a key of the notation.
std::string normalise_key(std::string_view raw) {
    if (raw.size() == 1) {
        char c = raw[0];
        if (std::isalpha(static_cast<unsigned char>(c)) ||
            std::isdigit(static_cast<unsigned char>(c))) {
            // Case carries no Shift: "cmd-P" parses to the same keystroke as "cmd-p".
            return zephrin::ascii_lowercase(raw);
        }
        if (kPunctuationKeys.find(c) != std::string_view::npos)
            return std::string(raw);
        return {};
    }
    std::string key = zephrin::ascii_lowercase(raw);
    // The command key on Linux is Control, also when it is the key itself.
    if (key == "cmd" || key == "secondary")
        return "ctrl";
    if (std::find(kNamedKeys.begin(), kNamedKeys.end(), key) != kNamedKeys.end())
        return key;
    if (is_function_key(key))
        return key;
    return {};
}

zephrin::Error parse_error(std::string_view text, std::string_view why) {
    return zephrin::Error("invalid keystroke \"" + std::string(text) + "\": " + std::string(why));
}

bool is_shifted_symbol(std::string_view s) {
    return s.size() == 1 && kPunctuationKeys.find(s[0]) != std::string_view::npos;
}

}  // namespace

zephrin::Result<ParsedKeystroke> parse_keystroke_text(std::string_view text) {
    if (text.empty())
        return parse_error(text, "empty");
    // Checked before any splitting, so that a sequence such as "cmd-k cmd-s" gets this message and
    // not one about an unknown key or modifier.
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            return parse_error(text, "a binding is one keystroke");
        }
    }
    std::string_view modifiers;
    std::string_view key;
    // "-" is both the separator and a key, so the minus key is recognised before the general split
    // at the last dash. "cmd--" gives key "-" with modifiers "cmd", while "cmd-" has no key and
    // "--" no modifier, and both are refused.
    if (text == "-") {
        key = text;
    } else if (text.size() >= 2 && text.substr(text.size() - 2) == "--") {
        key = text.substr(text.size() - 1);
        modifiers = text.substr(0, text.size() - 2);
        if (modifiers.empty())
            return parse_error(text, "modifier missing before \"-\"");
    } else {
        size_t dash = text.rfind('-');
        if (dash == std::string_view::npos) {
            key = text;
        } else {
            key = text.substr(dash + 1);
            modifiers = text.substr(0, dash);
            if (key.empty())
                return parse_error(text, "key missing");
            if (modifiers.empty())
                return parse_error(text, "modifier missing before \"-\"");
        }
    }

    ParsedKeystroke parsed;
    Modifiers& m = parsed.keystroke.modifiers;
    std::vector<std::string_view> words;
    if (!modifiers.empty()) {
        size_t start = 0;
        for (;;) {
            // Empty words are kept, so that "cmd--shift-a" yields "cmd", "" and "shift" and is
            // refused below as an empty modifier.
            size_t end = modifiers.find('-', start);
            if (end == std::string_view::npos) {
                words.push_back(modifiers.substr(start));
                break;
            }
            words.push_back(modifiers.substr(start, end - start));
            start = end + 1;
        }
    }
    for (std::string_view raw_word : words) {
        std::string word = zephrin::ascii_lowercase(raw_word);
        bool* flag = nullptr;
        if (word == "ctrl") {
            // Repeats are detected through the written-word flags and not m.control, which "cmd"
            // sets too. "ctrl-cmd-x" is therefore accepted with both flags set, but
            // "cmd-secondary-x" is refused because those two words share one flag.
            if (parsed.wrote_ctrl)
                return parse_error(text, "\"ctrl\" written twice");
            parsed.wrote_ctrl = true;
            m.control = true;
        } else if (word == "cmd" || word == "secondary") {
            if (parsed.wrote_cmd)
                return parse_error(text, "command modifier written twice");
            parsed.wrote_cmd = true;
            m.control = true;
        } else if (word == "alt") {
            flag = &m.alt;
        } else if (word == "shift") {
            flag = &m.shift;
        } else {
            return parse_error(
                text, word.empty() ? "empty modifier" : "unknown modifier \"" + word + "\"");
        }
        if (flag != nullptr) {
            if (*flag)
                return parse_error(text, "\"" + word + "\" written twice");
            *flag = true;
        }
    }

    std::string normal = normalise_key(key);
    if (normal.empty())
        return parse_error(text, "unknown key \"" + std::string(key) + "\"");
    parsed.keystroke.key = std::move(normal);
    return parsed;
}

Keystroke parse_keystroke(std::string_view text) {
    auto parsed = parse_keystroke_text(text);
    if (!parsed.ok())
        zephrin::panic(parsed.error().to_string());
    // The written-word flags are dropped here; a caller that must tell "ctrl-" from "cmd-" needs
    // parse_keystroke_text.
    return std::move(parsed).value().keystroke;
}

std::vector<Keystroke> binding_keystrokes_for(const Keystroke& typed) {
    std::vector<Keystroke> out;
    // The typed character is left out, as the parser leaves it, so it cannot make an entry differ
    // from a parsed binding.
    out.push_back(Keystroke{typed.modifiers, typed.key, {}});
    if (typed.modifiers.shift) {
        // Without a typed character the key itself stands in, so a parsed "ctrl-shift-=" also
        // yields "ctrl-=".
        std::string_view typed_char =
            typed.key_char.empty() ? std::string_view(typed.key) : std::string_view(typed.key_char);
        if (is_shifted_symbol(typed_char)) {
            Keystroke unshifted{typed.modifiers, std::string(typed_char), {}};
            // The character already accounts for Shift. Ctrl+Shift+= typing "+" yields
            // "ctrl-shift-=" and then "ctrl-+".
            unshifted.modifiers.shift = false;
            out.push_back(std::move(unshifted));
        }
    }
    return out;
}

bool keystroke_matches(const Keystroke& binding, const Keystroke& typed) {
    for (const auto& k : binding_keystrokes_for(typed)) {
        if (k == binding)
            return true;
    }
    return false;
}

std::string KeystrokeLabel::text() const {
    std::string out;
    for (const auto& m : modifiers) {
        out += m;
        out += kLabelJoiner;
    }
    out += key;
    return out;
}

KeystrokeLabel keystroke_label(const Keystroke& keystroke) {
    KeystrokeLabel label;
    const Modifiers& m = keystroke.modifiers;
    if (m.control)
        label.modifiers.emplace_back(kCtrlLabel);
    if (m.alt)
        label.modifiers.emplace_back(kAltLabel);
    if (m.shift)
        label.modifiers.emplace_back(kShiftLabel);
    if (m.platform)
        label.modifiers.emplace_back(kSuperLabel);
    // The function modifier adds nothing: it only says where the key sits on the keyboard.
    const std::string& key = keystroke.key;
    for (const auto& [name, shown] : kKeyLabels) {
        if (key == name) {
            label.key = std::string(shown);
            return label;
        }
    }
    label.key = key;
    // Only an ASCII first byte is capitalised ("f5" becomes "F5"); changing one byte of a
    // multi-byte UTF-8 character would corrupt it.
    if (!label.key.empty() && static_cast<unsigned char>(label.key[0]) < 0x80) {
        label.key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label.key[0])));
    }
    return label;
}

std::string format_keystroke(const Keystroke& keystroke) {
    return keystroke_label(keystroke).text();
}

// The keymap indexes its bindings by this text, so the modifier order must stay fixed and every
// modifier must appear: "shift-cmd-P" and "ctrl-shift-p" both come out as "ctrl-shift-p". The
// "super-" and "fn-" prefixes are output only; the parser knows no such words.
std::string keystroke_text(const Keystroke& keystroke) {
    std::string out;
    const Modifiers& m = keystroke.modifiers;
    if (m.control)
        out += "ctrl-";
    if (m.alt)
        out += "alt-";
    if (m.shift)
        out += "shift-";
    if (m.platform)
        out += "super-";
    if (m.function)
        out += "fn-";
    out += keystroke.key;
    return out;
}

}  // namespace gui
