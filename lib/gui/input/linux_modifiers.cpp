#include "gui/input/linux_modifiers.h"

#include <array>
#include <string_view>
#include <unordered_map>

#include "base/log.h"

namespace gui {
namespace {

constexpr std::string_view kLogTarget = "gui::input::linux_modifiers";

bool is_plain_ctrl_letter(const Keystroke& k) {
    const Modifiers& m = k.modifiers;
    return m.control && !m.alt && !m.shift && !m.platform && !m.function && k.key.size() == 1 &&
           k.key[0] >= 'a' && k.key[0] <= 'z';
}

Keystroke with_shift(const Keystroke& k) {
    Keystroke out = k;
    out.modifiers.shift = true;
    return out;
}

// The keys no terminal can be used without: interrupt, end of input and suspend.
bool is_shell_control_key(const Keystroke& k) {
    return k.key == "c" || k.key == "d" || k.key == "z";
}

// Contexts in which a class of keystrokes belongs to the focused view itself; bindings that would
// take such a keystroke there are reached with another one. The window-wide bindings (those
// written without a context, which hold everywhere) keep their keystroke there unless
// `context_free_yields` says the view must have it.
struct ContextOverride {
    std::string_view context;
    bool (*applies)(const Keystroke&);
    bool (*context_free_yields)(const Keystroke&);
    Keystroke (*reached_with)(const Keystroke&);
    std::string_view reason;
};

constexpr std::array<ContextOverride, 1> kContextOverrides{{
    {"Terminal", &is_plain_ctrl_letter, &is_shell_control_key, &with_shift,
     "the shell owns plain Ctrl+letter inside a terminal"},
}};

// The text-editing rows of a text field, written for a keyboard with a command key, and where
// every Linux text field (GTK, Qt, the browsers) has them instead: Ctrl moves by word, Ctrl+Home
// and Ctrl+End go to the text's ends, Home and End to the line's.
struct EditingRow {
    std::string_view written;
    std::string_view linux_keys;
    std::string_view reason;
};

constexpr std::string_view kEditingContext = "Input";
constexpr std::string_view kByWord = "Linux text fields move and delete by word with Ctrl";
constexpr std::string_view kLineEnds = "Linux text fields reach the line's ends with Home and End";
constexpr std::string_view kTextEnds =
    "Linux text fields reach the text's ends with Ctrl+Home and Ctrl+End";
constexpr std::string_view kLineDelete =
    "Ctrl+Backspace and Ctrl+Delete delete by word on Linux; the line's part takes Shift too";

constexpr std::array<EditingRow, 16> kEditingRows{{
    {"alt-left", "ctrl-left", kByWord},
    {"alt-right", "ctrl-right", kByWord},
    {"alt-shift-left", "ctrl-shift-left", kByWord},
    {"alt-shift-right", "ctrl-shift-right", kByWord},
    {"alt-backspace", "ctrl-backspace", kByWord},
    {"alt-delete", "ctrl-delete", kByWord},
    {"cmd-left", "home", kLineEnds},
    {"cmd-right", "end", kLineEnds},
    {"shift-cmd-left", "shift-home", kLineEnds},
    {"shift-cmd-right", "shift-end", kLineEnds},
    {"cmd-up", "ctrl-home", kTextEnds},
    {"cmd-down", "ctrl-end", kTextEnds},
    {"cmd-shift-up", "ctrl-shift-home", kTextEnds},
    {"cmd-shift-down", "ctrl-shift-end", kTextEnds},
    {"cmd-backspace", "ctrl-shift-backspace", kLineDelete},
    {"cmd-delete", "ctrl-shift-delete", kLineDelete},
}};

const EditingRow* editing_row(const KeyBinding& b) {
    if (!b.context() || b.context()->to_string() != kEditingContext)
        return nullptr;
    for (const EditingRow& row : kEditingRows)
        if (row.written == b.written())
            return &row;
    return nullptr;
}

std::string context_text(const KeyBinding& b) {
    return b.context() ? b.context()->to_string() : std::string();
}

bool overlap(const KeyBinding& a, const KeyBinding& b) {
    return contexts_overlap(a.context(), b.context());
}

// Whether `b`'s context can hold together with `extra`.
bool overlap_with(const KeyBinding& b, const ContextPredicate& extra) {
    return contexts_overlap(b.context(), &extra);
}

}  // namespace

ModifierPolicyResult apply_linux_modifier_policy(std::span<const KeyBinding> written) {
    ModifierPolicyResult result;
    const size_t n = written.size();

    // Rule 0: a text field's editing rows take the keys Linux text fields have.
    std::vector<Keystroke> keys(n);
    for (size_t i = 0; i < n; ++i) {
        const KeyBinding& b = written[i];
        keys[i] = b.keystroke();
        if (const EditingRow* row = editing_row(b)) {
            keys[i] = parse_keystroke(row->linux_keys);
            result.moves.push_back(MovedBinding{b.written(), std::string(b.action().name()),
                                                context_text(b), format_keystroke(keys[i]), "",
                                                std::string(row->reason)});
        }
    }

    // Bindings by their keystroke so far, so collisions are only looked for among equals.
    std::unordered_map<std::string, std::vector<size_t>> by_keystroke;
    for (size_t i = 0; i < n; ++i) {
        by_keystroke[keystroke_text(keys[i])].push_back(i);
    }

    // Rule 2: "ctrl" bindings that collide with a "cmd" binding of another action move to
    // Ctrl+Alt.
    for (size_t i = 0; i < n; ++i) {
        const KeyBinding& b = written[i];
        if (!b.wrote_ctrl())
            continue;
        for (size_t j : by_keystroke[keystroke_text(keys[i])]) {
            const KeyBinding& c = written[j];
            if (j == i || !c.wrote_cmd() || c.wrote_ctrl())
                continue;
            if (c.action() == b.action() || !overlap(b, c))
                continue;
            if (b.keystroke().modifiers.alt) {
                zephrin::log::warn(kLogTarget,
                                   "{} ({}) collides with {} ({}) and cannot move to Ctrl+Alt",
                                   b.written(), b.action().name(), c.written(), c.action().name());
                break;
            }
            keys[i].modifiers.alt = true;
            std::string why =
                "collides with " + c.written() + " → " + std::string(c.action().name());
            if (c.context())
                why += " (" + c.context()->to_string() + ")";
            result.moves.push_back(MovedBinding{b.written(), std::string(b.action().name()),
                                                context_text(b), format_keystroke(keys[i]), "",
                                                std::move(why)});
            break;
        }
    }

    // Rule 3: the per-context overrides.
    std::unordered_map<std::string, std::vector<size_t>> by_moved_keystroke;
    for (size_t i = 0; i < n; ++i)
        by_moved_keystroke[keystroke_text(keys[i])].push_back(i);

    for (size_t i = 0; i < n; ++i) {
        const KeyBinding& b = written[i];
        bool handled = false;
        for (const ContextOverride& o : kContextOverrides) {
            if (!o.applies(keys[i]))
                continue;
            // The window's own keys reach it from inside the view too.
            if (!b.context() && !o.context_free_yields(keys[i]))
                continue;
            ContextPredicate inside = make_identifier(o.context);
            if (!overlap_with(b, inside))
                continue;
            handled = true;
            Keystroke target = o.reached_with(keys[i]);
            bool needs_context = !overlap_with(b, make_not(inside));
            // A binding that already owns the target keystroke inside the context keeps it.
            const KeyBinding* owner = nullptr;
            ContextPredicate b_inside = b.context() ? make_and(*b.context(), inside) : inside;
            for (size_t j : by_moved_keystroke[keystroke_text(target)]) {
                const KeyBinding& c = written[j];
                if (j == i || c.action() == b.action())
                    continue;
                if (contexts_overlap(&b_inside, c.context())) {
                    owner = &c;
                    break;
                }
            }
            std::string where = "inside " + std::string(o.context);
            if (owner != nullptr) {
                std::string why = std::string(o.reason) + "; " + format_keystroke(target) + " is " +
                                  owner->written() + " → " + std::string(owner->action().name()) +
                                  " there";
                if (needs_context) {
                    zephrin::log::warn(kLogTarget, "{} ({}) is unreachable: {}", b.written(),
                                       b.action().name(), why);
                }
                result.bindings.push_back(ResolvedBinding{
                    i, keys[i], ContextGuard{ContextGuard::Kind::Outside, std::string(o.context)}});
                result.moves.push_back(MovedBinding{b.written(), std::string(b.action().name()),
                                                    context_text(b), "", where, std::move(why)});
            } else if (needs_context) {
                result.bindings.push_back(ResolvedBinding{i, target, {}});
                result.moves.push_back(MovedBinding{b.written(), std::string(b.action().name()),
                                                    context_text(b), format_keystroke(target),
                                                    where, std::string(o.reason)});
            } else {
                result.bindings.push_back(ResolvedBinding{
                    i, keys[i], ContextGuard{ContextGuard::Kind::Outside, std::string(o.context)}});
                result.bindings.push_back(ResolvedBinding{
                    i, target, ContextGuard{ContextGuard::Kind::Inside, std::string(o.context)}});
                result.moves.push_back(MovedBinding{b.written(), std::string(b.action().name()),
                                                    context_text(b), format_keystroke(target),
                                                    where, std::string(o.reason)});
            }
            break;
        }
        if (!handled)
            result.bindings.push_back(ResolvedBinding{i, keys[i], {}});
    }
    return result;
}

}  // namespace gui
