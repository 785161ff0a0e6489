#pragma once

// The box style the layout engine understands: a flexbox subset with CSS semantics. Sizes are
// border-box sizes (padding and border count inside width and height); every node is a flex
// container and the containing block of its absolutely positioned children.

#include <cstdint>
#include <optional>

#include "gui/core/geometry.h"
#include "gui/core/length.h"

namespace gui {

// A byte each: every node of a frame's layout tree holds a style.
enum class BoxDisplay : std::uint8_t { Flex, None };
enum class Position : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };

// Start and End follow the writing direction; FlexStart and FlexEnd follow the flex direction
// (they differ only for reversed directions and wrap-reverse).
enum class AlignItems : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Stretch, Baseline };
enum class AlignContent : std::uint8_t {
    Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Stretch,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly
};
enum class JustifyContent : std::uint8_t {
    Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly
};

struct LayoutStyle {
    BoxDisplay display{BoxDisplay::Flex};
    Position position{Position::Relative};
    FlexDirection flex_direction{FlexDirection::Row};
    FlexWrap flex_wrap{FlexWrap::NoWrap};
    float flex_grow{0};
    float flex_shrink{1};
    Length flex_basis{};  // auto: use the main size, else the content

    Size<Length> size{};      // auto: from content or the flex algorithm
    Size<Length> min_size{};  // auto: the automatic minimum size of flex items
    Size<Length> max_size{};  // auto: none

    Edges<Length> margin{Length{false, {}}, Length{false, {}}, Length{false, {}},
                         Length{false, {}}};
    Edges<DefiniteLength> padding{};
    Edges<DefiniteLength> border_widths{};
    Edges<Length> inset{};  // auto where not given

    Size<DefiniteLength> gap{};  // width: between columns, height: between rows

    AlignItems align_items{AlignItems::Stretch};
    std::optional<AlignItems> align_self{};  // nullopt: follow the parent's align_items
    AlignContent align_content{AlignContent::Stretch};
    JustifyContent justify_content{JustifyContent::FlexStart};

    Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};
    std::optional<float> aspect_ratio{};  // width / height
};

}  // namespace gui
