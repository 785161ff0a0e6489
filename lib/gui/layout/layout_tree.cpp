#include "gui/layout/layout_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gui::layout_detail {
namespace {

using Opt = std::optional<Pixels>;
constexpr Pixels kInfinity = std::numeric_limits<Pixels>::infinity();

// The minimum wins over the maximum, as in CSS.
Pixels clamp_size(Pixels v, Opt min, Opt max) {
    if (max)
        v = std::min(v, *max);
    if (min)
        v = std::max(v, *min);
    return v;
}

bool is_row(FlexDirection d) {
    return d == FlexDirection::Row || d == FlexDirection::RowReverse;
}
bool is_reverse(FlexDirection d) {
    return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse;
}

// One overflow value other than visible turns the other one from visible into auto, so either
// makes the box a scroll container in both axes.
bool is_scroll_container(const LayoutStyle& s) {
    return s.overflow.x != Overflow::Visible || s.overflow.y != Overflow::Visible;
}

Opt resolve_length(const Length& l, Opt basis, Pixels rem) {
    if (l.is_auto)
        return std::nullopt;
    if (l.definite.unit == DefiniteLength::Unit::Fraction && !basis)
        return std::nullopt;
    return l.definite.resolve(basis.value_or(0), rem);
}

Pixels resolve_or_zero(const DefiniteLength& l, Opt basis, Pixels rem) {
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
Distribution distribute(JustifyContent j, Pixels free, std::size_t count, bool reversed) {
    auto n = static_cast<Pixels>(count);
    Pixels overflow_start = reversed ? free : 0;
    switch (j) {
        case JustifyContent::FlexEnd:
            return {free, 0};
        case JustifyContent::Center:
            return {free / 2, 0};
        case JustifyContent::SpaceBetween:
            if (free > 0 && count > 1)
                return {0, free / (n - 1)};
            return {0, 0};
        case JustifyContent::SpaceAround:
            if (free > 0 && count > 0)
                return {free / n / 2, free / n};
            return {free < 0 ? overflow_start : free / 2, 0};
        case JustifyContent::SpaceEvenly:
            if (free > 0 && count > 0)
                return {free / (n + 1), free / (n + 1)};
            return {free < 0 ? overflow_start : free / 2, 0};
        default:
            return {0, 0};
    }
}

JustifyContent as_justify(AlignContent a) {
    switch (a) {
        case AlignContent::FlexEnd:
            return JustifyContent::FlexEnd;
        case AlignContent::Center:
            return JustifyContent::Center;
        case AlignContent::SpaceBetween:
            return JustifyContent::SpaceBetween;
        case AlignContent::SpaceAround:
            return JustifyContent::SpaceAround;
        case AlignContent::SpaceEvenly:
            return JustifyContent::SpaceEvenly;
        default:
            return JustifyContent::FlexStart;
    }
}

// One in-flow child during a flex layout, in flex-relative terms (main/cross, start/end).
struct Item {
    std::uint32_t id{};
    ResolvedBox box;
    AlignItems align{};
    Opt size_main, size_cross, min_main, max_main, min_cross, max_cross;
    bool cross_auto{};  // a percentage that cannot resolve is not auto: such items don't stretch
    bool cross_from_ratio{};  // a column item whose width follows its flexed height
    Opt stretched_cross;      // a row item's definite height from stretching
    bool stretched_width{};   // a column item stretched across its container's single line
    bool definite_basis{};    // a flex base size from a length, not from the content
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
    Opt baseline;                    // from the border-box cross start
    Pixels main_pos{}, cross_pos{};  // margin-box excluded: border-box start, flex-relative

    Pixels margins_main() const { return margin_main_start + margin_main_end; }
    Pixels margins_cross() const { return margin_cross_start + margin_cross_end; }
    Pixels outer_hypo() const { return hypo_main + margins_main(); }
    Pixels outer_target() const { return target + margins_main(); }
    bool cross_auto_margin() const { return auto_cross_start || auto_cross_end; }
};

// How an absolutely positioned box sits between two insets. Normal stretches like Stretch but,
// being no alignment the author asked for, never gets the overflow correction the others get.
enum class AbsAlign { Normal, Stretch, Start, End, Center };
bool stretches(AbsAlign a) {
    return a == AbsAlign::Normal || a == AbsAlign::Stretch;
}
// Which way a scroll container's content overflows reachably in one axis: toward the end, or
// toward the start when its flex direction or wrapping runs that axis backwards.
enum class ScrollReach { None, End, Start };

struct Line {
    std::size_t begin{}, end{};
    Pixels cross{};
    Pixels offset{};
    Pixels max_baseline{};
    Pixels max_descent{};  // from the baseline to the far (physical bottom or right) margin edge
    bool has_baseline{};
};

// Flexible length resolution with freezing, for one line.
void resolve_flexible_lengths(std::vector<Item>& items, const Line& line, Pixels inner_main,
                              Pixels gap) {
    Pixels gaps = gap * static_cast<Pixels>(line.end - line.begin - 1);
    Pixels hypo_sum = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i)
        hypo_sum += items[i].outer_hypo();
    bool growing = hypo_sum < inner_main;

    for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        it.target = it.hypo_main;
        Pixels factor = growing ? it.grow : it.shrink;
        it.frozen = factor == 0 || (growing && it.base > it.hypo_main) ||
                    (!growing && it.base < it.hypo_main);
    }
    auto free_space = [&] {
        Pixels used = gaps;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Item& it = items[i];
            used += (it.frozen ? it.target : it.base) + it.margins_main();
        }
        return inner_main - used;
    };
    Pixels initial_free = free_space();

    for (int round = 0; round < 64; ++round) {
        bool any_unfrozen = false;
        Pixels factor_sum = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (items[i].frozen)
                continue;
            any_unfrozen = true;
            factor_sum += growing ? items[i].grow : items[i].shrink;
        }
        if (!any_unfrozen)
            break;
        Pixels remaining = free_space();
        if (factor_sum < 1) {
            Pixels scaled = initial_free * factor_sum;
            if (std::abs(scaled) < std::abs(remaining))
                remaining = scaled;
        }
        if (growing) {
            for (std::size_t i = line.begin; i < line.end; ++i) {
                Item& it = items[i];
                if (it.frozen)
                    continue;
                it.target = factor_sum > 0 ? it.base + remaining * it.grow / factor_sum : it.base;
            }
        } else {
            Pixels scaled_sum = 0;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                const Item& it = items[i];
                if (!it.frozen)
                    scaled_sum += it.shrink * (it.base - it.pb_main);
            }
            for (std::size_t i = line.begin; i < line.end; ++i) {
                Item& it = items[i];
                if (it.frozen)
                    continue;
                Pixels scaled = it.shrink * (it.base - it.pb_main);
                it.target = scaled_sum > 0 ? it.base + remaining * scaled / scaled_sum : it.base;
            }
        }
        Pixels total_violation = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen)
                continue;
            Pixels clamped = std::max(clamp_size(it.target, it.min_main, it.max_main), it.pb_main);
            it.violation = clamped - it.target;
            it.target = clamped;
            total_violation += it.violation;
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen)
                continue;
            if (total_violation == 0 || (total_violation > 0 && it.violation > 0) ||
                (total_violation < 0 && it.violation < 0)) {
                it.frozen = true;
            }
        }
    }
}

}  // namespace

void LayoutTree::set_rem_size(Pixels rem) {
    if (rem != rem_) {
        rem_ = rem;
        clear_caches();
    }
}

void LayoutTree::clear_caches() {
    for (Node& n : nodes) {
        n.content_width = {};
        n.resolved_basis.reset();
        n.cache_size = 0;
        n.cache_next = 0;
    }
}

ResolvedBox LayoutTree::resolve(const LayoutStyle& s, Size<Opt> basis) const {
    ResolvedBox b;
    // Percentages of padding and margins refer to the containing block's width on every side.
    auto edge = [&](const DefiniteLength& l) { return resolve_or_zero(l, basis.width, rem_); };
    b.padding = {edge(s.padding.top), edge(s.padding.right), edge(s.padding.bottom),
                 edge(s.padding.left)};
    b.border = {edge(s.border_widths.top), edge(s.border_widths.right),
                edge(s.border_widths.bottom), edge(s.border_widths.left)};
    auto margin = [&](const Length& l, bool& is_auto) {
        is_auto = l.is_auto;
        return l.is_auto ? 0 : resolve_or_zero(l.definite, basis.width, rem_);
    };
    b.margin.top = margin(s.margin.top, b.margin_auto.top);
    b.margin.right = margin(s.margin.right, b.margin_auto.right);
    b.margin.bottom = margin(s.margin.bottom, b.margin_auto.bottom);
    b.margin.left = margin(s.margin.left, b.margin_auto.left);
    b.inset = {resolve_length(s.inset.top, basis.height, rem_),
               resolve_length(s.inset.right, basis.width, rem_),
               resolve_length(s.inset.bottom, basis.height, rem_),
               resolve_length(s.inset.left, basis.width, rem_)};
    b.width = resolve_length(s.size.width, basis.width, rem_);
    b.height = resolve_length(s.size.height, basis.height, rem_);
    b.min_width = resolve_length(s.min_size.width, basis.width, rem_);
    b.min_height = resolve_length(s.min_size.height, basis.height, rem_);
    b.max_width = resolve_length(s.max_size.width, basis.width, rem_);
    b.max_height = resolve_length(s.max_size.height, basis.height, rem_);
    // An aspect ratio turns a definite height into the width (border boxes, as every size here);
    // the height a width gives is a floor the content may exceed, so layout() applies that one.
    if (s.aspect_ratio && b.height && !b.width && s.size.width.is_auto) {
        b.width = *b.height * *s.aspect_ratio;
        b.width_from_ratio = true;
    }
    return b;
}

ResolvedBox LayoutTree::resolve_node(std::uint32_t id, Size<Opt> basis) {
    Node& node = nodes[id];
    if (node.resolved_basis == basis)
        return node.resolved;
    const LayoutStyle& s = node.style;
    ResolvedBox b = resolve(s, basis);
    // A width derived through an aspect ratio still makes room for the content's minimum.
    if (b.width_from_ratio && s.min_size.width.is_auto && !is_scroll_container(s)) {
        b.width = std::max(*b.width, content_width(id, Sizing::MinContent) + b.pb_horizontal());
    }
    nodes[id].resolved_basis = basis;
    nodes[id].resolved = b;
    return b;
}

Pixels LayoutTree::content_width(std::uint32_t id, Sizing sizing, std::optional<Pixels> height) {
    const Node& node = nodes[id];
    // Only a stretched row whose items take their width from its height (through a ratio, or
    // as wrapping columns) depends on the height it was given.
    auto height_sized = [&](std::uint32_t c) {
        const LayoutStyle& cs = nodes[c].style;
        return cs.aspect_ratio || (!is_row(cs.flex_direction) && cs.flex_wrap != FlexWrap::NoWrap);
    };
    if (height && (node.measure || !is_row(node.style.flex_direction) ||
                   node.style.flex_wrap != FlexWrap::NoWrap || !node.style.size.height.is_auto ||
                   std::none_of(node.children.begin(), node.children.end(), height_sized))) {
        height.reset();
    }
    auto& cached = nodes[id].content_width[static_cast<int>(sizing)];
    if (cached && !height)
        return *cached;
    ResolvedBox box = resolve(node.style, {});  // not resolve_node: that may ask for this width
    Pixels result = 0;
    if (node.measure) {
        auto space = sizing == Sizing::MinContent ? AvailableSpace::min_content()
                                                  : AvailableSpace::max_content();
        Size<Opt> known{};
        if (box.height)
            known.height = std::max(0.f, *box.height - box.pb_vertical());
        result += node.measure(known, {space, AvailableSpace::max_content()}).width;
    } else {
        bool row = is_row(node.style.flex_direction);
        bool wrap = node.style.flex_wrap != FlexWrap::NoWrap;
        Pixels gap = resolve_or_zero(node.style.gap.width, std::nullopt, rem_);
        Pixels sum = 0, largest = 0, widest_min = 0;
        int count = 0;
        // A single line of definite height stretches its items to it, which gives those with a
        // ratio their width.
        Opt stretch_height;
        if (row && !wrap && (box.height || height)) {
            Pixels h = height ? *height : clamp_size(*box.height, box.min_height, box.max_height);
            stretch_height = std::max(0.f, h - box.pb_vertical());
        }
        const std::vector<std::uint32_t>& children = node.children;
        for (std::uint32_t child : children) {
            const LayoutStyle& cs = nodes[child].style;
            if (cs.display == BoxDisplay::None || cs.position == Position::Absolute)
                continue;
            Opt stretched;
            if (stretch_height && cs.size.height.is_auto && cs.size.width.is_auto &&
                !cs.margin.top.is_auto && !cs.margin.bottom.is_auto &&
                cs.align_self.value_or(node.style.align_items) == AlignItems::Stretch) {
                stretched = stretch_height;
            }
            Pixels c = width_contribution(child, sizing, row, stretched);
            sum += c;
            largest = std::max(largest, c);
            ++count;
            // Lines can break anywhere, so the container is at least as wide as its widest
            // item's minimum, even where an item that cannot grow asks for less in one line.
            if (row && wrap) {
                bool plain = sizing == Sizing::MinContent && cs.flex_grow != 0 && cs.flex_shrink != 0;
                Pixels min_c =
                    plain ? c : width_contribution(child, Sizing::MinContent, false, stretched);
                widest_min = std::max(widest_min, min_c);
            }
        }
        Opt break_at = box.height ? box.height : box.max_height;
        if (row && wrap) {
            result += sizing == Sizing::MinContent
                          ? widest_min
                          : std::max(sum + gap * std::max(0, count - 1), widest_min);
        } else if (row) {
            result += sum + gap * std::max(0, count - 1);
        } else if (wrap && break_at && sizing == Sizing::MaxContent) {
            result += column_wrap_width(id, std::max(0.f, *break_at - box.pb_vertical()), sizing);
        } else {
            result += largest;
        }
    }
    if (!height)
        nodes[id].content_width[static_cast<int>(sizing)] = result;
    return result;
}

// A wrapping column of known height is (at its widest) as wide as its lines side by side, so its
// max-content width needs the items' heights: each is laid out at its own intrinsic width to find
// where the lines break.
Pixels LayoutTree::column_wrap_width(std::uint32_t id, Pixels inner_height, Sizing sizing) {
    const LayoutStyle& style = nodes[id].style;
    const std::vector<std::uint32_t>& children = nodes[id].children;
    Pixels row_gap = resolve_or_zero(style.gap.height, std::nullopt, rem_);
    Pixels column_gap = resolve_or_zero(style.gap.width, std::nullopt, rem_);
    Pixels total = 0, line_cross = 0, used = 0;
    bool line_empty = true;
    int lines = 0;
    for (std::uint32_t child : children) {
        const LayoutStyle& cs = nodes[child].style;
        if (cs.display == BoxDisplay::None || cs.position == Position::Absolute)
            continue;
        ResolvedBox b = resolve(cs, {});
        Pixels outer_w = width_contribution(child, sizing, false);
        Pixels h;
        if (!cs.flex_basis.is_auto &&
            cs.flex_basis.definite.unit != DefiniteLength::Unit::Fraction) {
            h = cs.flex_basis.definite.resolve(0, rem_);
        } else if (b.height) {
            h = *b.height;
        } else {
            LayoutInput in;
            in.width = std::max(0.f, outer_w - b.margin.horizontal());
            in.content_height = true;
            h = layout(child, in).height;
            if (cs.aspect_ratio) {
                // The ratio's height, which content taller than it only exceeds when the box
                // neither scrolls nor has a minimum height of its own.
                Pixels ratio_h = in.width / *cs.aspect_ratio;
                bool floor = !is_scroll_container(cs) && cs.min_size.height.is_auto;
                h = floor ? std::max(h, ratio_h) : ratio_h;
            }
        }
        Pixels outer_h = std::max(clamp_size(h, b.min_height, b.max_height), b.pb_vertical()) +
                         b.margin.vertical();
        if (!line_empty && used + row_gap + outer_h > inner_height + 0.001f) {
            total += line_cross;
            ++lines;
            line_cross = 0;
            used = 0;
            line_empty = true;
        }
        used += (line_empty ? 0 : row_gap) + outer_h;
        line_cross = std::max(line_cross, outer_w);
        line_empty = false;
    }
    if (!line_empty) {
        total += line_cross;
        ++lines;
    }
    return total + column_gap * static_cast<Pixels>(std::max(0, lines - 1));
}

Pixels LayoutTree::width_contribution(std::uint32_t id, Sizing sizing, bool in_row,
                                      std::optional<Pixels> stretched_height) {
    const LayoutStyle& style = nodes[id].style;
    ResolvedBox box = resolve_node(id, {});
    Pixels content = content_width(id, sizing) + box.pb_horizontal();
    if (stretched_height && !nodes[id].measure) {
        Pixels h = std::max(
            clamp_size(*stretched_height - box.margin.vertical(), box.min_height, box.max_height),
            box.pb_vertical());
        if (style.aspect_ratio) {
            // The stretched height gives the width, which still fits the content's minimum.
            content = h * *style.aspect_ratio;
            if (style.min_size.width.is_auto && !is_scroll_container(style))
                content =
                    std::max(content, content_width(id, Sizing::MinContent) + box.pb_horizontal());
        } else if (is_row(style.flex_direction)) {
            content = content_width(id, sizing, h) + box.pb_horizontal();
        } else if (style.flex_wrap != FlexWrap::NoWrap && sizing == Sizing::MaxContent) {
            // A wrapping column is as wide as the lines the stretched height makes.
            content = column_wrap_width(id, h - box.pb_vertical(), sizing) + box.pb_horizontal();
        }
    }
    Pixels w = box.width ? *box.width : content;
    if (in_row && (style.flex_grow == 0 || style.flex_shrink == 0)) {
        // An item that cannot grow asks for no more than its hypothetical main size, one that
        // cannot shrink for no less (so an item flexing from a zero basis asks for nothing).
        Pixels pb = box.pb_horizontal();
        Opt basis = resolve_length(style.flex_basis, std::nullopt, rem_);
        Pixels base = basis ? std::max(*basis, pb) : w;
        Opt min = box.min_width;
        if (!min && style.min_size.width.is_auto && !is_scroll_container(style)) {
            Pixels suggestion = content_width(id, Sizing::MinContent) + pb;
            if (box.width)
                suggestion = std::min(suggestion, *box.width);
            if (box.max_width)
                suggestion = std::min(suggestion, *box.max_width);
            min = suggestion;
        }
        Pixels hypothetical = std::max(clamp_size(base, min, box.max_width), pb);
        if (style.flex_grow == 0)
            w = std::min(w, hypothetical);
        if (style.flex_shrink == 0)
            w = std::max(w, hypothetical);
    }
    w = std::max(clamp_size(w, box.min_width, box.max_width), box.pb_horizontal());
    return w + box.margin.horizontal();
}

Pixels LayoutTree::fit_content_width(std::uint32_t id, const ResolvedBox& box, Pixels available,
                                     std::optional<Pixels> height) {
    Pixels pb = box.pb_horizontal();
    Pixels avail = available - box.margin.horizontal() - pb;
    Pixels min_c = content_width(id, Sizing::MinContent, height);
    Pixels max_c = content_width(id, Sizing::MaxContent, height);
    return pb + std::min(max_c, std::max(min_c, avail));
}

LayoutOutput LayoutTree::layout(std::uint32_t id, const LayoutInput& input) {
    Node& node = nodes[id];
    if (!input.perform) {
        for (std::uint8_t i = 0; i < node.cache_size; ++i) {
            if (node.cache[i].input.same_sizing(input))
                return node.cache[i].output;
        }
    }
    ResolvedBox box = resolve_node(id, input.basis);
    const LayoutStyle& style = node.style;
    if (style.aspect_ratio && !box.height) {
        // The height the ratio gives the used width is a floor the content may exceed, unless the
        // box scrolls or has a minimum height of its own. Measuring the content ignores the
        // floor, but a wrapping column still breaks its lines there.
        Pixels ratio_height = input.width / *style.aspect_ratio;
        bool floor = !is_scroll_container(style) && style.min_size.height.is_auto;
        if (floor)
            box.ratio_floor = std::min(ratio_height, box.max_height.value_or(ratio_height));
        if (!input.height && !input.content_height) {
            if (floor)
                box.min_height = box.ratio_floor;
            else
                box.height = ratio_height;
        }
    }
    LayoutOutput out =
        node.measure ? layout_measured(node, box, input) : layout_flex(id, box, input);
    // Content scrolled out of view can't carry the box's baseline past its border box.
    if (out.baseline && is_scroll_container(style))
        out.baseline = std::clamp(*out.baseline, 0.f, out.height);
    Node& again = nodes[id];
    again.cache[again.cache_next] = {input, out};
    again.cache_next = static_cast<std::uint8_t>((again.cache_next + 1) % again.cache.size());
    again.cache_size =
        static_cast<std::uint8_t>(std::min<std::size_t>(again.cache_size + 1, again.cache.size()));
    return out;
}

LayoutOutput LayoutTree::layout_measured(Node& node, const ResolvedBox& box,
                                         const LayoutInput& input) {
    Pixels pb_h = box.pb_horizontal(), pb_v = box.pb_vertical();
    Pixels content_w = std::max(0.f, input.width - pb_h);
    Pixels height;
    if (input.height) {
        height = *input.height;
    } else if (!input.content_height && box.height) {
        height = std::max(clamp_size(*box.height, box.min_height, box.max_height), pb_v);
    } else {
        AvailableSpace avail_h =
            input.available_height
                ? AvailableSpace::definite(std::max(0.f, *input.available_height - pb_v))
                : AvailableSpace::max_content();
        Size<Pixels> content =
            node.measure({content_w, std::nullopt}, {AvailableSpace::definite(content_w), avail_h});
        height = content.height + pb_v;
        if (!input.content_height)
            height = clamp_size(height, box.min_height, box.max_height);
        height = std::max(height, pb_v);
    }
    LayoutOutput out{height, std::nullopt};
    if (node.baseline) {
        out.baseline = box.padding.top + box.border.top +
                       node.baseline({content_w, std::max(0.f, height - pb_v)});
    }
    return out;
}

void LayoutTree::hide_subtree(std::uint32_t id) {
    nodes[id].bounds = {};
    const std::vector<std::uint32_t>& children = nodes[id].children;
    for (std::uint32_t child : children)
        hide_subtree(child);
}

LayoutOutput LayoutTree::layout_flex(std::uint32_t id, const ResolvedBox& box,
                                     const LayoutInput& input) {
    const LayoutStyle& style = nodes[id].style;
    const std::vector<std::uint32_t>& children = nodes[id].children;
    const bool row = is_row(style.flex_direction);
    const bool reverse = is_reverse(style.flex_direction);
    const bool wrap = style.flex_wrap != FlexWrap::NoWrap;
    const bool wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;

    const Pixels pb_h = box.pb_horizontal(), pb_v = box.pb_vertical();
    const Pixels width = input.width;
    const Pixels inner_w = std::max(0.f, width - pb_h);

    Opt height;
    bool height_definite = true;
    if (input.height) {
        height = input.height;
        height_definite = input.height_definite;
    } else if (!input.content_height && box.height) {
        height = std::max(clamp_size(*box.height, box.min_height, box.max_height), pb_v);
    }
    Opt inner_h = height ? Opt(std::max(0.f, *height - pb_v)) : std::nullopt;
    const Size<Opt> child_basis{inner_w, height_definite ? inner_h : std::nullopt};

    const Pixels gap_columns = resolve_or_zero(style.gap.width, inner_w, rem_);
    const Pixels gap_rows = resolve_or_zero(style.gap.height, child_basis.height, rem_);
    const Pixels main_gap = row ? gap_columns : gap_rows;
    const Pixels cross_gap = row ? gap_rows : gap_columns;

    Opt inner_main = row ? Opt(inner_w) : inner_h;
    Opt inner_cross = row ? inner_h : Opt(inner_w);
    Opt avail_children_h = inner_h;
    if (!avail_children_h && input.available_height)
        avail_children_h = std::max(0.f, *input.available_height - pb_v);

    // A single-line row stretches its items to a definite height: its own, or the one its
    // ratio gives it (which only taller content can then exceed).
    Opt stretch_height = child_basis.height;
    if (!stretch_height && row && box.ratio_floor && !input.content_height)
        stretch_height = std::max(0.f, *box.ratio_floor - pb_v);

    // --- collect items and their flex base sizes ------------------------------------------
    std::vector<Item> items;
    std::vector<std::uint32_t> absolutes;
    items.reserve(children.size());
    for (std::uint32_t child : children) {
        const LayoutStyle& cs = nodes[child].style;
        if (cs.display == BoxDisplay::None) {
            if (input.perform)
                hide_subtree(child);
            continue;
        }
        if (cs.position == Position::Absolute) {
            absolutes.push_back(child);
            continue;
        }
        Item it;
        it.id = child;
        it.box = resolve_node(child, child_basis);
        const ResolvedBox& b = it.box;
        it.align = flex_relative(cs.align_self.value_or(style.align_items), wrap_reverse);
        // Stretching beats a cross size an aspect ratio would derive.
        it.cross_auto = row ? cs.size.height.is_auto : cs.size.width.is_auto;
        it.grow = cs.flex_grow;
        it.shrink = cs.flex_shrink;
        if (row) {
            it.size_main = b.width, it.size_cross = b.height;
            it.min_main = b.min_width, it.max_main = b.max_width;
            it.min_cross = b.min_height, it.max_cross = b.max_height;
            it.pb_main = b.pb_horizontal(), it.pb_cross = b.pb_vertical();
            it.margin_main_start = reverse ? b.margin.right : b.margin.left;
            it.margin_main_end = reverse ? b.margin.left : b.margin.right;
            it.auto_main_start = reverse ? b.margin_auto.right : b.margin_auto.left;
            it.auto_main_end = reverse ? b.margin_auto.left : b.margin_auto.right;
            it.margin_cross_start = wrap_reverse ? b.margin.bottom : b.margin.top;
            it.margin_cross_end = wrap_reverse ? b.margin.top : b.margin.bottom;
            it.auto_cross_start = wrap_reverse ? b.margin_auto.bottom : b.margin_auto.top;
            it.auto_cross_end = wrap_reverse ? b.margin_auto.top : b.margin_auto.bottom;
        } else {
            it.size_main = b.height, it.size_cross = b.width;
            it.min_main = b.min_height, it.max_main = b.max_height;
            it.min_cross = b.min_width, it.max_cross = b.max_width;
            it.pb_main = b.pb_vertical(), it.pb_cross = b.pb_horizontal();
            it.margin_main_start = reverse ? b.margin.bottom : b.margin.top;
            it.margin_main_end = reverse ? b.margin.top : b.margin.bottom;
            it.auto_main_start = reverse ? b.margin_auto.bottom : b.margin_auto.top;
            it.auto_main_end = reverse ? b.margin_auto.top : b.margin_auto.bottom;
            it.margin_cross_start = wrap_reverse ? b.margin.right : b.margin.left;
            it.margin_cross_end = wrap_reverse ? b.margin.left : b.margin.right;
            it.auto_cross_start = wrap_reverse ? b.margin_auto.right : b.margin_auto.left;
            it.auto_cross_end = wrap_reverse ? b.margin_auto.left : b.margin_auto.right;
        }

        // Column items need their width before anything about their height is known.
        bool cross_definite = false;  // whether that width can give a height through a ratio
        if (!row) {
            Pixels w;
            if (it.align == AlignItems::Stretch && it.cross_auto && !it.cross_auto_margin() &&
                !wrap) {
                w = inner_w - it.margins_cross();
                cross_definite = true;
                it.stretched_width = true;
            } else if (it.size_cross) {
                w = *it.size_cross;
                cross_definite = !b.width_from_ratio;
            } else {
                w = fit_content_width(child, it.box, inner_w);
            }
            it.hypo_cross = std::max(clamp_size(w, it.min_cross, it.max_cross), it.pb_cross);
            it.cross_from_ratio = cs.aspect_ratio && cs.size.width.is_auto && !cross_definite;
        }
        // A row item's height is definite when given, or when it stretches across the single
        // line of a container of definite height.
        Opt row_cross;
        if (row && it.size_cross) {
            row_cross = it.size_cross;
        } else if (row && it.align == AlignItems::Stretch && it.cross_auto &&
                   !it.cross_auto_margin() && !wrap && stretch_height) {
            row_cross = std::max(
                clamp_size(*stretch_height - it.margins_cross(), it.min_cross, it.max_cross),
                it.pb_cross);
            it.stretched_cross = row_cross;
        }
        auto content_height = [&]() -> Pixels {
            LayoutInput in;
            in.width = it.hypo_cross;
            in.basis = child_basis;
            in.available_height = avail_children_h;
            in.content_height = true;
            return layout(child, in).height;
        };
        // A ratio turns the width into the content's main size, unless that width came from the
        // height through the ratio (and no stretching replaced it): then the box is as tall as
        // its content.
        const bool height_from_width = cs.aspect_ratio && (cross_definite || !b.width_from_ratio);
        auto content_main = [&]() -> Pixels {
            if (row && cs.aspect_ratio && row_cross)
                return *row_cross * *cs.aspect_ratio;
            if (row && it.stretched_cross && !nodes[child].measure && !is_row(cs.flex_direction) &&
                cs.flex_wrap != FlexWrap::NoWrap) {
                // A wrapping column stretched to a definite height is as wide as the lines that
                // height makes.
                Pixels inner = std::max(0.f, *it.stretched_cross - it.pb_cross);
                return column_wrap_width(child, inner, Sizing::MaxContent) + it.pb_main;
            }
            if (row)
                return content_width(child, Sizing::MaxContent, row_cross) + it.pb_main;
            if (height_from_width)
                return it.hypo_cross / *cs.aspect_ratio;
            return content_height();
        };

        Opt basis;
        if (!cs.flex_basis.is_auto)  // a percentage of an indefinite height sizes by content
            basis = resolve_length(cs.flex_basis, row ? inner_main : child_basis.height, rem_);
        else if (row && b.width_from_ratio)
            basis = *b.height * *cs.aspect_ratio;  // the content's minimum only bounds it below
        else
            basis = it.size_main;
        it.definite_basis = basis.has_value();
        Opt content;  // computed once when needed
        if (basis) {
            it.base = std::max(*basis, it.pb_main);
        } else {
            content = content_main();
            it.base = std::max(*content, it.pb_main);
        }

        // The automatic minimum size keeps items from shrinking below their content, except
        // scroll containers, which scroll instead.
        bool scroll_container = is_scroll_container(cs);
        bool min_auto = row ? cs.min_size.width.is_auto : cs.min_size.height.is_auto;
        if (!it.min_main && min_auto && !scroll_container) {
            Pixels suggestion =
                row ? content_width(child, Sizing::MinContent, row_cross) + it.pb_main
                    : (content ? *content : content_main());
            if (!row && height_from_width) {
                // The ratio's height is only a floor: content taller than it wins.
                suggestion = std::max(suggestion, content_height());
            } else if (!row && cs.aspect_ratio) {
                // The width came from the height, which the content does not set: the content
                // suggests the height its own fit-content width gives.
                suggestion = std::max(suggestion,
                                      fit_content_width(child, it.box, inner_w) / *cs.aspect_ratio);
            }
            if (row && cs.aspect_ratio && row_cross) {
                // With a ratio and a definite height, the content suggests at least the width the
                // ratio implies.
                suggestion = std::max(suggestion, *row_cross * *cs.aspect_ratio);
            }
            if (it.size_main)
                suggestion = std::min(suggestion, *it.size_main);
            if (it.max_main)
                suggestion = std::min(suggestion, *it.max_main);
            it.min_main = suggestion;
        }
        it.hypo_main = std::max(clamp_size(it.base, it.min_main, it.max_main), it.pb_main);
        items.push_back(it);
    }

    // Baselines run horizontally, so across a column the one to share is synthesised from each
    // item's left border edge: baseline-aligned items line up their left edges, which under
    // wrap-reverse (cross start on the right) lie a whole border box from the cross start.
    // In a row, baselines are measured from the top margin edge, even under wrap-reverse.
    auto cross_baseline = [&](const Item& it) -> Pixels {
        if (row)
            return it.baseline.value_or(it.hypo_cross) + it.box.margin.top;
        return wrap_reverse ? it.margin_cross_start + it.hypo_cross : it.margin_cross_start;
    };

    // --- lines ------------------------------------------------------------------------------
    Pixels break_at = kInfinity;
    if (inner_main && (row || !input.height || input.height_breaks_lines)) {
        break_at = *inner_main;
    } else if (!row) {
        // A wrapping column breaks at its maximum height, or at the height a ratio gives it
        // (only the lines' content may then make it taller). Measuring its content keeps the
        // breaks its own height makes.
        if (input.content_height && box.height)
            break_at =
                std::max(clamp_size(*box.height, box.min_height, box.max_height), pb_v) - pb_v;
        else if (box.max_height)
            break_at = std::max(0.f, *box.max_height - pb_v);
        if (box.ratio_floor)
            break_at = std::min(break_at, std::max(0.f, *box.ratio_floor - pb_v));
    }
    std::vector<Line> lines;
    {
        Line line;
        Pixels used = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            Pixels outer = items[i].outer_hypo();
            if (wrap && i > line.begin && used + main_gap + outer > break_at + 0.001f) {
                line.end = i;
                lines.push_back(line);
                line = Line{};
                line.begin = i;
                used = 0;
            }
            used += (i > line.begin ? main_gap : 0) + outer;
        }
        line.end = items.size();
        if (!items.empty())
            lines.push_back(line);
    }

    // An indefinite main size (a column with auto height) comes from the content.
    if (!inner_main) {
        Pixels content = 0;
        for (const Line& l : lines) {
            Pixels sum = main_gap * static_cast<Pixels>(l.end - l.begin - 1);
            for (std::size_t i = l.begin; i < l.end; ++i)
                sum += items[i].outer_hypo();
            content = std::max(content, sum);
        }
        Pixels h = content + pb_v;
        if (!input.content_height)
            h = clamp_size(h, box.min_height, box.max_height);
        h = std::max(h, pb_v);
        height = h;
        inner_h = h - pb_v;
        inner_main = inner_h;
    }

    for (const Line& l : lines)
        resolve_flexible_lengths(items, l, *inner_main, main_gap);

    // --- cross sizes ------------------------------------------------------------------------
    const bool main_definite =
        row || (input.height.has_value() ? input.height_definite : box.height.has_value());
    // A definite flexed height can stretch a column item's own items, and those whose width
    // comes from their height (through a ratio) then widen it; a wrapping column item breaks
    // its lines there.
    auto flexed_fit_width = [&](const Item& it, Pixels available) -> Pixels {
        const Node& n = nodes[it.id];
        if (n.measure || is_row(n.style.flex_direction) || n.style.flex_wrap == FlexWrap::NoWrap)
            return fit_content_width(it.id, it.box, available, it.target);
        Pixels pb = it.box.pb_horizontal();
        Pixels room = available - it.box.margin.horizontal() - pb;
        Pixels lines_h = std::max(0.f, it.target - it.box.pb_vertical());
        Pixels max_c = column_wrap_width(it.id, lines_h, Sizing::MaxContent);
        return pb + std::min(max_c, std::max(content_width(it.id, Sizing::MinContent), room));
    };
    for (Item& it : items) {
        if (!row && main_definite && it.cross_auto && !it.cross_from_ratio && !it.size_cross &&
            !it.stretched_width) {
            Pixels w = flexed_fit_width(it, inner_w);
            it.hypo_cross = std::max(clamp_size(w, it.min_cross, it.max_cross), it.pb_cross);
        }
        if (it.cross_from_ratio) {
            // The flexed height is definite now, and the ratio turns it into the width; the
            // content's minimum width still fits unless the box clips.
            Pixels w = it.target * *nodes[it.id].style.aspect_ratio;
            const LayoutStyle& cs = nodes[it.id].style;
            if (cs.min_size.width.is_auto && !is_scroll_container(cs))
                w = std::max(w, content_width(it.id, Sizing::MinContent) + it.pb_cross);
            it.hypo_cross = std::max(clamp_size(w, it.min_cross, it.max_cross), it.pb_cross);
        }
        if (row) {
            LayoutInput in;
            in.width = it.target;
            if (it.size_cross)
                in.height =
                    std::max(clamp_size(*it.size_cross, it.min_cross, it.max_cross), it.pb_cross);
            else if (it.stretched_cross && !child_basis.height)
                in.height = it.stretched_cross;
            in.basis = child_basis;
            in.available_height = avail_children_h;
            LayoutOutput out = layout(it.id, in);
            it.hypo_cross = out.height;
            it.baseline = out.baseline;
        }
    }

    for (Line& l : lines) {
        Pixels largest = 0;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.align == AlignItems::Baseline && !it.cross_auto_margin()) {
                // Negative margins can put a baseline outside its margin box.
                Pixels b = cross_baseline(it);
                Pixels descent = it.hypo_cross + it.margins_cross() - b;
                l.max_baseline = l.has_baseline ? std::max(l.max_baseline, b) : b;
                l.max_descent = l.has_baseline ? std::max(l.max_descent, descent) : descent;
                l.has_baseline = true;
            } else {
                largest = std::max(largest, it.hypo_cross + it.margins_cross());
            }
        }
        l.cross = std::max(largest, l.max_baseline + l.max_descent);
    }
    if (!wrap && inner_cross && !lines.empty()) {
        lines[0].cross = *inner_cross;
    } else if (!wrap && !lines.empty() && !input.content_height) {
        // A single line follows the container's own cross-size limits.
        Opt min_c = row ? box.min_height : box.min_width;
        Opt max_c = row ? box.max_height : box.max_width;
        Pixels pb_c = row ? pb_v : pb_h;
        lines[0].cross = std::max(0.f, clamp_size(lines[0].cross + pb_c, min_c, max_c) - pb_c);
    }

    Pixels lines_total = cross_gap * static_cast<Pixels>(lines.empty() ? 0 : lines.size() - 1);
    for (const Line& l : lines)
        lines_total += l.cross;
    if (!inner_cross) {
        // Only a row without a decided height gets here.
        Pixels h = lines_total + pb_v;
        if (!input.content_height)
            h = clamp_size(h, box.min_height, box.max_height);
        h = std::max(h, pb_v);
        height = h;
        inner_h = h - pb_v;
        inner_cross = inner_h;
    }

    // --- align-content ------------------------------------------------------------------------
    {
        Pixels free = *inner_cross - lines_total;
        AlignContent ac = flex_relative(style.align_content, wrap_reverse);
        if (!wrap) {
            if (!lines.empty())
                lines[0].offset = 0;
        } else {
            if (ac == AlignContent::Stretch && free > 0 && !lines.empty()) {
                Pixels extra = free / static_cast<Pixels>(lines.size());
                for (Line& l : lines)
                    l.cross += extra;
                free = 0;
            }
            Distribution d = distribute(as_justify(ac), free, lines.size(), wrap_reverse);
            Pixels pos = d.leading;
            for (Line& l : lines) {
                l.offset = pos;
                pos += l.cross + cross_gap + d.between;
            }
        }
    }

    // --- final cross sizes and positions ----------------------------------------------------
    for (Line& l : lines) {
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.align == AlignItems::Stretch && it.cross_auto && !it.cross_auto_margin()) {
                it.cross =
                    std::max(clamp_size(l.cross - it.margins_cross(), it.min_cross, it.max_cross),
                             it.pb_cross);
            } else if (!row && it.cross_auto && !it.cross_from_ratio) {
                // An auto width fits the line it ended up in (in a single line: the container).
                Pixels w = main_definite ? flexed_fit_width(it, l.cross)
                                         : fit_content_width(it.id, it.box, l.cross);
                it.cross = std::max(clamp_size(w, it.min_cross, it.max_cross), it.pb_cross);
            } else {
                it.cross = it.hypo_cross;
            }
        }

        if (!row && wrap_reverse && l.has_baseline) {
            // Left edges line up at the widths the items ended up with in their line.
            bool first = true;
            for (std::size_t i = l.begin; i < l.end; ++i) {
                const Item& it = items[i];
                if (it.align != AlignItems::Baseline || it.cross_auto_margin())
                    continue;
                Pixels b = it.margin_cross_start + it.cross;
                l.max_baseline = first ? b : std::max(l.max_baseline, b);
                first = false;
            }
        }

        // Main axis: auto margins take positive free space before justify-content sees it.
        Pixels used = main_gap * static_cast<Pixels>(l.end - l.begin - 1);
        int auto_margins = 0;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            used += items[i].outer_target();
            auto_margins += items[i].auto_main_start + items[i].auto_main_end;
        }
        Pixels free = *inner_main - used;
        Pixels per_auto = 0;
        Distribution d{};
        if (free > 0 && auto_margins > 0) {
            per_auto = free / static_cast<Pixels>(auto_margins);
        } else {
            d = distribute(flex_relative(style.justify_content, reverse), free, l.end - l.begin,
                           reverse);
        }
        Pixels pos = d.leading;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.auto_main_start)
                it.margin_main_start = per_auto;
            if (it.auto_main_end)
                it.margin_main_end = per_auto;
            it.main_pos = pos + it.margin_main_start;
            pos = it.main_pos + it.target + it.margin_main_end + main_gap + d.between;
        }

        // Cross axis.
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            Pixels outer = it.cross + it.margins_cross();
            Pixels cfree = l.cross - outer;
            Pixels offset = 0;
            if (it.cross_auto_margin()) {
                Pixels share = std::max(0.f, cfree);
                if (it.auto_cross_start && it.auto_cross_end)
                    offset = share / 2;
                else if (it.auto_cross_start)
                    offset = share;
            } else {
                switch (it.align) {
                    case AlignItems::FlexEnd:
                        offset = cfree;
                        break;
                    case AlignItems::Center:
                        offset = cfree / 2;
                        break;
                    case AlignItems::Baseline:
                        // The margin box's offset from the line's physical start; under
                        // wrap-reverse a row's group sits at its cross start (the bottom).
                        offset = l.max_baseline - (!row && wrap_reverse
                                                       ? it.margin_cross_start + it.cross
                                                       : cross_baseline(it));
                        if (row && wrap_reverse)
                            offset = l.max_descent - (outer - cross_baseline(it));
                        break;
                    default:
                        break;
                }
            }
            it.cross_pos = l.offset + offset + it.margin_cross_start;
        }
    }

    // --- final child layouts and bounds -----------------------------------------------------
    const Pixels origin_x = box.border.left + box.padding.left;
    const Pixels origin_y = box.border.top + box.padding.top;
    Opt first_baseline;
    // Under wrap-reverse the container's first line for baseline purposes is the one nearest
    // its physical start (top or left): the last line.
    const std::size_t baseline_line = wrap_reverse && !lines.empty() ? lines.size() - 1 : 0;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& l = lines[li];
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            Pixels w = row ? it.target : it.cross;
            Pixels h = row ? it.cross : it.target;
            bool needs_layout = input.perform || !row || it.cross != it.hypo_cross;
            if (needs_layout && (li == baseline_line || input.perform)) {
                LayoutInput in;
                in.width = w;
                in.height = h;
                // Stretched and sized items have a definite cross size; flexed items a definite
                // main size when their container's is, or when a length (not the content)
                // gave their flex base size.
                bool stretched =
                    it.align == AlignItems::Stretch && it.cross_auto && !it.cross_auto_margin();
                // A row item that kept its content height is laid out as it was measured: fixing
                // that height could move a wrapping column's line breaks.
                if (row && !stretched && !it.size_cross && it.cross == it.hypo_cross)
                    in.height.reset();
                // Likewise, stretching one of several lines to the height it was measured at
                // keeps the measured lines of a wrapping column.
                in.height_breaks_lines = !(row && wrap && stretched && it.cross == it.hypo_cross);
                in.height_definite = row ? (stretched || it.size_cross.has_value())
                                         : (main_definite || it.definite_basis);
                in.basis = child_basis;
                in.available_height = avail_children_h;
                in.perform = input.perform;
                LayoutOutput out = layout(it.id, in);
                it.baseline = out.baseline;
            }
            Pixels main_phys = reverse ? *inner_main - it.main_pos - it.target : it.main_pos;
            Pixels cross_phys =
                wrap_reverse ? *inner_cross - it.cross_pos - it.cross : it.cross_pos;
            Pixels x = origin_x + (row ? main_phys : cross_phys);
            Pixels y = origin_y + (row ? cross_phys : main_phys);
            // Relative offsets move the box without affecting its siblings.
            const ResolvedBox& b = it.box;
            if (b.inset.left)
                x += *b.inset.left;
            else if (b.inset.right)
                x -= *b.inset.right;
            if (b.inset.top)
                y += *b.inset.top;
            else if (b.inset.bottom)
                y -= *b.inset.bottom;
            if (input.perform)
                nodes[it.id].bounds = {{x, y}, {w, h}};
            // The container's baseline comes from that line: the items sharing a baseline
            // there, else the item at the physical start (leftmost or topmost, so the last one
            // in a reversed direction).
            if (li == baseline_line) {
                bool candidate;
                if (row && l.has_baseline)
                    candidate = !first_baseline && it.align == AlignItems::Baseline &&
                                !it.cross_auto_margin();
                else
                    candidate = reverse ? i + 1 == l.end : i == l.begin;
                if (candidate) {
                    Pixels item_y = origin_y + (row ? cross_phys : main_phys);
                    first_baseline = item_y + it.baseline.value_or(h);
                }
            }
        }
    }

    if (input.perform && !absolutes.empty())
        place_absolutes(style, box, {width, *height}, absolutes);

    return {*height, first_baseline};
}

// Absolutely positioned children: out of the flow, placed against the padding box by their insets,
// or where they would sit as the container's only flex item when they have none.
void LayoutTree::place_absolutes(const LayoutStyle& style, const ResolvedBox& box,
                                 Size<Pixels> border_box,
                                 const std::vector<std::uint32_t>& absolutes) {
    const bool row = is_row(style.flex_direction);
    const bool reverse = is_reverse(style.flex_direction);
    const bool wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;
    const Pixels width = border_box.width;
    const Pixels inner_w = std::max(0.f, width - box.pb_horizontal());
    const Pixels height = border_box.height;
    const Pixels inner_h = std::max(0.f, height - box.pb_vertical());
    const Pixels pad_w = std::max(0.f, width - box.border.horizontal());
    const Pixels pad_h = std::max(0.f, height - box.border.vertical());
    const Size<Opt> abs_basis{pad_w, pad_h};
    const bool scrolls = is_scroll_container(style);
    auto reach = [&](bool backwards) {
        if (!scrolls)
            return ScrollReach::None;
        return backwards ? ScrollReach::Start : ScrollReach::End;
    };
    const ScrollReach reach_x = reach(row ? reverse : wrap_reverse);
    const ScrollReach reach_y = reach(row ? wrap_reverse : reverse);
    for (std::uint32_t child : absolutes) {
        const LayoutStyle& cs = nodes[child].style;
        ResolvedBox b = resolve_node(child, abs_basis);
        const Edges<Opt>& in = b.inset;
        // Between two insets a box aligns itself as a block would, not as a flex item:
        // horizontally it fills the space; vertically its own align-self decides (the
        // container's align-items does not reach it): auto and stretch fill, the rest fit the
        // content.
        AbsAlign align_y = AbsAlign::Normal;
        if (cs.align_self) {
            switch (*cs.align_self) {
                case AlignItems::FlexEnd:
                case AlignItems::End:
                    align_y = AbsAlign::End;
                    break;
                case AlignItems::Center:
                    align_y = AbsAlign::Center;
                    break;
                case AlignItems::Stretch:
                    align_y = AbsAlign::Stretch;
                    break;
                default:  // the start edges, and a baseline (which falls back to the start)
                    align_y = AbsAlign::Start;
                    break;
            }
        }
        const AbsAlign align_x = AbsAlign::Normal;
        Pixels w;
        if (b.width) {
            w = *b.width;
        } else if (in.left && in.right && stretches(align_x)) {
            // Insets that overlap leave no room, but negative margins still widen the box.
            w = std::max(0.f, pad_w - *in.left - *in.right) - b.margin.horizontal();
        } else {
            // Without horizontal insets the box may only use the room from its static
            // position (the content edge its container packs from) to the far padding edge.
            Pixels avail = pad_w - in.left.value_or(0) - in.right.value_or(0);
            if (!in.left && !in.right)
                avail -= (row ? reverse : wrap_reverse) ? box.padding.right : box.padding.left;
            Opt lines_height = b.height ? b.height : b.max_height;
            if (lines_height && !nodes[child].measure && !is_row(cs.flex_direction) &&
                cs.flex_wrap != FlexWrap::NoWrap) {
                // A percentage height only resolves against this containing block, so the lines
                // a wrapping column makes are only known here.
                Pixels inner = std::max(0.f, *lines_height - b.pb_vertical());
                Pixels max_c = column_wrap_width(child, inner, Sizing::MaxContent);
                Pixels min_c = content_width(child, Sizing::MinContent);
                Pixels room = avail - b.margin.horizontal() - b.pb_horizontal();
                w = b.pb_horizontal() + std::min(max_c, std::max(min_c, room));
            } else {
                w = fit_content_width(child, b, avail);
            }
        }
        w = std::max(clamp_size(w, b.min_width, b.max_width), b.pb_horizontal());
        Opt h;
        if (b.height)
            h = *b.height;
        else if (in.top && in.bottom && stretches(align_y))
            h = std::max(0.f, pad_h - *in.top - *in.bottom) - b.margin.vertical();
        if (h)
            h = std::max(clamp_size(*h, b.min_height, b.max_height), b.pb_vertical());
        LayoutInput li;
        li.width = w;
        li.height = h;
        li.basis = abs_basis;
        li.available_height = pad_h;
        li.perform = true;
        Pixels hh = layout(child, li).height;

        // Auto margins centre a box whose insets are both given. `reach` says which ends of the
        // containing block can be scrolled to: an aligned box is kept out of the other side.
        auto place = [](Opt start, Opt end, Pixels avail, Pixels size, Pixels m_start, Pixels m_end,
                        bool auto_start, bool auto_end, AbsAlign align, ScrollReach reach,
                        bool vertical, std::optional<Pixels> static_pos) -> Pixels {
            if (start && end) {
                // Insets that overlap leave an empty space at the start inset to align in.
                Pixels room = std::max(0.f, avail - *start - *end);
                Pixels free = room - size - m_start - m_end;
                // Two auto margins centre the box, even one too large for its insets, except
                // horizontally, where such a box starts at the left inset.
                if (auto_start && auto_end)
                    return *start + (vertical ? free / 2 : std::max(0.f, free / 2)) + m_start;
                if (auto_start)
                    return *start + free + m_start;
                if (auto_end)
                    return *start + m_start;
                Pixels pos = *start + m_start;
                if (align == AbsAlign::End)
                    pos += free;
                else if (align == AbsAlign::Center)
                    pos += free / 2;
                if (align != AbsAlign::Normal) {
                    // A box the author aligned stays where it can be seen: inside the containing
                    // block and the space between the insets taken together, or at its start
                    // when it is larger. A scrolling containing block extends without bound
                    // toward the side its content scrolls to.
                    Pixels lo = std::min(0.f, *start), hi = std::max(avail, *start + room);
                    if (reach == ScrollReach::End)
                        hi = kInfinity;
                    else if (reach == ScrollReach::Start)
                        lo = -kInfinity;
                    Pixels outer_start = pos - m_start, outer = size + m_start + m_end;
                    outer_start = std::max(std::min(outer_start, hi - outer), lo);
                    pos = outer_start + m_start;
                }
                return pos;
            }
            if (start)
                return *start + m_start;
            if (end)
                return avail - *end - m_end - size;
            return *static_pos;
        };
        // Without insets a box sits where it would as the container's only flex item.
        auto static_main = [&](Pixels size, Pixels m_left, Pixels m_right, Pixels content) {
            Pixels m_start = reverse ? m_right : m_left, m_end = reverse ? m_left : m_right;
            Pixels free = content - size - m_start - m_end;
            // As a lone item it centres under space-around and space-evenly, overflowing or not.
            JustifyContent j = flex_relative(style.justify_content, reverse);
            if (j == JustifyContent::SpaceAround || j == JustifyContent::SpaceEvenly)
                j = JustifyContent::Center;
            Distribution d = distribute(j, free, 1, reverse);
            Pixels pos = d.leading + m_start;
            return reverse ? content - pos - size : pos;
        };
        auto static_cross = [&](Pixels size, Pixels m_left, Pixels m_right, Pixels content) {
            AlignItems a = flex_relative(cs.align_self.value_or(style.align_items), wrap_reverse);
            // A baseline (synthesised at the start edge) is not mirrored by wrap-reverse.
            bool mirrored = wrap_reverse && a != AlignItems::Baseline;
            Pixels m_start = mirrored ? m_right : m_left, m_end = mirrored ? m_left : m_right;
            Pixels free = content - size - m_start - m_end;
            Pixels pos = m_start;
            if (a == AlignItems::FlexEnd)
                pos += free;
            else if (a == AlignItems::Center)
                pos += free / 2;
            return mirrored ? content - pos - size : pos;
        };
        Pixels pad_x = box.padding.left, pad_y = box.padding.top;
        Pixels content_w = inner_w, content_h = inner_h;
        Pixels sx = pad_x + (row ? static_main(w, b.margin.left, b.margin.right, content_w)
                                 : static_cross(w, b.margin.left, b.margin.right, content_w));
        Pixels sy = pad_y + (row ? static_cross(hh, b.margin.top, b.margin.bottom, content_h)
                                 : static_main(hh, b.margin.top, b.margin.bottom, content_h));
        Pixels x = place(in.left, in.right, pad_w, w, b.margin.left, b.margin.right,
                         b.margin_auto.left, b.margin_auto.right, align_x, reach_x, false, sx);
        Pixels y = place(in.top, in.bottom, pad_h, hh, b.margin.top, b.margin.bottom,
                         b.margin_auto.top, b.margin_auto.bottom, align_y, reach_y, true, sy);
        nodes[child].bounds = {{box.border.left + x, box.border.top + y}, {w, hh}};
    }
}

Size<Pixels> LayoutTree::layout_root(std::uint32_t id, Size<AvailableSpace> available,
                                     bool perform) {
    Size<Opt> basis{available.width.is_definite() ? Opt(available.width.value) : std::nullopt,
                    available.height.is_definite() ? Opt(available.height.value) : std::nullopt};
    ResolvedBox box = resolve_node(id, basis);
    Pixels w;
    if (box.width) {
        w = *box.width;
    } else if (available.width.is_definite()) {
        w = available.width.value - box.margin.horizontal();
    } else {
        w = box.pb_horizontal() +
            content_width(id, available.width.kind == AvailableSpace::Kind::MinContent
                                  ? Sizing::MinContent
                                  : Sizing::MaxContent);
    }
    w = std::max(clamp_size(w, box.min_width, box.max_width), box.pb_horizontal());
    LayoutInput in;
    in.width = w;
    if (box.height)
        in.height =
            std::max(clamp_size(*box.height, box.min_height, box.max_height), box.pb_vertical());
    in.basis = basis;
    in.available_height = basis.height;
    in.perform = perform;
    LayoutOutput out = layout(id, in);
    if (perform) {
        Pixels x = box.margin.left, y = box.margin.top;
        if (box.inset.left)
            x += *box.inset.left;
        else if (box.inset.right)
            x -= *box.inset.right;
        if (box.inset.top)
            y += *box.inset.top;
        else if (box.inset.bottom)
            y -= *box.inset.bottom;
        nodes[id].bounds = {{x, y}, {w, out.height}};
    }
    return {w, out.height};
}

}  // namespace gui::layout_detail
