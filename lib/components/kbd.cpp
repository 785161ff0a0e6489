/*
 * Turns keystrokes into visible labels, either as one compact text or as a row of key caps. A
 * keystroke comes from the caller or from the keymap lookup, is formatted by the gui layer and is
 * drawn by `Kbd::render`. The cap row starts from a finished label string instead:
 * `key_cap_pieces` cuts it up with the help of `split_modifier_glyphs`, and `key_caps` draws one
 * cap per piece.
 */
#include "components/kbd.h"

#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/input/keymap.h"
#include "gui/input/keystroke.h"
#include "gui/window/window.h"

namespace zephrin::components {
namespace {

// The match is exact and case-sensitive, so these names must stay equal to the words used in
// labels; any other spelling counts as the key and ends the run of modifiers.
bool is_modifier_name(std::string_view part) {
    return part == "Ctrl" || part == "Alt" || part == "Shift" || part == "Super";
}

// The label split at "+", keeping a "+" key itself ("Ctrl++") as a part.
std::vector<std::string> label_parts(const std::string& label) {
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < label.size(); ++i) {
        char c = label[i];
        // A "+" separates only when the current part already holds something. In "Ctrl++" the
        // first one closes "Ctrl"; the second finds `current` empty and is stored as the key.
        if (c == '+' && !current.empty()) {
            parts.push_back(std::move(current));
            // A moved-from string has an unspecified value, and the test above relies on `current`
            // being empty here.
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

}  // namespace

std::string Kbd::format_keystroke(const gui::Keystroke& keystroke) {
    // The `gui::` qualifier is needed: unqualified, the name would find this member and recurse.
    return gui::format_keystroke(keystroke);
}

std::optional<Kbd> Kbd::binding_for_action(const gui::Action& action, const gui::Window& window,
                                           std::optional<gui::FocusId> focus) {
    const auto* keymap = window.app().try_global<gui::Keymap>();
    if (!keymap)
        return std::nullopt;
    auto stack = window.key_context_stack(focus);
    const gui::KeyBinding* binding = keymap->highest_precedence_binding(action, stack);
    // `front()` needs a non-empty list. Of a longer sequence only the first keystroke is shown.
    if (!binding || binding->keystrokes().empty())
        return std::nullopt;
    return Kbd(binding->keystrokes().front(), true);
}

gui::AnyElement Kbd::render(gui::App& app) const {
    // The plain form returns before the theme lookup, so only the boxed form reads the global
    // theme.
    if (!boxed_)
        return gui::AnyElement(label());
    const auto& theme = theme::Theme::global(app);
    return gui::div()
        .border(1)
        .border_color(theme.border)
        .text_color(theme.muted_foreground)
        .bg(theme.background)
        .rounded(gui::abs_px(4))
        .pt(gui::px(1.75f))
        .pb(gui::px(1.75f))
        .pl(gui::px(3.5f))
        .pr(gui::px(3.5f))
        .min_w(gui::px(17.5f))
        .text_size(gui::abs_px(10.5f))
        .line_height(gui::fraction(1))
        .text_center()
        .justify_center()
        .flex_shrink(0)
        .child(label());
}

std::vector<std::string> split_modifier_glyphs(const std::string& label) {
    std::vector<std::string> modifiers;
    auto parts = label_parts(label);
    for (size_t i = 0; i < parts.size(); ++i) {
        // The last part is the key itself unless the label is modifiers only.
        if (!is_modifier_name(parts[i]))
            break;
        modifiers.push_back(parts[i]);
    }
    return modifiers;
}

std::vector<std::string> key_cap_pieces(const std::string& label) {
    static constexpr std::string_view kGlyphs[] = {"\u2303", "\u2325", "\u21E7", "\u2318"};
    std::vector<std::string> pieces;
    std::string_view rest = label;
    // Passes repeat until one finds nothing, so glyphs are taken in the label's order rather than
    // the table's: "⌘⇧P" yields "⌘" in the first pass and "⇧" in the second.
    for (bool found = true; found;) {
        found = false;
        for (std::string_view glyph : kGlyphs)
            if (rest.starts_with(glyph)) {
                pieces.emplace_back(glyph);
                rest.remove_prefix(glyph.size());
                found = true;
            }
    }
    // The names are copies, so `rest` may shrink while they are walked. "Ctrl++" loses "Ctrl",
    // then one separator, and leaves "+" as the last piece; "Shift" leaves nothing.
    for (const std::string& name : split_modifier_glyphs(std::string(rest))) {
        if (!rest.starts_with(name))
            break;
        pieces.push_back(name);
        rest.remove_prefix(name.size());
        if (rest.starts_with("+"))
            rest.remove_prefix(1);
    }
    if (!rest.empty())
        pieces.emplace_back(rest);
    return pieces;
}

gui::AnyElement key_cap(std::string piece, const KeyCapStyle& style) {
    // Fixed colours of the shortcut lists: they stay while the background is transparent.
    return gui::div()
        .flex_row()
        .items_center()
        .justify_center()
        .flex_shrink(0)
        .whitespace_nowrap()
        .h(gui::rems(1.25f))
        .min_w(gui::rems(1.25f))
        .pl(gui::rems(0.3125f))
        .pr(gui::rems(0.3125f))
        .rounded(gui::abs_rems(0.375f))
        .bg(theme::hsla_from_rgb_hex_opaque(role::surface))
        .text_size(gui::abs_rems(0.71875f))
        .font_weight(style.weight)
        .text_color(theme::hsla_from_rgb_hex_opaque(style.text_color))
        .child(std::move(piece));
}

gui::AnyElement key_caps(const std::string& label, const KeyCapStyle& style) {
    // A cap never shrinks or wraps: in a narrow column the label beside it gives way instead.
    auto row = gui::div().flex_row().items_center().flex_shrink(0).gap(gui::rems(0.1875f));
    for (auto& piece : key_cap_pieces(label))
        row = std::move(row).child(key_cap(std::move(piece), style));
    return row;
}

}  // namespace zephrin::components
