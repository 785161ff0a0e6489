#pragma once

// The node store and the flexbox algorithm behind LayoutEngine (internal to the layout folder).
//
// Widths are always decided before a node is laid out (by the flex algorithm, stretching,
// fit-content or the caller), so a layout pass takes a known border-box width and an optional
// height; intrinsic sizes are only ever asked for in the inline (horizontal) axis.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gui/layout/layout_engine.h"

namespace gui::layout_detail {

enum class Sizing { MinContent = 0, MaxContent = 1 };

struct LayoutInput {
    Pixels width{};                  // border box
    std::optional<Pixels> height{};  // border box, when already decided
    bool height_definite{true};  // whether `height` counts as definite for children's percentages
    bool height_breaks_lines{true};     // whether a wrapping column breaks its lines at `height`
    Size<std::optional<Pixels>> basis;  // the containing block's content size, for percentages
    std::optional<Pixels> available_height{};
    bool content_height{false};  // answer the content height: ignore own height, min and max
    bool perform{false};         // place the children (otherwise only size)
    // Whether the caller reads the first baseline. Without it a sizing pass skips laying out its
    // first line's items again at their final size, which only the baseline needs. Not part of
    // the sizing: an answer that has the baseline serves both kinds of caller.
    bool want_baseline{true};

    bool same_sizing(const LayoutInput& o) const {
        return width == o.width && height == o.height && height_definite == o.height_definite &&
               height_breaks_lines == o.height_breaks_lines && basis == o.basis &&
               available_height == o.available_height && content_height == o.content_height;
    }
};

struct LayoutOutput {
    Pixels height{};
    std::optional<Pixels> baseline{};  // first baseline from the border-box top
};

// A style resolved to pixels against a containing block. Sizes are border-box; nullopt is auto
// (or none for maxima).
struct ResolvedBox {
    std::optional<Pixels> width, height, min_width, min_height, max_width, max_height;
    Edges<Pixels> margin, padding, border;
    Edges<bool> margin_auto;
    Edges<std::optional<Pixels>> inset;
    bool width_from_ratio{};              // the width came from the height through the aspect ratio
    std::optional<Pixels> ratio_floor{};  // the height a ratio gives the used width, at least

    Pixels pb_horizontal() const { return padding.horizontal() + border.horizontal(); }
    Pixels pb_vertical() const { return padding.vertical() + border.vertical(); }
    Size<Pixels> pb() const { return {pb_horizontal(), pb_vertical()}; }
    Size<std::optional<Pixels>> size() const { return {width, height}; }
    Size<std::optional<Pixels>> min_size() const { return {min_width, min_height}; }
    Size<std::optional<Pixels>> max_size() const { return {max_width, max_height}; }
};

// A measured leaf's callbacks, kept beside the nodes: most nodes are boxes laid out from their
// children and have none.
struct Leaf {
    MeasureFn measure;
    BaselineFn baseline;
};

// One node of a frame's tree. A window's tree is a few hundred of these, held from frame to
// frame, so what each node keeps is kept small: its children and callbacks live in the tree, and
// its caches hold plain values.
struct Node {
    explicit Node(const LayoutStyle& s) : style(s) {}

    static constexpr std::uint32_t kNoLeaf = ~std::uint32_t{0};

    LayoutStyle style;
    // The node's children: `child_count` ids from `first_child` on in the tree's `child_ids`.
    std::uint32_t first_child{};
    std::uint32_t child_count{};
    // Where a measured leaf's callbacks are in the tree's `leaves`.
    std::uint32_t leaf{kNoLeaf};
    bool measured() const { return leaf != kNoLeaf; }
    Bounds<Pixels> bounds{};

    // Per-frame caches; nodes never change once requested, so these stay valid until the rem
    // size changes.
    std::array<std::optional<Pixels>, 2> content_width{};
    // A layout's input and output, with the input's optional values flattened beside a bit
    // each: a node keeps four of them.
    class CacheEntry {
    public:
        CacheEntry() = default;
        CacheEntry(const LayoutInput& in, const LayoutOutput& out);

        bool answers(const LayoutInput& in) const;
        LayoutOutput output() const {
            return {height_,
                    (flags_ & kHasBaseline) ? std::optional<Pixels>(baseline_) : std::nullopt};
        }

    private:
        enum : std::uint16_t {
            kHasHeight = 1 << 0,
            kHasBasisWidth = 1 << 1,
            kHasBasisHeight = 1 << 2,
            kHasAvailableHeight = 1 << 3,
            kHeightDefinite = 1 << 4,
            kHeightBreaksLines = 1 << 5,
            kContentHeight = 1 << 6,
            // What same_sizing compares; the rest is how the answer may serve.
            kSizing = (1 << 7) - 1,
            kWantBaseline = 1 << 7,
            kPerform = 1 << 8,
            kHasBaseline = 1 << 9,
        };
        // The values of an input's sizing, absent ones as zero, and its flags.
        struct Sizing {
            Pixels width{}, height{}, basis_width{}, basis_height{}, available_height{};
            std::uint16_t flags{};
        };
        static Sizing sizing_of(const LayoutInput& in);

        Pixels width_{}, height_in_{}, basis_width_{}, basis_height_{}, available_height_{};
        Pixels height_{}, baseline_{};
        std::uint16_t flags_{};
    };
    std::array<CacheEntry, 4> cache{};
    // The style resolved against the last percentage basis asked for; a style without
    // percentages resolves the same against any basis, so its basis is kept as none.
    std::optional<Size<std::optional<Pixels>>> resolved_basis{};
    ResolvedBox resolved{};
    bool uses_fractions{};
    // A measured leaf's content heights by content width (and available height, for a leaf that
    // uses it): the one answer a measure callback gives that content_width does not keep, asked
    // for again whenever the leaf's container lays it out under another percentage basis,
    // definiteness or available height.
    struct MeasuredEntry {
        Pixels width{};
        AvailableSpace available_height{};
        Pixels height{};
    };
    std::array<MeasuredEntry, 2> measured_heights{};
    bool height_uses_available{};
    std::uint8_t cache_size{};
    std::uint8_t cache_next{};
    std::uint8_t measured_size{};
    std::uint8_t measured_next{};
};

struct FlexScratch;

class LayoutTree {
public:
    LayoutTree();
    ~LayoutTree();
    LayoutTree(const LayoutTree&) = delete;
    LayoutTree& operator=(const LayoutTree&) = delete;

    // Never resized during a pass, so references into them stay valid while laying out.
    std::vector<Node> nodes;
    std::vector<std::uint32_t> child_ids;  // every node's children, a node's side by side
    std::vector<Leaf> leaves;

    // Adds a node, which keeps its style, children and callbacks for the frame.
    Node& add_node(const LayoutStyle& style, std::span<const LayoutId> children = {});
    Node& add_leaf(const LayoutStyle& style, Leaf leaf);
    // Drops every node (see LayoutEngine::clear for the room kept).
    enum class Room { KeepAll, FitLastTree };
    void clear(Room room);

    std::span<const std::uint32_t> children(std::uint32_t id) const {
        const Node& n = nodes[id];
        return {child_ids.data() + n.first_child, n.child_count};
    }
    const Leaf& leaf(const Node& n) const { return leaves[n.leaf]; }

    void set_rem_size(Pixels rem);
    void clear_caches();

    ResolvedBox resolve(const LayoutStyle& style, Size<std::optional<Pixels>> basis) const;
    // resolve() plus what needs the node's content (a ratio-derived width's content minimum).
    // The node keeps it until it is resolved against another basis.
    const ResolvedBox& resolve_node(std::uint32_t id, Size<std::optional<Pixels>> basis);

    // Content-box width from the content alone (own width, min, max, padding and border ignored).
    // `height` is a definite border-box height the box was stretched to, for a row whose items
    // would stretch to it in turn.
    Pixels content_width(std::uint32_t id, Sizing sizing,
                         std::optional<Pixels> height = std::nullopt);
    // Shrink-to-fit border-box width in `available` (the margin box's space).
    Pixels fit_content_width(std::uint32_t id, const ResolvedBox& box, Pixels available,
                             std::optional<Pixels> height = std::nullopt);
    // Outer (margin-box) width a child asks of its container in an intrinsic pass; a child
    // stretched to a definite height passes that height (its margin box's).
    Pixels width_contribution(std::uint32_t id, Sizing sizing, bool in_row,
                              std::optional<Pixels> stretched_height = std::nullopt);

    LayoutOutput layout(std::uint32_t id, const LayoutInput& input);

    // The root's border-box size for the given space; with `perform`, bounds are written.
    Size<Pixels> layout_root(std::uint32_t id, Size<AvailableSpace> available, bool perform);

private:
    friend class FlexPass;  // the flex algorithm's steps (flex_layout.cpp)

    Pixels measured_height(Node& node, Pixels content_width, AvailableSpace available_height);
    LayoutOutput layout_measured(Node& node, const ResolvedBox& box, const LayoutInput& input);
    LayoutOutput layout_flex(std::uint32_t id, const ResolvedBox& box, const LayoutInput& input);
    void place_absolutes(const LayoutStyle& style, const ResolvedBox& box, Size<Pixels> border_box,
                         const std::vector<std::uint32_t>& absolutes);
    void hide_subtree(std::uint32_t id);
    Pixels column_wrap_width(std::uint32_t id, Pixels inner_height, Sizing sizing);

    Pixels rem_ = 16;
    std::vector<std::unique_ptr<FlexScratch>> flex_scratch_;  // one per nesting depth
    std::size_t flex_depth_{};
};

}  // namespace gui::layout_detail
