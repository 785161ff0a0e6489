/*
 * Keeps the focus as a weak handle plus a flag and turns changes of it into events. Moves such as
 * focus(), blur() or a tab step only update that pair; commit() later compares it with what the
 * last commit stored and calls the listeners. Lookups go through the tree passed in, so the
 * answers hold for that tree alone.
 */
#include "gui/input/focus_state.h"

#include <algorithm>

namespace gui {

void FocusState::focus(const FocusHandle& handle) {
    // Held weakly, so being focused does not keep an element's id alive.
    focused_ = handle.downgrade();
    has_focus_ = true;
}

void FocusState::blur() {
    focused_ = WeakFocusHandle();
    has_focus_ = false;
}

std::optional<FocusId> FocusState::focused() const {
    // A released handle leaves has_focus_ set, so this returns nothing while focused_node() and
    // hand_over_released() can still tell a lost focus from a blur.
    if (!has_focus_ || !registry_.alive(focused_.id()))
        return std::nullopt;
    return focused_.id();
}

bool FocusState::is_focused(const FocusHandle& handle) const {
    return focused() == handle.id();
}

bool FocusState::contains_focused(const FocusHandle& handle, const DispatchTree& tree) const {
    std::optional<FocusId> current = focused();
    if (!current)
        return false;
    // Checked before the tree, so a focused element that was not painted still contains itself.
    if (*current == handle.id())
        return true;
    auto ancestor = tree.node_for_focus(handle.id());
    auto node = tree.node_for_focus(*current);
    return ancestor && node && tree.contains(*ancestor, *node);
}

std::optional<DispatchNodeId> FocusState::focused_node(const DispatchTree& tree) const {
    if (!has_focus_)
        return std::nullopt;
    if (std::optional<FocusId> current = focused()) {
        if (auto node = tree.node_for_focus(*current))
            return node;
    }
    return stand_in(tree);
}

std::optional<DispatchNodeId> FocusState::stand_in(const DispatchTree& tree) const {
    // The path is of use only when it ends in the focused id; otherwise it belongs to an element
    // focused earlier. With the path panel, field and the field undrawn, the walk skips the field
    // and tries the panel.
    if (!drawn_path_.empty() && drawn_path_.back() == focused_.id()) {
        for (auto it = drawn_path_.rbegin() + 1; it != drawn_path_.rend(); ++it) {
            if (!registry_.alive(*it))
                continue;
            if (auto node = tree.node_for_focus(*it))
                return node;
        }
    }
    return tree.outermost_focusable();
}

void FocusState::hand_over_released(const DispatchTree& tree) {
    if (!has_focus_ || registry_.alive(focused_.id()))
        return;
    std::optional<DispatchNodeId> node = stand_in(tree);
    std::optional<FocusHandle> handle;
    if (node && tree.node(*node).focus)
        handle = registry_.weak(*tree.node(*node).focus).upgrade();
    if (handle)
        focus(*handle);
    else
        blur();
}

bool FocusState::move_by(const DispatchTree& tree, int step) {
    std::vector<TabStop> stops = tree.tab_stops();
    if (stops.empty())
        return false;
    std::optional<FocusId> current = focused();
    auto it = std::find_if(stops.begin(), stops.end(),
                           [&](const TabStop& s) { return current && s.focus == *current; });
    size_t target;
    if (it == stops.end()) {
        target = step > 0 ? 0 : stops.size() - 1;
    } else {
        size_t at = static_cast<size_t>(it - stops.begin());
        // Adding the size before subtracting keeps the unsigned index from going below zero: with
        // 3 stops, previous from 0 gives (0 + 3 - 1) % 3 = 2.
        target = step > 0 ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
    }
    auto handle = registry_.weak(stops[target].focus).upgrade();
    if (!handle)
        return false;
    // False when the only stop already has the focus, since the step wraps back to it.
    bool moved = focused() != handle->id();
    focus(*handle);
    return moved;
}

bool FocusState::focus_next(const DispatchTree& tree) {
    return move_by(tree, 1);
}

bool FocusState::focus_previous(const DispatchTree& tree) {
    return move_by(tree, -1);
}

WeakFocusHandle FocusState::save() const {
    return focused() ? focused_ : WeakFocusHandle();
}

void FocusState::restore(const WeakFocusHandle& saved) {
    if (auto handle = saved.upgrade()) {
        focus(*handle);
    } else {
        blur();
    }
}

FocusState::ListenerId FocusState::listen(FocusId handle, FocusEventKind kind, Listener listener) {
    ListenerId id = next_listener_++;
    listeners_.push_back(ListenerEntry{id, handle, kind, std::move(listener)});
    return id;
}

void FocusState::unlisten(ListenerId id) {
    std::erase_if(listeners_, [&](const ListenerEntry& e) { return e.id == id; });
}

std::vector<FocusId> FocusState::path_of(std::optional<FocusId> id,
                                         const DispatchTree& tree) const {
    if (!id)
        return {};
    if (auto node = tree.node_for_focus(*id))
        return tree.focus_path(*node);
    // Focused but not painted this frame: the element alone.
    return {*id};
}

std::optional<FocusChange> FocusState::commit(const DispatchTree& tree) {
    // Has to come first: stand_in() needs the path drawn at an earlier commit, and the change
    // below must name the element that took the focus over.
    hand_over_released(tree);
    if (std::optional<FocusId> current = focused(); current && tree.node_for_focus(*current))
        drawn_path_ = tree.focus_path(*tree.node_for_focus(*current));
    FocusChange change;
    change.previous = committed_;
    change.current = focused();
    change.previous_path = committed_path_;
    change.current_path = path_of(change.current, tree);
    // Stored before any listener runs, so a focus change made by a listener is reported by the
    // next commit.
    committed_ = change.current;
    committed_path_ = change.current_path;
    // Equal ids are not enough: a repaint can put the same element under other ancestors, which
    // fires FocusIn or FocusOut without Focus or Blur.
    if (change.previous == change.current && change.previous_path == change.current_path) {
        return std::nullopt;
    }

    auto in = [](const std::vector<FocusId>& path, FocusId id) {
        return std::find(path.begin(), path.end(), id) != path.end();
    };
    // Listeners may add or remove listeners; work from a snapshot of the matching ones.
    std::vector<Listener> due;
    for (const ListenerEntry& e : listeners_) {
        bool fire = false;
        switch (e.kind) {
            case FocusEventKind::Focus:
                fire = change.current == e.handle && change.previous != e.handle;
                break;
            case FocusEventKind::Blur:
                fire = change.previous == e.handle && change.current != e.handle;
                break;
            case FocusEventKind::FocusIn:
                fire = in(change.current_path, e.handle) && !in(change.previous_path, e.handle);
                break;
            case FocusEventKind::FocusOut:
                fire = in(change.previous_path, e.handle) && !in(change.current_path, e.handle);
                break;
        }
        if (fire)
            due.push_back(e.listener);
    }
    // Runs in the order of registration; a listener removed by an earlier one in this loop is
    // still called.
    for (const Listener& listener : due)
        listener(change);
    return change;
}

}  // namespace gui
