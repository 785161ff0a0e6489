#pragma once

// Routing keystrokes and actions through a window's dispatch tree.
//
// A key-down: capture-phase key-down listeners run root to focus and may consume the key; then
// the keymap matches it against the focused path's contexts; a matched action is dispatched; a
// key no binding takes (or that a no-op binding takes) goes to the bubble-phase key-down
// listeners, focus to root, and then, unless one prevented it, back to the window as typed input
// for the focused element.
//
// An action: capture phase root to focus, bubble phase focus to root, then the application-level
// listeners. A listener stops the action unless it marks it to continue. An action nobody
// listens to is dropped silently. A keystroke falls through its candidates in precedence order:
// when no listener stopped a candidate's action (none heard it, or every one that did let it go
// on), the next remaining candidate is dispatched, from the element whose context it was bound in
// (the deeper elements already let the keystroke go). So a single-line input inside a list lets
// "up" pass and the list's own "up" binding moves the selection, even when the input also
// listens to the list's action for a keystroke of its own.

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gui/input/dispatch_tree.h"
#include "gui/input/keymap.h"

namespace gui {

// Application-level action listeners: installed once, shared by all windows, bubble phase only.
class GlobalActionListeners {
public:
    using Listener = std::function<void(const Action&, ActionPropagation&)>;

    void add(ActionType type, Listener listener);

    template <typename A, typename F>
    void add(F&& listener) {
        add(action_type<A>(),
            [fn = std::forward<F>(listener)](const Action& action, ActionPropagation& propagation) {
                fn(static_cast<const A&>(action), propagation);
            });
    }

    bool has(ActionType type) const;
    const std::vector<Listener>* find(ActionType type) const;

private:
    std::unordered_map<ActionType, std::vector<Listener>> listeners_;
};

// What became of one dispatched action.
struct ActionDelivery {
    bool received{false};  // some listener ran
    bool stopped{false};   // a listener stopped it (it did not mark it to continue)
};

// Dispatches `action` from `focused` (the root of the tree when empty or absent).
ActionDelivery deliver_action(const DispatchTree& tree, std::optional<DispatchNodeId> focused,
                              const Action& action, const GlobalActionListeners* global);
// The same; returns whether any listener received it.
bool dispatch_action(const DispatchTree& tree, std::optional<DispatchNodeId> focused,
                     const Action& action, const GlobalActionListeners* global);

// Whether `keystroke`, typed with `focused` holding the focus, matches a binding beyond its
// highest-precedence one: a binding its action falls through to when that action's receivers all
// let it go on. A handler that would otherwise keep a key to itself asks this first.
bool keystroke_reaches_further_binding(const DispatchTree& tree,
                                       std::optional<DispatchNodeId> focused,
                                       const Keystroke& keystroke, const Keymap& keymap);

struct KeyDownResult {
    enum class Outcome {
        ConsumedByCapture,  // a capture-phase key-down listener stopped it
        Action,             // a binding's action reached a listener
        DroppedAction,      // bound, but no listener heard any candidate's action
        Handled,            // not bound; a bubble-phase key-down listener stopped or prevented it
        TypedInput,         // not bound (or bound to the no-op action): deliver as typed input
    };
    Outcome outcome{Outcome::TypedInput};
    // The binding whose action a listener stopped, else the last one whose action was heard
    // (Action), or the first tried (DroppedAction).
    const KeyBinding* binding{nullptr};
};

KeyDownResult dispatch_key_down(const DispatchTree& tree, std::optional<DispatchNodeId> focused,
                                const KeyDownEvent& event, const Keymap& keymap,
                                const GlobalActionListeners* global);

// A key-up: capture-phase key-up listeners root to focus, then bubble-phase ones focus to root,
// until one stops it. Returns whether a listener stopped it or prevented its default.
bool dispatch_key_up(const DispatchTree& tree, std::optional<DispatchNodeId> focused,
                     const KeyUpEvent& event);

// "Dispatch after the current event": the focused element is noted now, and the action is
// delivered from it later (by the window, through the executor), along the tree of that moment.
struct DeferredDispatch {
    std::optional<FocusId> focused;
    std::shared_ptr<const Action> action;
};

DeferredDispatch defer_dispatch(std::optional<FocusId> focused, const Action& action);

// Delivers a deferred action; an element that is no longer painted dispatches from the root.
bool deliver_deferred(const DispatchTree& tree, const DeferredDispatch& deferred,
                      const GlobalActionListeners* global);

}  // namespace gui
