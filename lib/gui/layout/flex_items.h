#pragma once

// The flex pass's working records (internal to the layout folder): the container's axes, one
// record per in-flow item and one per line, in flex-relative terms (main/cross, start/end).

#include <cstdint>
#include <vector>

#include "gui/layout/layout_tree.h"

namespace gui::layout_detail {

// A flex container's main and cross axes over physical sizes and edges: what lets each step of
// the algorithm be written once for rows and columns.
struct FlexAxes {
    bool row{};
    bool reverse{};  // the main axis runs right to left, or bottom to top
    bool wrap{};
    bool wrap_reverse{};  // the cross axis runs bottom to top, or right to left

    template <typename T>
    T main(const Size<T>& s) const {
        return row ? s.width : s.height;
    }
    template <typename T>
    T cross(const Size<T>& s) const {
        return row ? s.height : s.width;
    }
    template <typename T>
    T main_start(const Edges<T>& e) const {
        return row ? (reverse ? e.right : e.left) : (reverse ? e.bottom : e.top);
    }
    template <typename T>
    T main_end(const Edges<T>& e) const {
        return row ? (reverse ? e.left : e.right) : (reverse ? e.top : e.bottom);
    }
    template <typename T>
    T cross_start(const Edges<T>& e) const {
        return row ? (wrap_reverse ? e.bottom : e.top) : (wrap_reverse ? e.right : e.left);
    }
    template <typename T>
    T cross_end(const Edges<T>& e) const {
        return row ? (wrap_reverse ? e.top : e.bottom) : (wrap_reverse ? e.left : e.right);
    }
    template <typename T>
    Size<T> physical(T main, T cross) const {
        return row ? Size<T>{main, cross} : Size<T>{cross, main};
    }
};

// One in-flow child during a flex layout.
struct FlexItem {
    std::uint32_t id{};
    ResolvedBox box;
    AlignItems align{};
    std::optional<Pixels> size_main, size_cross, min_main, max_main, min_cross, max_cross;
    bool cross_auto{};  // a percentage that cannot resolve is not auto: such items don't stretch
    bool cross_from_ratio{};                // a column item whose width follows its flexed height
    bool height_from_width{};               // the item's ratio turns its width into its height
    std::optional<Pixels> definite_cross;   // a row item's height when given or stretched
    std::optional<Pixels> stretched_cross;  // a row item's definite height from stretching
    bool stretched_width{};  // a column item stretched across its container's single line
    bool definite_basis{};   // a flex base size from a length, not from the content
    Pixels margin_main_start{}, margin_main_end{}, margin_cross_start{}, margin_cross_end{};
    bool auto_main_start{}, auto_main_end{}, auto_cross_start{}, auto_cross_end{};
    Pixels pb_main{}, pb_cross{};
    Pixels grow{}, shrink{};

    Pixels base{};       // flex base size (border box)
    Pixels hypo_main{};  // hypothetical main size
    Pixels target{};     // resolved main size
    bool frozen{};
    Pixels violation{};
    Pixels hypo_cross{};
    Pixels cross{};
    std::optional<Pixels> baseline;  // from the border-box cross start
    Pixels main_pos{}, cross_pos{};  // margin-box excluded: border-box start, flex-relative

    Pixels margins_main() const { return margin_main_start + margin_main_end; }
    Pixels margins_cross() const { return margin_cross_start + margin_cross_end; }
    Pixels outer_hypo() const { return hypo_main + margins_main(); }
    Pixels outer_target() const { return target + margins_main(); }
    bool cross_auto_margin() const { return auto_cross_start || auto_cross_end; }
    bool stretches() const {
        return align == AlignItems::Stretch && cross_auto && !cross_auto_margin();
    }
};

// A run of items [begin, end) sharing one flex line.
struct FlexLine {
    std::size_t begin{}, end{};
    Pixels cross{};
    Pixels offset{};
    Pixels max_baseline{};
    Pixels max_descent{};  // from the baseline to the far (physical bottom or right) margin edge
    bool has_baseline{};

    std::size_t count() const { return end - begin; }
};

// Buffers one flex pass works in, kept per nesting depth so a frame allocates them only once.
struct FlexScratch {
    std::vector<FlexItem> items;
    std::vector<FlexLine> lines;
    std::vector<std::uint32_t> absolutes;
};

}  // namespace gui::layout_detail
