#pragma once

// The application's keymap: an ordered list of bindings, added in batches, matched against the
// focused element's context stack by the precedence rule:
//  1. candidates are the bindings whose keystroke equals the typed one and whose context holds
//     on the stack; each has a depth (KeyBinding::depth), a binding without context the whole
//     stack;
//  2. deeper first, and among equal depths the later-added first;
//  3. a candidate bound to the no-op action cuts off itself and every candidate after it.

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/input/key_binding.h"
#include "gui/input/linux_modifiers.h"

namespace gui {

struct KeymapMatch {
    // The remaining candidates in precedence order; the first is the one to dispatch. Empty when
    // nothing matched or a no-op binding came first.
    std::vector<const KeyBinding*> bindings;
    // A no-op binding came first: the keystroke goes to the focused element as typed input.
    bool disabled{false};
};

class Keymap {
public:
    Keymap() = default;
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    // Appends `bindings` in order.
    void add_bindings(std::vector<KeyBinding> bindings);

    KeymapMatch match(const Keystroke& typed, std::span<const KeyContext> stack) const;

    // The binding of `action` (equal type and data) that the keymap would match first on
    // `stack`: the highest-precedence one whose keystroke, typed there, dispatches this action.
    const KeyBinding* highest_precedence_binding(const Action& action,
                                                 std::span<const KeyContext> stack) const;

    // Every binding of `action` (equal type and data) in added order, without those disabled by
    // a later no-op binding of the same keystroke whose context is absent or equal to theirs.
    // Bindings the modifier policy added for inside a context only are left out.
    std::vector<const KeyBinding*> bindings_for_action(const Action& action) const;

    // The bindings as matched on Linux, in added order.
    const std::vector<KeyBinding>& bindings() const { return resolved_; }
    // The bindings the Linux modifier policy moved.
    const std::vector<MovedBinding>& moved_bindings() const { return moves_; }

private:
    void resolve();

    std::vector<KeyBinding> written_;
    std::vector<KeyBinding> resolved_;
    std::vector<size_t> position_;  // per resolved binding: its index in written_
    std::vector<MovedBinding> moves_;
    // Resolved binding indexes by keystroke_text().
    std::unordered_map<std::string, std::vector<size_t>> by_keystroke_;
};

}  // namespace gui
