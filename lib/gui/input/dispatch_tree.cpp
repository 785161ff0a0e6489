/*
 * Records the element tree as it is painted and answers questions about focus, key contexts and
 * tab order from it. push_node and pop_node bracket an element, and the setters and listener calls
 * in between attach to the innermost open node. Queries then follow parent links from a node up to
 * its root. Node ids are positions in `nodes_`, so an id means nothing after clear.
 */
#include "gui/input/dispatch_tree.h"

#include <algorithm>

#include "base/panic.h"

namespace gui {

void DispatchTree::clear() {
    nodes_.clear();
    open_.clear();
    focusable_.clear();
    tab_stops_.clear();
}

DispatchNodeId DispatchTree::push_node() {
    Node node;
    // A node pushed while none is open gets no parent and becomes a root, where the upward walks
    // stop.
    if (!open_.empty())
        node.parent = open_.back();
    DispatchNodeId id = nodes_.size();
    nodes_.push_back(std::move(node));
    open_.push_back(id);
    return id;
}

void DispatchTree::pop_node() {
    ZCHECK(!open_.empty(), "dispatch tree: pop_node without an open node");
    // Only closes the node; it stays in `nodes_` with its listeners for later queries.
    open_.pop_back();
}

std::optional<DispatchNodeId> DispatchTree::current() const {
    if (open_.empty())
        return std::nullopt;
    return open_.back();
}

DispatchTree::Node& DispatchTree::current_node() {
    ZCHECK(!open_.empty(), "dispatch tree: no open node");
    return nodes_[open_.back()];
}

void DispatchTree::set_key_context(KeyContext context) {
    current_node().context = std::move(context);
}

void DispatchTree::set_focusable(const FocusHandle& handle) {
    Node& node = current_node();
    node.focus = handle.id();
    DispatchNodeId id = open_.back();
    // An id painted twice in one frame: the later element is the one the user sees on top.
    bool seen = focusable_.count(handle.id()) != 0;
    // The last painted node wins the lookup by id. The earlier node keeps its own `focus` value,
    // so focus_path and outermost_focusable can still report it.
    focusable_[handle.id()] = id;
    if (seen) {
        // Keeps one stop per id, placed by its latest paint: painting A, B, A leaves B, A. If the
        // later handle is no tab stop, the id drops out of the tab order.
        std::erase_if(tab_stops_, [&](const TabStop& s) { return s.focus == handle.id(); });
    }
    if (handle.is_tab_stop())
        tab_stops_.push_back(TabStop{handle.id(), handle.get_tab_index(), id});
}

void DispatchTree::on_action(ActionType type, DispatchPhase phase, ActionListener listener) {
    current_node().action_listeners.push_back(
        ActionListenerEntry{type, phase, std::move(listener)});
}

void DispatchTree::on_key_down(DispatchPhase phase, KeyDownListener listener) {
    current_node().key_listeners.push_back(KeyListenerEntry{phase, std::move(listener)});
}

void DispatchTree::on_key_up(DispatchPhase phase, KeyUpListener listener) {
    current_node().key_up_listeners.push_back(KeyUpListenerEntry{phase, std::move(listener)});
}

std::optional<DispatchNodeId> DispatchTree::node_for_focus(FocusId id) const {
    auto it = focusable_.find(id);
    if (it == focusable_.end())
        return std::nullopt;
    return it->second;
}

std::vector<DispatchNodeId> DispatchTree::path(DispatchNodeId id) const {
    std::vector<DispatchNodeId> out;
    std::optional<DispatchNodeId> at = id;
    while (at) {
        out.push_back(*at);
        // Bounds-checked, so an id that is not in the tree throws here. context_stack and
        // focus_path index unchecked afterwards because their ids come from this walk.
        at = nodes_.at(*at).parent;
    }
    // Collected from the node upward, then turned so that the root comes first: node 2 under node
    // 0 gives 2, 0 and returns 0, 2.
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<KeyContext> DispatchTree::context_stack(DispatchNodeId id) const {
    std::vector<KeyContext> out;
    for (DispatchNodeId n : path(id)) {
        // Nodes without a context are skipped, so positions in the result do not match positions
        // in the path.
        if (!nodes_[n].context.empty())
            out.push_back(nodes_[n].context);
    }
    return out;
}

std::vector<KeyContext> DispatchTree::context_stack_for(std::optional<FocusId> focus) const {
    if (nodes_.empty())
        return {};
    std::optional<DispatchNodeId> node;
    if (focus)
        node = node_for_focus(*focus);
    // With no focus, or a focused id that was not painted, only the context of node 0, the first
    // root, applies. The check for an empty tree above makes that node certain to exist.
    return context_stack(node.value_or(0));
}

std::optional<DispatchNodeId> DispatchTree::outermost_focusable() const {
    // Nodes are numbered in paint order, which opens a parent before its children.
    for (DispatchNodeId id = 0; id < nodes_.size(); ++id) {
        // The lowest id wins, which is the first focusable painted. A nested one in an earlier
        // branch comes before a shallower one in a later branch.
        if (nodes_[id].focus)
            return id;
    }
    return std::nullopt;
}

std::vector<FocusId> DispatchTree::focus_path(DispatchNodeId id) const {
    std::vector<FocusId> out;
    for (DispatchNodeId n : path(id)) {
        if (nodes_[n].focus)
            out.push_back(*nodes_[n].focus);
    }
    return out;
}

bool DispatchTree::contains(DispatchNodeId ancestor, DispatchNodeId node) const {
    // The walk starts at the node itself, so a node contains itself.
    std::optional<DispatchNodeId> at = node;
    while (at) {
        if (*at == ancestor)
            return true;
        at = nodes_.at(*at).parent;
    }
    return false;
}

std::vector<TabStop> DispatchTree::tab_stops() const {
    std::vector<TabStop> out = tab_stops_;
    // Stability keeps paint order among equal indexes: A, B, C with indexes 1, 0, 1 give B, A, C.
    std::stable_sort(out.begin(), out.end(),
                     [](const TabStop& a, const TabStop& b) { return a.tab_index < b.tab_index; });
    return out;
}

}  // namespace gui
