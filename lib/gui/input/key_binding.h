#pragma once

// One key binding: a keystroke, an action value and an optional context expression.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gui/core/input_events.h"
#include "gui/input/action.h"
#include "gui/input/key_context.h"
#include "gui/input/keystroke.h"

namespace gui {

// Limits a binding to stacks that do (Inside) or do not (Outside) hold a context name. Set only
// by the modifier policy, which reaches some bindings with another keystroke inside a context.
struct ContextGuard {
    enum class Kind { None, Inside, Outside };
    Kind kind{Kind::None};
    std::string context;

    bool allows(std::span<const KeyContext> stack) const;
    friend bool operator==(const ContextGuard&, const ContextGuard&) = default;
};

class KeyBinding {
public:
    // Parses the keystroke and the context; either failing to parse is a programming error and
    // takes the panic path. An empty context text means no context.
    KeyBinding(std::string_view keystroke, const Action& action, std::string_view context = {});
    KeyBinding(std::string_view keystroke, std::unique_ptr<Action> action,
               std::string_view context = {});

    // The same, reporting a text that does not parse as an error.
    static zephrin::Result<KeyBinding> try_new(std::string_view keystroke, const Action& action,
                                               std::string_view context = {});

    // The keystroke this binding answers to on Linux (after the keymap's modifier policy).
    const Keystroke& keystroke() const { return keystroke_; }
    // Every binding is one keystroke; the span form serves code written for sequences.
    std::span<const Keystroke> keystrokes() const { return {&keystroke_, 1}; }
    const Action& action() const { return *action_; }
    // Null when the binding applies wherever its keystroke is typed.
    const ContextPredicate* context() const { return context_ ? &*context_ : nullptr; }
    const ContextGuard& guard() const { return guard_; }
    // The keystroke as it was written ("cmd-w") and the modifier words it used.
    const std::string& written() const { return written_; }
    bool wrote_ctrl() const { return wrote_ctrl_; }
    bool wrote_cmd() const { return wrote_cmd_; }

    // Whether the context and guard hold on `stack`.
    bool applies(std::span<const KeyContext> stack) const;
    // The binding's depth on `stack` (see ContextPredicate::depth; the whole stack without a
    // context), or -1 when it does not apply.
    int depth(std::span<const KeyContext> stack) const;

private:
    friend class Keymap;
    KeyBinding() = default;

    Keystroke keystroke_;
    std::shared_ptr<const Action> action_;
    std::optional<ContextPredicate> context_;
    ContextGuard guard_;
    std::string written_;
    bool wrote_ctrl_{false};
    bool wrote_cmd_{false};
};

// The label of a binding: that of its first keystroke (further keystrokes of a sequence would not
// be shown; every binding here is one keystroke).
KeystrokeLabel binding_label(const KeyBinding& binding);

}  // namespace gui
