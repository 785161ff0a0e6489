#pragma once

// Small rules the flex pass and the absolute placement share (internal to the layout folder).

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

#include "gui/core/length.h"
#include "gui/layout/style.h"

namespace gui::layout_detail {

inline constexpr Pixels kInfinity = std::numeric_limits<Pixels>::infinity();

using Opt = std::optional<Pixels>;

// The minimum wins over the maximum, as in CSS.
inline Pixels clamp_size(Pixels v, Opt min, Opt max) {
    if (max)
        v = std::min(v, *max);
    if (min)
        v = std::max(v, *min);
    return v;
}

inline bool is_row(FlexDirection d) {
    return d == FlexDirection::Row || d == FlexDirection::RowReverse;
}
inline bool is_reverse(FlexDirection d) {
    return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse;
}
inline bool is_wrapping_column(const LayoutStyle& s) {
    return !is_row(s.flex_direction) && s.flex_wrap != FlexWrap::NoWrap;
}

// One overflow value other than visible turns the other one from visible into auto, so either
// makes the box a scroll container in both axes.
inline bool is_scroll_container(const LayoutStyle& s) {
    return s.overflow.x != Overflow::Visible || s.overflow.y != Overflow::Visible;
}

// Inlined on purpose: called for every length of every resolved style, and an out-of-line call
// returning an optional float through memory stalls on the reload.
[[gnu::always_inline]] inline Opt resolve_length(const Length& l, Opt basis, Pixels rem) {
    if (l.is_auto)
        return std::nullopt;
    if (l.definite.unit == DefiniteLength::Unit::Fraction && !basis)
        return std::nullopt;
    return l.definite.resolve(basis.value_or(0), rem);
}

[[gnu::always_inline]] inline Pixels resolve_or_zero(const DefiniteLength& l, Opt basis,
                                                     Pixels rem) {
    if (l.unit == DefiniteLength::Unit::Fraction && !basis)
        return 0;
    return l.resolve(basis.value_or(0), rem);
}

// Alignment keywords that follow the writing direction, turned into flex-relative ones. The three
// alignment enums share these names.
template <typename Align>
Align flex_relative(Align a, bool reversed) {
    if (a == Align::Start)
        return reversed ? Align::FlexEnd : Align::FlexStart;
    if (a == Align::End)
        return reversed ? Align::FlexStart : Align::FlexEnd;
    return a;
}

struct Distribution {
    Pixels leading{};
    Pixels between{};
};

// Leading space and space between `count` boxes for a distribution keyword and free space, from
// the flex-relative start. Space-between packs at the flex start; space-around and space-evenly
// centre, but when they overflow they fall back to the writing direction's start (so nothing is
// pushed out of reach above or left of the container), which for a reversed axis is the flex end.
Distribution distribute(JustifyContent j, Pixels free, std::size_t count, bool reversed);

JustifyContent as_justify(AlignContent a);

}  // namespace gui::layout_detail
