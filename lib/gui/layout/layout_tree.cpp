#include "gui/layout/layout_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/layout/flex_items.h"
#include "gui/layout/layout_math.h"

namespace gui::layout_detail {
namespace {

// How an absolutely positioned box sits between two insets. Normal stretches like Stretch but,
// being no alignment the author asked for, never gets the overflow correction the others get.
enum class AbsAlign { Normal, Stretch, Start, End, Center };
bool stretches(AbsAlign a) {
    return a == AbsAlign::Normal || a == AbsAlign::Stretch;
}
// Which way a scroll container's content overflows reachably in one axis: toward the end, or
// toward the start when its flex direction or wrapping runs that axis backwards.
enum class ScrollReach { None, End, Start };

}  // namespace

namespace {

bool is_fraction(const DefiniteLength& l) {
    return l.unit == DefiniteLength::Unit::Fraction;
}
bool is_fraction(const Length& l) {
    return !l.is_auto && is_fraction(l.definite);
}
template <typename L>
bool any_fraction(const Edges<L>& e) {
    return is_fraction(e.top) || is_fraction(e.right) || is_fraction(e.bottom) ||
           is_fraction(e.left);
}
template <typename L>
bool any_fraction(const Size<L>& s) {
    return is_fraction(s.width) || is_fraction(s.height);
}

// Whether resolving the style's box reads the percentage basis at all (flex-basis and gaps are
// resolved by the flex pass itself).
bool uses_fractions(const LayoutStyle& s) {
    return any_fraction(s.size) || any_fraction(s.min_size) || any_fraction(s.max_size) ||
           any_fraction(s.margin) || any_fraction(s.padding) || any_fraction(s.border_widths) ||
           any_fraction(s.inset);
}

}  // namespace

LayoutTree::LayoutTree() = default;
LayoutTree::~LayoutTree() = default;

Node::CacheEntry::Sizing Node::CacheEntry::sizing_of(const LayoutInput& in) {
    Sizing s;
    s.width = in.width;
    auto take = [&](const std::optional<Pixels>& v, Pixels& into, std::uint16_t flag) {
        if (v) {
            into = *v;
            s.flags |= flag;
        }
    };
    take(in.height, s.height, kHasHeight);
    take(in.basis.width, s.basis_width, kHasBasisWidth);
    take(in.basis.height, s.basis_height, kHasBasisHeight);
    take(in.available_height, s.available_height, kHasAvailableHeight);
    if (in.height_definite)
        s.flags |= kHeightDefinite;
    if (in.height_breaks_lines)
        s.flags |= kHeightBreaksLines;
    if (in.content_height)
        s.flags |= kContentHeight;
    return s;
}

Node::CacheEntry::CacheEntry(const LayoutInput& in, const LayoutOutput& out) {
    const Sizing s = sizing_of(in);
    width_ = s.width;
    height_in_ = s.height;
    basis_width_ = s.basis_width;
    basis_height_ = s.basis_height;
    available_height_ = s.available_height;
    flags_ = s.flags;
    if (in.want_baseline)
        flags_ |= kWantBaseline;
    if (in.perform)
        flags_ |= kPerform;
    height_ = out.height;
    if (out.baseline) {
        baseline_ = *out.baseline;
        flags_ |= kHasBaseline;
    }
}

bool Node::CacheEntry::answers(const LayoutInput& in) const {
    // The same as comparing the inputs' sizing: an absent value is zero on both sides and told
    // apart by its bit.
    const Sizing s = sizing_of(in);
    return (flags_ & kSizing) == s.flags && width_ == s.width && height_in_ == s.height &&
           basis_width_ == s.basis_width && basis_height_ == s.basis_height &&
           available_height_ == s.available_height &&
           (!in.want_baseline || (flags_ & (kWantBaseline | kPerform)));
}

Node& LayoutTree::add_leaf(const LayoutStyle& style, Leaf leaf) {
    Node& n = add_node(style);
    n.leaf = static_cast<std::uint32_t>(leaves.size());
    leaves.push_back(std::move(leaf));
    return n;
}

void LayoutTree::clear(Room room) {
    // The next frame asks for about as many nodes as this one: room for an eighth more is kept,
    // and a vector with a quarter more than that is let go for one that fits. A frame that needs
    // more grows the room again, once.
    const std::size_t fit = nodes.size() + nodes.size() / 8;
    if (room == Room::FitLastTree && nodes.capacity() > fit + fit / 4) {
        std::vector<Node> fitted;
        fitted.reserve(fit);
        nodes.swap(fitted);
    }
    nodes.clear();
    child_ids.clear();
    leaves.clear();
}

Node& LayoutTree::add_node(const LayoutStyle& style, std::span<const LayoutId> children) {
    Node& n = nodes.emplace_back(style);  // built in place: nodes are large
    n.first_child = static_cast<std::uint32_t>(child_ids.size());
    n.child_count = static_cast<std::uint32_t>(children.size());
    for (LayoutId c : children)
        child_ids.push_back(c.index);
    // A ratio that is not a positive number means none (rather than dividing by it later).
    if (n.style.aspect_ratio &&
        !(std::isfinite(*n.style.aspect_ratio) && *n.style.aspect_ratio > 0))
        n.style.aspect_ratio.reset();
    n.uses_fractions = uses_fractions(n.style);
    return n;
}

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
        n.measured_size = 0;
        n.measured_next = 0;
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

const ResolvedBox& LayoutTree::resolve_node(std::uint32_t id, Size<Opt> basis) {
    Node& node = nodes[id];
    if (!node.uses_fractions)
        basis = {};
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
    return nodes[id].resolved;
}

Pixels LayoutTree::content_width(std::uint32_t id, Sizing sizing, std::optional<Pixels> height) {
    const Node& node = nodes[id];
    // Only a stretched row whose items take their width from its height (through a ratio, or
    // as wrapping columns) depends on the height it was given.
    auto height_sized = [&](std::uint32_t c) {
        const LayoutStyle& cs = nodes[c].style;
        return cs.aspect_ratio || (!is_row(cs.flex_direction) && cs.flex_wrap != FlexWrap::NoWrap);
    };
    if (height && (node.measured() || !is_row(node.style.flex_direction) ||
                   node.style.flex_wrap != FlexWrap::NoWrap || !node.style.size.height.is_auto ||
                   std::ranges::none_of(children(id), height_sized))) {
        height.reset();
    }
    auto& cached = nodes[id].content_width[static_cast<int>(sizing)];
    if (cached && !height)
        return *cached;
    ResolvedBox box = resolve(node.style, {});  // not resolve_node: that may ask for this width
    Pixels result = 0;
    if (node.measured()) {
        auto space = sizing == Sizing::MinContent ? AvailableSpace::min_content()
                                                  : AvailableSpace::max_content();
        Size<Opt> known{};
        if (box.height)
            known.height = std::max(0.f, *box.height - box.pb_vertical());
        result += leaf(node).measure(known, {space, AvailableSpace::max_content()}).width;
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
        for (std::uint32_t child : children(id)) {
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
                bool plain =
                    sizing == Sizing::MinContent && cs.flex_grow != 0 && cs.flex_shrink != 0;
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
    Pixels row_gap = resolve_or_zero(style.gap.height, std::nullopt, rem_);
    Pixels column_gap = resolve_or_zero(style.gap.width, std::nullopt, rem_);
    Pixels total = 0, line_cross = 0, used = 0;
    bool line_empty = true;
    int lines = 0;
    for (std::uint32_t child : children(id)) {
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
            in.want_baseline = false;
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
    // Stays valid: only this node's descendants are asked about below.
    const ResolvedBox& box = resolve_node(id, {});
    Pixels content = content_width(id, sizing) + box.pb_horizontal();
    if (stretched_height && !nodes[id].measured()) {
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
            if (node.cache[i].answers(input))
                return node.cache[i].output();
        }
    }
    // The node's own resolved box, unless a ratio changes it for this layout; nothing below
    // resolves this node again, so it stays valid through the pass.
    const ResolvedBox* box = &resolve_node(id, input.basis);
    std::optional<ResolvedBox> ratio_box;
    const LayoutStyle& style = node.style;
    if (style.aspect_ratio && !box->height) {
        ResolvedBox& with_ratio = ratio_box.emplace(*box);
        box = &with_ratio;
        // The height the ratio gives the used width is a floor the content may exceed, unless the
        // box scrolls or has a minimum height of its own. Measuring the content ignores the
        // floor, but a wrapping column still breaks its lines there.
        Pixels ratio_height = input.width / *style.aspect_ratio;
        bool floor = !is_scroll_container(style) && style.min_size.height.is_auto;
        if (floor)
            with_ratio.ratio_floor =
                std::min(ratio_height, with_ratio.max_height.value_or(ratio_height));
        if (!input.height && !input.content_height) {
            if (floor)
                with_ratio.min_height = with_ratio.ratio_floor;
            else
                with_ratio.height = ratio_height;
        }
    }
    LayoutOutput out =
        node.measured() ? layout_measured(node, *box, input) : layout_flex(id, *box, input);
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

Pixels LayoutTree::measured_height(Node& node, Pixels content_width,
                                   AvailableSpace available_height) {
    // A leaf whose height follows its width alone gets one question per width.
    if (!node.height_uses_available)
        available_height = AvailableSpace::max_content();
    for (std::uint8_t i = 0; i < node.measured_size; ++i) {
        const Node::MeasuredEntry& m = node.measured_heights[i];
        if (m.width == content_width && m.available_height == available_height)
            return m.height;
    }
    Pixels height = leaf(node)
                        .measure({content_width, std::nullopt},
                                 {AvailableSpace::definite(content_width), available_height})
                        .height;
    node.measured_heights[node.measured_next] = {content_width, available_height, height};
    node.measured_next =
        static_cast<std::uint8_t>((node.measured_next + 1) % node.measured_heights.size());
    node.measured_size = static_cast<std::uint8_t>(
        std::min<std::size_t>(node.measured_size + 1, node.measured_heights.size()));
    return height;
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
        height = measured_height(node, content_w, avail_h) + pb_v;
        if (!input.content_height)
            height = clamp_size(height, box.min_height, box.max_height);
        height = std::max(height, pb_v);
    }
    LayoutOutput out{height, std::nullopt};
    if (const BaselineFn& baseline = leaf(node).baseline) {
        out.baseline =
            box.padding.top + box.border.top + baseline({content_w, std::max(0.f, height - pb_v)});
    }
    return out;
}

void LayoutTree::hide_subtree(std::uint32_t id) {
    nodes[id].bounds = {};
    for (std::uint32_t child : children(id))
        hide_subtree(child);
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
            if (lines_height && !nodes[child].measured() && !is_row(cs.flex_direction) &&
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
    in.want_baseline = perform;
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
