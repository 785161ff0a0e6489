/*
 * Builds bindings from text and works out whether, and how deep, they apply on a stack of key
 * contexts. Both public constructors go through try_new, whose errors they turn into a panic.
 * applies and depth ask the guard before the context expression, so a refusing guard settles the
 * answer.
 */
#include "gui/input/key_binding.h"

#include "base/panic.h"

namespace gui {

bool ContextGuard::allows(std::span<const KeyContext> stack) const {
    if (kind == Kind::None)
        return true;
    bool present = false;
    for (const auto& c : stack) {
        if (c.contains(context)) {
            present = true;
            break;
        }
    }
    // On an empty stack present stays false, so Inside refuses and Outside allows.
    return kind == Kind::Inside ? present : !present;
}

zephrin::Result<KeyBinding> KeyBinding::try_new(std::string_view keystroke, const Action& action,
                                                std::string_view context) {
    auto parsed = parse_keystroke_text(keystroke);
    if (!parsed.ok())
        return std::move(parsed).error();
    KeyBinding b;
    if (!context.empty()) {
        auto predicate = ContextPredicate::parse(context);
        if (!predicate.ok())
            return std::move(predicate).error();
        b.context_ = *predicate;
    }
    b.keystroke_ = parsed->keystroke;
    b.wrote_ctrl_ = parsed->wrote_ctrl;
    b.wrote_cmd_ = parsed->wrote_cmd;
    b.written_ = std::string(keystroke);
    // The clone gives the binding an action of its own, so the caller's may go away; copies of the
    // binding share it.
    b.action_ = std::shared_ptr<const Action>(action.boxed_clone());
    return b;
}

KeyBinding::KeyBinding(std::string_view keystroke, const Action& action, std::string_view context) {
    auto made = try_new(keystroke, action, context);
    if (!made.ok())
        zephrin::panic(made.error().to_string());
    *this = std::move(made).value();
}

KeyBinding::KeyBinding(std::string_view keystroke, std::unique_ptr<Action> action,
                       std::string_view context)
    : KeyBinding(keystroke, *action, context) {}

bool KeyBinding::applies(std::span<const KeyContext> stack) const {
    if (!guard_.allows(stack))
        return false;
    return !context_ || context_->eval(stack);
}

int KeyBinding::depth(std::span<const KeyContext> stack) const {
    if (!guard_.allows(stack))
        return -1;
    // Three contexts give 3, the same as a match on the deepest one. An empty stack gives 0, which
    // still applies, unlike -1.
    if (!context_)
        return static_cast<int>(stack.size());
    return context_->depth(stack);
}

KeystrokeLabel binding_label(const KeyBinding& binding) {
    return keystroke_label(binding.keystrokes().front());
}

}  // namespace gui
