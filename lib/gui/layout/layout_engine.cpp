/*
 * Hands out layout nodes and runs layout over them by forwarding to one LayoutTree held behind
 * Impl. An id is simply an index into that tree's node vector, so ids hold only until clear().
 * Requests append nodes, children before parents; compute_layout() then fills the bounds that
 * layout_bounds() reads, while measure() takes the same path and returns just a size.
 */
#include "gui/layout/layout_engine.h"

#include "base/panic.h"
#include "gui/layout/layout_tree.h"

namespace gui {
struct LayoutEngine::Impl {
    layout_detail::LayoutTree tree;

    layout_detail::Node& node(LayoutId id) {
        ZCHECK(id.index < tree.nodes.size(), "layout node from an earlier frame");
        return tree.nodes[id.index];
    }
};

LayoutEngine::LayoutEngine() : impl_(std::make_unique<Impl>()) {}
LayoutEngine::~LayoutEngine() = default;

LayoutId LayoutEngine::request_layout(const LayoutStyle& style,
                                      std::span<const LayoutId> children) {
    auto& nodes = impl_->tree.nodes;
    // Checked before the parent is added, so a node can't be its own child: with two nodes stored,
    // 0 and 1 pass and 2 stops the program.
    for (LayoutId c : children)
        ZCHECK(c.index < nodes.size(), "layout child requested after its parent");
    impl_->tree.add_node(style, children);
    return {static_cast<std::uint32_t>(nodes.size() - 1)};
}

LayoutId LayoutEngine::request_measured_layout(const LayoutStyle& style, MeasureFn measure,
                                               BaselineFn baseline, MeasuredHeight height) {
    auto& nodes = impl_->tree.nodes;
    layout_detail::Node& n = impl_->tree.add_leaf(style, {std::move(measure), std::move(baseline)});
    n.height_uses_available = height == MeasuredHeight::UsesAvailableHeight;
    return {static_cast<std::uint32_t>(nodes.size() - 1)};
}

void LayoutEngine::compute_layout(LayoutId root, Size<AvailableSpace> available, Pixels rem_size) {
    // Called only for its range check; the rem size must then be set before layout_root(), which
    // isn't passed it.
    impl_->node(root);
    impl_->tree.set_rem_size(rem_size);
    impl_->tree.layout_root(root.index, available, true);
}

Bounds<Pixels> LayoutEngine::layout_bounds(LayoutId node) const {
    return impl_->node(node).bounds;
}

Size<Pixels> LayoutEngine::measure(LayoutId root, Size<AvailableSpace> available, Pixels rem_size) {
    impl_->node(root);
    impl_->tree.set_rem_size(rem_size);
    // The false flag is the only difference from the layout_root() call in compute_layout().
    return impl_->tree.layout_root(root.index, available, false);
}

void LayoutEngine::clear(Room room) {
    impl_->tree.clear(room == Room::FitLastTree ? layout_detail::LayoutTree::Room::FitLastTree
                                                : layout_detail::LayoutTree::Room::KeepAll);
}

std::size_t LayoutEngine::node_room() const {
    return impl_->tree.nodes.capacity();
}

std::size_t LayoutEngine::node_count() const {
    return impl_->tree.nodes.size();
}

}  // namespace gui
