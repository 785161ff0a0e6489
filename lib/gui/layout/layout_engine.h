#pragma once

// LayoutEngine turns a tree of flexbox styles (and measured leaves) into boxes. A window owns one;
// each frame its elements request nodes bottom-up, the window computes the layout for its size
// and rem size, elements read their bounds back, and the next frame starts with clear().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "gui/core/geometry.h"
#include "gui/layout/style.h"

namespace gui {

struct LayoutId {
    std::uint32_t index{};
    friend bool operator==(const LayoutId&, const LayoutId&) = default;
};

// The space offered to a node in one axis: a definite amount of pixels, or an intrinsic query.
struct AvailableSpace {
    enum class Kind { Definite, MinContent, MaxContent } kind{Kind::MaxContent};
    Pixels value{};

    static AvailableSpace definite(Pixels v) { return {Kind::Definite, v}; }
    static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
    static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
    bool is_definite() const { return kind == Kind::Definite; }
    friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// A measured leaf's content size. `known` holds the dimensions the engine has already fixed
// (content box, without padding and border); the result is the content size.
using MeasureFn =
    std::function<Size<Pixels>(Size<std::optional<Pixels>> known, Size<AvailableSpace> available)>;
// A measured leaf's first baseline, from the top of its content box, for the content size given.
using BaselineFn = std::function<Pixels(Size<Pixels> content)>;

// What a measured leaf's height depends on. Most leaves (text, cards of laid-out content) take
// the height their width gives whatever height is offered: they are measured once per width, and
// offered a max-content height. A leaf that fits itself into the height offered (a box that
// scales its content to fit) says so and is measured again for each height.
enum class MeasuredHeight { FollowsWidth, UsesAvailableHeight };

class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;  // nodes hold callbacks bound to one frame
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // Nodes live until clear(); children must have been requested before their parent.
    LayoutId request_layout(const LayoutStyle& style, std::span<const LayoutId> children);
    LayoutId request_measured_layout(const LayoutStyle& style, MeasureFn measure,
                                     BaselineFn baseline = {},
                                     MeasuredHeight height = MeasuredHeight::FollowsWidth);

    // Lays out the tree under `root` as its own root: percentages of the root resolve against the
    // available space; an auto width fills the available width and an auto height fits the content.
    // Any node may serve as a root, e.g. a detached subtree a custom element places itself.
    void compute_layout(LayoutId root, Size<AvailableSpace> available, Pixels rem_size);

    // The border box of `node` relative to its parent's border box (a root: to its own origin,
    // offset by its margins), from the last compute_layout that reached it.
    Bounds<Pixels> layout_bounds(LayoutId node) const;

    // The border-box size `root` would take in the given space, without touching any bounds the
    // frame has computed.
    Size<Pixels> measure(LayoutId root, Size<AvailableSpace> available, Pixels rem_size);

    // Drops every node; ids from before are invalid afterwards. A tree made again every frame
    // (a window's) keeps room for about as many nodes as it had, where a growing vector may have
    // reserved up to twice that; other trees keep all the room they grew.
    enum class Room { KeepAll, FitLastTree };
    void clear(Room room = Room::KeepAll);
    // How many nodes fit before the tree must grow.
    std::size_t node_room() const;

    std::size_t node_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
