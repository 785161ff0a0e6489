/*
 * Delivers key events and actions along the path from the root of a dispatch tree to the focused
 * node. A key press goes to capture listeners first, then to the bindings the keymap matches, and
 * reaches bubble listeners only when no binding matches. Each matched action makes its own capture
 * and bubble trip and ends at the global listeners, until a listener stops it. Deferred actions
 * remember the focus and take the same route later.
 */
#include "gui/input/key_dispatch.h"

namespace gui {
namespace {

std::vector<DispatchNodeId> dispatch_path(const DispatchTree& tree,
                                          std::optional<DispatchNodeId> focused) {
    // An empty tree has no node 0 to fall back on, so it gets an empty path. Without a focus the
    // path is that of node 0. Callers walk the result forwards for capture and backwards for
    // bubble.
    if (tree.size() == 0)
        return {};
    return tree.path(focused.value_or(0));
}

}  // namespace

void GlobalActionListeners::add(ActionType type, Listener listener) {
    // Listeners of one type are kept, and later run, in the order they were added.
    listeners_[type].push_back(std::move(listener));
}

bool GlobalActionListeners::has(ActionType type) const {
    return listeners_.count(type) != 0;
}

const std::vector<GlobalActionListeners::Listener>* GlobalActionListeners::find(
    ActionType type) const {
    // Uses find rather than operator[], so a lookup never creates an empty entry that has would
    // then report as a listener.
    auto it = listeners_.find(type);
    return it == listeners_.end() ? nullptr : &it->second;
}

ActionDelivery deliver_action(const DispatchTree& tree, std::optional<DispatchNodeId> focused,
                              const Action& action, const GlobalActionListeners* global) {
    const ActionType type = action.type();
    const std::vector<DispatchNodeId> path = dispatch_path(tree, focused);
    ActionDelivery delivery;
    ActionPropagation propagation;

    // Returns true when the listener stopped the action.
    auto run = [&](const ActionListener& listener, DispatchPhase phase) {
        // Set before the call, so a listener that lets the action go on still counts as having
        // received it. The propagation object is shared by the whole delivery and reset for each
        // listener, so that one listener's answer isn't read as the next one's.
        delivery.received = true;
        propagation.reset();
        listener(action, phase, propagation);
        delivery.stopped = !propagation.propagating();
        return delivery.stopped;
    };

    for (DispatchNodeId id : path) {
        for (const auto& entry : tree.node(id).action_listeners) {
            if (entry.phase != DispatchPhase::Capture || entry.type != type)
                continue;
            if (run(entry.listener, DispatchPhase::Capture))
                return delivery;
        }
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        for (const auto& entry : tree.node(*it).action_listeners) {
            if (entry.phase != DispatchPhase::Bubble || entry.type != type)
                continue;
            if (run(entry.listener, DispatchPhase::Bubble))
                return delivery;
        }
    }
    // Reached only when no listener in the tree stopped the action. Listeners that received it and
    // let it pass don't keep it from the global ones.
    if (global != nullptr) {
        if (const auto* listeners = global->find(type)) {
            for (const auto& listener : *listeners) {
                delivery.received = true;
                propagation.reset();
                listener(action, propagation);
                delivery.stopped = !propagation.propagating();
                if (delivery.stopped)
                    return delivery;
            }
        }
    }
    return delivery;
}

bool dispatch_action(const DispatchTree& tree, std::optional<DispatchNodeId> focused,
                     const Action& action, const GlobalActionListeners* global) {
    // Reports that some listener ran, not that one stopped the action.
    return deliver_action(tree, focused, action, global).received;
}

bool keystroke_reaches_further_binding(const DispatchTree& tree,
                                       std::optional<DispatchNodeId> focused,
                                       const Keystroke& keystroke, const Keymap& keymap) {
    const std::vector<DispatchNodeId> path = dispatch_path(tree, focused);
    std::vector<KeyContext> stack;
    if (!path.empty())
        stack = tree.context_stack(path.back());
    // The first match is the one tried first, so a second one means the keystroke has somewhere to
    // fall through to.
    return keymap.match(keystroke, stack).bindings.size() > 1;
}

KeyDownResult dispatch_key_down(const DispatchTree& tree, std::optional<DispatchNodeId> focused,
                                const KeyDownEvent& event, const Keymap& keymap,
                                const GlobalActionListeners* global) {
    const std::vector<DispatchNodeId> path = dispatch_path(tree, focused);
    // Shared by the capture and bubble passes and never reset here, so a default prevented during
    // capture still counts at the end if no binding matches.
    KeyPropagation key_propagation;

    for (DispatchNodeId id : path) {
        for (const auto& entry : tree.node(id).key_listeners) {
            if (entry.phase != DispatchPhase::Capture)
                continue;
            entry.listener(event, DispatchPhase::Capture, key_propagation);
            // Stopping in capture ends the whole key press: no binding is looked up and no bubble
            // listener runs.
            if (key_propagation.stopped()) {
                return KeyDownResult{KeyDownResult::Outcome::ConsumedByCapture, nullptr};
            }
        }
    }

    std::vector<KeyContext> stack;
    // The node that declares each context of the stack.
    std::vector<DispatchNodeId> context_nodes;
    // Both vectors grow together, and nodes without a context are in neither. So the context at
    // depth d is stack[d - 1], declared by node context_nodes[d - 1].
    for (DispatchNodeId id : path) {
        if (!tree.node(id).context.empty()) {
            stack.push_back(tree.node(id).context);
            context_nodes.push_back(id);
        }
    }
    KeymapMatch match = keymap.match(event.keystroke, stack);
    if (!match.bindings.empty()) {
        const KeyBinding* heard = nullptr;
        bool first = true;
        for (const KeyBinding* binding : match.bindings) {
            // A candidate the keystroke fell through to is delivered from the element whose
            // context it was bound in: the deeper elements already let this keystroke go.
            std::optional<DispatchNodeId> origin = focused;
            int depth = binding->depth(stack);
            // With four contexts, a later binding of depth 2 starts at context_nodes[1]. At depth
            // 4 the focused node stays the origin, since it may lie below the node with the
            // deepest context. The first binding starts at the focus whatever its depth.
            if (!first && depth > 0 && size_t(depth) < stack.size())
                origin = context_nodes[size_t(depth) - 1];
            first = false;
            ActionDelivery delivery = deliver_action(tree, origin, binding->action(), global);
            // A stopped action ends the search. One that was only received is noted, and the next
            // binding is tried too, so a single key press can run several actions. heard ends up
            // as the last binding that reached a listener.
            if (delivery.stopped)
                return KeyDownResult{KeyDownResult::Outcome::Action, binding};
            if (delivery.received)
                heard = binding;
        }
        if (heard != nullptr)
            return KeyDownResult{KeyDownResult::Outcome::Action, heard};
        // The keystroke matched but no listener took an action, so the first match is reported.
        // Bubble key listeners are skipped in this case as well.
        return KeyDownResult{KeyDownResult::Outcome::DroppedAction, match.bindings.front()};
    }

    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        for (const auto& entry : tree.node(*it).key_listeners) {
            if (entry.phase != DispatchPhase::Bubble)
                continue;
            entry.listener(event, DispatchPhase::Bubble, key_propagation);
            if (key_propagation.stopped())
                break;
        }
        // The inner break leaves only the current node's listeners; this one ends the walk towards
        // the root.
        if (key_propagation.stopped())
            break;
    }
    if (key_propagation.stopped() || key_propagation.default_prevented()) {
        return KeyDownResult{KeyDownResult::Outcome::Handled, nullptr};
    }
    return KeyDownResult{KeyDownResult::Outcome::TypedInput, nullptr};
}

bool dispatch_key_up(const DispatchTree& tree, std::optional<DispatchNodeId> focused,
                     const KeyUpEvent& event) {
    const std::vector<DispatchNodeId> path = dispatch_path(tree, focused);
    KeyPropagation propagation;
    // Returns false once a listener stops the event. going then keeps both loops from moving on,
    // so a stop during capture also skips the bubble pass.
    auto run = [&](DispatchNodeId id, DispatchPhase phase) {
        for (const auto& entry : tree.node(id).key_up_listeners) {
            if (entry.phase != phase)
                continue;
            entry.listener(event, phase, propagation);
            if (propagation.stopped())
                return false;
        }
        return true;
    };
    bool going = true;
    for (auto it = path.begin(); going && it != path.end(); ++it)
        going = run(*it, DispatchPhase::Capture);
    for (auto it = path.rbegin(); going && it != path.rend(); ++it)
        going = run(*it, DispatchPhase::Bubble);
    return propagation.stopped() || propagation.default_prevented();
}

DeferredDispatch defer_dispatch(std::optional<FocusId> focused, const Action& action) {
    // The clone outlives the caller's action. The focus is stored as an id, not as a node, and is
    // looked up in whichever tree is passed at delivery.
    return DeferredDispatch{focused, std::shared_ptr<const Action>(action.boxed_clone())};
}

bool deliver_deferred(const DispatchTree& tree, const DeferredDispatch& deferred,
                      const GlobalActionListeners* global) {
    // Stays empty when no focus was stored, and the action then starts from node 0.
    std::optional<DispatchNodeId> node;
    if (deferred.focused)
        node = tree.node_for_focus(*deferred.focused);
    return dispatch_action(tree, node, *deferred.action, global);
}

}  // namespace gui
