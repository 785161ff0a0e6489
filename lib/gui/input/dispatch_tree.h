#pragma once

// The dispatch tree: what a window records while painting so that keys and actions can be routed
// until the next frame. Each node has a parent, an optional key context, an optional focus id,
// and action and key listeners for the capture phase (root to focus) and the bubble phase
// (focus to root). The window rebuilds it every frame and swaps it in whole.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "gui/core/input_events.h"
#include "gui/input/action.h"
#include "gui/input/focus_handle.h"
#include "gui/input/key_context.h"

namespace gui {

enum class DispatchPhase { Capture, Bubble };

// Handed to action listeners. A listener stops the action unless it calls propagate().
class ActionPropagation {
public:
    void propagate() { propagate_ = true; }
    bool propagating() const { return propagate_; }
    void reset() { propagate_ = false; }

private:
    bool propagate_{false};
};

// Handed to key-down listeners. A key goes on unless a listener stops it; a capture listener that
// stops it consumes it before any binding sees it. Preventing the default keeps the key from being
// delivered as typed input.
class KeyPropagation {
public:
    void stop_propagation() { stopped_ = true; }
    void prevent_default() { default_prevented_ = true; }
    // Both: no other handler or key binding sees the key.
    void consume() {
        stopped_ = true;
        default_prevented_ = true;
    }
    bool stopped() const { return stopped_; }
    bool default_prevented() const { return default_prevented_; }

private:
    bool stopped_{false};
    bool default_prevented_{false};
};

using ActionListener = std::function<void(const Action&, DispatchPhase, ActionPropagation&)>;
using KeyDownListener = std::function<void(const KeyDownEvent&, DispatchPhase, KeyPropagation&)>;
// Key releases reach only the elements that listen for them (a terminal reporting releases to its
// program); no binding or typed input ever comes of one.
using KeyUpListener = std::function<void(const KeyUpEvent&, DispatchPhase, KeyPropagation&)>;

using DispatchNodeId = size_t;

struct TabStop {
    FocusId focus;
    int tab_index{0};
    DispatchNodeId node{0};
};

class DispatchTree {
public:
    struct ActionListenerEntry {
        ActionType type;
        DispatchPhase phase;
        ActionListener listener;
    };
    struct KeyListenerEntry {
        DispatchPhase phase;
        KeyDownListener listener;
    };
    struct KeyUpListenerEntry {
        DispatchPhase phase;
        KeyUpListener listener;
    };
    struct Node {
        std::optional<DispatchNodeId> parent;
        KeyContext context;
        std::optional<FocusId> focus;
        std::vector<ActionListenerEntry> action_listeners;
        std::vector<KeyListenerEntry> key_listeners;
        std::vector<KeyUpListenerEntry> key_up_listeners;
    };

    // Forgets everything; the start of a frame.
    void clear();

    // Opens a node as a child of the current one (a root when none is open) and makes it current.
    DispatchNodeId push_node();
    // Closes the current node; its parent becomes current again.
    void pop_node();
    std::optional<DispatchNodeId> current() const;

    // Setters for the current node.
    void set_key_context(KeyContext context);
    // Makes the current node the one focus of `handle` lands on; records it as a tab stop in
    // window order when the handle is one.
    void set_focusable(const FocusHandle& handle);
    void on_action(ActionType type, DispatchPhase phase, ActionListener listener);
    void on_key_down(DispatchPhase phase, KeyDownListener listener);
    void on_key_up(DispatchPhase phase, KeyUpListener listener);

    // Typed convenience for on_action.
    template <typename A, typename F>
    void on_action(DispatchPhase phase, F&& listener) {
        on_action(action_type<A>(), phase,
                  [fn = std::forward<F>(listener)](const Action& action, DispatchPhase ph,
                                                   ActionPropagation& propagation) {
                      fn(static_cast<const A&>(action), ph, propagation);
                  });
    }

    size_t size() const { return nodes_.size(); }
    const Node& node(DispatchNodeId id) const { return nodes_.at(id); }
    std::optional<DispatchNodeId> node_for_focus(FocusId id) const;

    // The nodes from the root down to `id`, both included.
    std::vector<DispatchNodeId> path(DispatchNodeId id) const;
    // The key contexts along path(id), root first; nodes without a context add nothing.
    std::vector<KeyContext> context_stack(DispatchNodeId id) const;
    // The context stack keys are matched against when `focus` holds the focus: that element's
    // stack, or the root's when there is no focus or the element was not painted this frame.
    // This is the window's current stack for its focused element, or a given handle's.
    std::vector<KeyContext> context_stack_for(std::optional<FocusId> focus) const;
    // The focus ids along path(id), root first.
    std::vector<FocusId> focus_path(DispatchNodeId id) const;
    // Whether `ancestor` is `node` or lies above it.
    bool contains(DispatchNodeId ancestor, DispatchNodeId node) const;

    // The first focusable node in paint order: the outermost one, under no other focusable node.
    std::optional<DispatchNodeId> outermost_focusable() const;

    // Tab stops in tab order: by tab index, then window order.
    std::vector<TabStop> tab_stops() const;

private:
    Node& current_node();

    std::vector<Node> nodes_;
    std::vector<DispatchNodeId> open_;
    std::unordered_map<FocusId, DispatchNodeId> focusable_;
    std::vector<TabStop> tab_stops_;
};

}  // namespace gui
