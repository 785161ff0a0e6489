#pragma once

// The focus of one window: which handle holds keyboard focus, the events that follow a change,
// tab order, and saving and restoring the focused element. The window owns one, next to its
// FocusRegistry, and calls commit() after each frame's dispatch tree is swapped in, which is when
// focus and blur events are worked out from the previous and the new focus path.
//
// Keys never go nowhere while something holds the focus. An element that held it and is not
// drawn any more (a pane too narrow for its editor, a row scrolled out of a list) keeps it, but
// keys start from its nearest focusable ancestor that is still drawn, as the path was the last
// time the element was drawn, or from the outermost focusable element when none of those is; an
// element whose handle was released (a closed panel) hands the focus itself to that element at
// the next commit.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gui/input/dispatch_tree.h"
#include "gui/input/focus_handle.h"

namespace gui {

enum class FocusEventKind {
    Focus,    // the handle became the focused one
    Blur,     // the handle stopped being the focused one
    FocusIn,  // focus entered the handle's subtree (itself included)
    FocusOut  // focus left the handle's subtree
};

// A change of focus between two commits.
struct FocusChange {
    std::optional<FocusId> previous;
    std::optional<FocusId> current;
    // Focus ids from the root down to the focused element, before and after.
    std::vector<FocusId> previous_path;
    std::vector<FocusId> current_path;
};

class FocusState {
public:
    using Listener = std::function<void(const FocusChange&)>;
    using ListenerId = uint64_t;

    explicit FocusState(FocusRegistry& registry) : registry_(registry) {}

    void focus(const FocusHandle& handle);
    void blur();
    // The focused id, while its handle lives.
    std::optional<FocusId> focused() const;
    bool is_focused(const FocusHandle& handle) const;
    // Whether the handle's element is the focused one or lies above it in `tree`.
    bool contains_focused(const FocusHandle& handle, const DispatchTree& tree) const;
    // The node dispatch starts from: the focused element's; while it is not drawn in `tree` (or
    // its handle was released), the node that stands in for it (see above); none (the root) when
    // nothing holds the focus.
    std::optional<DispatchNodeId> focused_node(const DispatchTree& tree) const;

    // Tab order over `tree`'s tab stops, wrapping at the ends. Without focus on a stop, next
    // goes to the first and previous to the last. Returns whether focus moved.
    bool focus_next(const DispatchTree& tree);
    bool focus_previous(const DispatchTree& tree);

    // Saving and restoring: a weak reference to the focused element, and focusing it again if
    // it still exists (restoring nothing blurs).
    WeakFocusHandle save() const;
    void restore(const WeakFocusHandle& saved);

    ListenerId listen(FocusId handle, FocusEventKind kind, Listener listener);
    void unlisten(ListenerId id);

    // Compares the focus path of the last commit with the current one in `tree` and calls the
    // listeners of every handle the change concerns. Returns the change when there was one.
    std::optional<FocusChange> commit(const DispatchTree& tree);

private:
    std::vector<FocusId> path_of(std::optional<FocusId> id, const DispatchTree& tree) const;
    // The node that takes the keys for a focused element missing from `tree`.
    std::optional<DispatchNodeId> stand_in(const DispatchTree& tree) const;
    // Moves a focus whose handle was released to its stand-in.
    void hand_over_released(const DispatchTree& tree);
    bool move_by(const DispatchTree& tree, int step);

    struct ListenerEntry {
        ListenerId id;
        FocusId handle;
        FocusEventKind kind;
        Listener listener;
    };

    FocusRegistry& registry_;
    WeakFocusHandle focused_;
    bool has_focus_{false};
    std::optional<FocusId> committed_;
    std::vector<FocusId> committed_path_;
    // The focus path of the last commit that drew the focused element, root first (it ends with
    // that element's id; any other focused id has no drawn path yet).
    std::vector<FocusId> drawn_path_;
    std::vector<ListenerEntry> listeners_;
    ListenerId next_listener_{1};
};

}  // namespace gui
