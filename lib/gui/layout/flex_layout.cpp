// The flex layout of one container, as the algorithm's steps: collect the items with their flex
// base and hypothetical main sizes, break them into lines, resolve the flexible lengths, find the
// cross sizes of items and lines, align along both axes, then lay out and place each item.

#include <cmath>
#include <limits>
#include <span>

#include "gui/layout/flex_items.h"
#include "gui/layout/layout_math.h"
#include "gui/layout/layout_tree.h"

namespace gui::layout_detail {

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

namespace {

Pixels clamp_main(const FlexItem& it, Pixels v) {
    return std::max(clamp_size(v, it.min_main, it.max_main), it.pb_main);
}
Pixels clamp_cross(const FlexItem& it, Pixels v) {
    return std::max(clamp_size(v, it.min_cross, it.max_cross), it.pb_cross);
}

// Flexible length resolution with freezing, for the items of one line.
void resolve_flexible_lengths(std::span<FlexItem> items, Pixels inner_main, Pixels gap) {
    const Pixels gaps = gap * static_cast<Pixels>(items.size() - 1);
    Pixels hypo_sum = gaps;
    for (const FlexItem& it : items)
        hypo_sum += it.outer_hypo();
    const bool growing = hypo_sum < inner_main;

    for (FlexItem& it : items) {
        it.target = it.hypo_main;
        Pixels factor = growing ? it.grow : it.shrink;
        it.frozen = factor == 0 || (growing && it.base > it.hypo_main) ||
                    (!growing && it.base < it.hypo_main);
    }
    auto free_space = [&] {
        Pixels used = gaps;
        for (const FlexItem& it : items)
            used += (it.frozen ? it.target : it.base) + it.margins_main();
        return inner_main - used;
    };
    const Pixels initial_free = free_space();

    for (int round = 0; round < 64; ++round) {
        bool any_unfrozen = false;
        Pixels factor_sum = 0;
        for (const FlexItem& it : items) {
            if (it.frozen)
                continue;
            any_unfrozen = true;
            factor_sum += growing ? it.grow : it.shrink;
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
            for (FlexItem& it : items) {
                if (!it.frozen)
                    it.target =
                        factor_sum > 0 ? it.base + remaining * it.grow / factor_sum : it.base;
            }
        } else {
            Pixels scaled_sum = 0;
            for (const FlexItem& it : items) {
                if (!it.frozen)
                    scaled_sum += it.shrink * (it.base - it.pb_main);
            }
            for (FlexItem& it : items) {
                if (it.frozen)
                    continue;
                Pixels scaled = it.shrink * (it.base - it.pb_main);
                it.target = scaled_sum > 0 ? it.base + remaining * scaled / scaled_sum : it.base;
            }
        }
        Pixels total_violation = 0;
        for (FlexItem& it : items) {
            if (it.frozen)
                continue;
            Pixels clamped = clamp_main(it, it.target);
            it.violation = clamped - it.target;
            it.target = clamped;
            total_violation += it.violation;
        }
        for (FlexItem& it : items) {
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

// One flex layout of one container. The constructor settles what the container's own sizes and
// gaps are; run() calls the steps in order, each reading what the ones before it decided.
class FlexPass {
public:
    FlexPass(LayoutTree& tree, std::uint32_t id, const ResolvedBox& box, const LayoutInput& input,
             FlexScratch& scratch);
    LayoutOutput run();

private:
    // Items and their main sizes.
    void collect_items();
    void flex_item(FlexItem& it, std::uint32_t child);
    Pixels column_item_width(FlexItem& it, bool& width_definite);
    Opt stretched_row_height(const FlexItem& it) const;
    Opt flex_basis(const FlexItem& it) const;
    Pixels content_main_size(const FlexItem& it);
    Pixels content_height(const FlexItem& it);
    Pixels automatic_min_main(const FlexItem& it, Opt content);

    // Lines and the container's main size.
    Pixels line_break_at() const;
    void collect_lines(Pixels break_at);
    Pixels main_content_size() const;
    Pixels auto_height(Pixels content) const;
    void settle_height(Pixels height);

    // Cross sizes.
    LayoutInput row_item_sizing(const FlexItem& it) const;
    Pixels column_item_flexed_width(const FlexItem& it);
    Pixels flexed_fit_width(const FlexItem& it, Pixels available);
    Pixels cross_baseline(const FlexItem& it) const;
    Pixels line_cross_size(FlexLine& line) const;
    Pixels single_line_cross_size(Pixels content) const;
    Pixels lines_cross_total() const;
    Pixels final_cross_size(const FlexItem& it, const FlexLine& line);
    Pixels column_baseline_edge(const FlexLine& line) const;

    // Alignment.
    void align_lines(Pixels free);
    void align_main(const FlexLine& line);
    Pixels cross_offset(const FlexItem& it, const FlexLine& line) const;

    // Final layouts and positions.
    Opt place_items();
    LayoutInput final_input(const FlexItem& it, Size<Pixels> size) const;
    Point<Pixels> flow_position(const FlexItem& it) const;
    bool carries_baseline(const FlexLine& line, std::size_t i, Opt found) const;

    std::span<FlexItem> line_items(const FlexLine& line) {
        return {items_.data() + line.begin, line.count()};
    }
    const LayoutStyle& style_of(std::uint32_t id) const { return tree_.nodes[id].style; }
    Pixels rem() const { return tree_.rem_; }

    LayoutTree& tree_;
    const LayoutStyle& style_;
    const std::span<const std::uint32_t> children_;
    const ResolvedBox& box_;
    const LayoutInput& input_;
    std::vector<FlexItem>& items_;
    std::vector<FlexLine>& lines_;
    std::vector<std::uint32_t>& absolutes_;

    FlexAxes axes_;
    Pixels pb_v_{};
    Pixels inner_w_{};
    Opt height_, inner_h_;
    bool height_definite_{true};
    Size<Opt> child_basis_;
    Pixels main_gap_{}, cross_gap_{};
    Opt inner_main_, inner_cross_;
    Opt avail_children_h_;
    Opt stretch_height_;
    bool main_definite_{};
};

FlexPass::FlexPass(LayoutTree& tree, std::uint32_t id, const ResolvedBox& box,
                   const LayoutInput& input, FlexScratch& scratch)
    : tree_(tree),
      style_(tree.nodes[id].style),
      children_(tree.children(id)),
      box_(box),
      input_(input),
      items_(scratch.items),
      lines_(scratch.lines),
      absolutes_(scratch.absolutes) {
    items_.clear();
    lines_.clear();
    absolutes_.clear();
    axes_ = {is_row(style_.flex_direction), is_reverse(style_.flex_direction),
             style_.flex_wrap != FlexWrap::NoWrap, style_.flex_wrap == FlexWrap::WrapReverse};
    pb_v_ = box.pb_vertical();
    inner_w_ = std::max(0.f, input.width - box.pb_horizontal());

    if (input.height) {
        height_ = input.height;
        height_definite_ = input.height_definite;
    } else if (!input.content_height && box.height) {
        height_ = std::max(clamp_size(*box.height, box.min_height, box.max_height), pb_v_);
    }
    if (height_)
        inner_h_ = std::max(0.f, *height_ - pb_v_);
    child_basis_ = {inner_w_, height_definite_ ? inner_h_ : std::nullopt};

    const Pixels gap_columns = resolve_or_zero(style_.gap.width, inner_w_, rem());
    const Pixels gap_rows = resolve_or_zero(style_.gap.height, child_basis_.height, rem());
    main_gap_ = axes_.main(Size<Pixels>{gap_columns, gap_rows});
    cross_gap_ = axes_.cross(Size<Pixels>{gap_columns, gap_rows});

    inner_main_ = axes_.main(Size<Opt>{inner_w_, inner_h_});
    inner_cross_ = axes_.cross(Size<Opt>{inner_w_, inner_h_});
    avail_children_h_ = inner_h_;
    if (!avail_children_h_ && input.available_height)
        avail_children_h_ = std::max(0.f, *input.available_height - pb_v_);

    // A single-line row stretches its items to a definite height: its own, or the one its
    // ratio gives it (which only taller content can then exceed).
    stretch_height_ = child_basis_.height;
    if (!stretch_height_ && axes_.row && box.ratio_floor && !input.content_height)
        stretch_height_ = std::max(0.f, *box.ratio_floor - pb_v_);
    main_definite_ =
        axes_.row || (input.height.has_value() ? input.height_definite : box.height.has_value());
}

LayoutOutput FlexPass::run() {
    collect_items();
    collect_lines(line_break_at());
    // An indefinite main size (a column with auto height) comes from the content.
    if (!inner_main_)
        settle_height(auto_height(main_content_size()));
    for (const FlexLine& line : lines_)
        resolve_flexible_lengths(line_items(line), *inner_main_, main_gap_);

    for (FlexItem& it : items_) {
        if (axes_.row) {
            LayoutOutput out = tree_.layout(it.id, row_item_sizing(it));
            it.hypo_cross = out.height;
            it.baseline = out.baseline;
        } else {
            it.hypo_cross = column_item_flexed_width(it);
        }
    }
    for (FlexLine& line : lines_)
        line.cross = line_cross_size(line);
    if (!axes_.wrap && !lines_.empty())
        lines_[0].cross = single_line_cross_size(lines_[0].cross);
    const Pixels lines_total = lines_cross_total();
    // Only a row without a decided height lacks its cross size here.
    if (!inner_cross_)
        settle_height(auto_height(lines_total));
    align_lines(*inner_cross_ - lines_total);

    for (FlexLine& line : lines_) {
        for (FlexItem& it : line_items(line))
            it.cross = final_cross_size(it, line);
        if (!axes_.row && axes_.wrap_reverse && line.has_baseline)
            line.max_baseline = column_baseline_edge(line);
        align_main(line);
        for (FlexItem& it : line_items(line))
            it.cross_pos = line.offset + cross_offset(it, line) + it.margin_cross_start;
    }

    Opt baseline = place_items();
    if (input_.perform && !absolutes_.empty())
        tree_.place_absolutes(style_, box_, {input_.width, *height_}, absolutes_);
    return {*height_, baseline};
}

// --- items and their main sizes -------------------------------------------------------------

void FlexPass::collect_items() {
    for (std::uint32_t child : children_) {
        const LayoutStyle& cs = style_of(child);
        if (cs.display == BoxDisplay::None) {
            if (input_.perform)
                tree_.hide_subtree(child);
        } else if (cs.position == Position::Absolute) {
            absolutes_.push_back(child);
        } else {
            flex_item(items_.emplace_back(), child);  // built in place: items are large
        }
    }
}

// Nested passes work in their own depth's buffers, so `it` stays in place while this runs.
void FlexPass::flex_item(FlexItem& it, std::uint32_t child) {
    const LayoutStyle& cs = style_of(child);
    it.id = child;
    it.box = tree_.resolve_node(child, child_basis_);
    const ResolvedBox& b = it.box;
    it.align = flex_relative(cs.align_self.value_or(style_.align_items), axes_.wrap_reverse);
    // Stretching beats a cross size an aspect ratio would derive.
    it.cross_auto = axes_.cross(cs.size).is_auto;
    it.grow = cs.flex_grow;
    it.shrink = cs.flex_shrink;
    it.size_main = axes_.main(b.size()), it.size_cross = axes_.cross(b.size());
    it.min_main = axes_.main(b.min_size()), it.max_main = axes_.main(b.max_size());
    it.min_cross = axes_.cross(b.min_size()), it.max_cross = axes_.cross(b.max_size());
    it.pb_main = axes_.main(b.pb()), it.pb_cross = axes_.cross(b.pb());
    it.margin_main_start = axes_.main_start(b.margin);
    it.margin_main_end = axes_.main_end(b.margin);
    it.margin_cross_start = axes_.cross_start(b.margin);
    it.margin_cross_end = axes_.cross_end(b.margin);
    it.auto_main_start = axes_.main_start(b.margin_auto);
    it.auto_main_end = axes_.main_end(b.margin_auto);
    it.auto_cross_start = axes_.cross_start(b.margin_auto);
    it.auto_cross_end = axes_.cross_end(b.margin_auto);

    // Column items need their width before anything about their height is known; a row item's
    // height is definite when given, or when it stretches across a definite single line.
    bool width_definite = false;  // whether the width can give a height through a ratio
    if (axes_.row) {
        it.stretched_cross = it.size_cross ? std::nullopt : stretched_row_height(it);
        it.definite_cross = it.size_cross ? it.size_cross : it.stretched_cross;
    } else {
        it.hypo_cross = clamp_cross(it, column_item_width(it, width_definite));
        it.cross_from_ratio = cs.aspect_ratio && cs.size.width.is_auto && !width_definite;
    }
    // A ratio turns the width into the content's main size, unless that width came from the
    // height through the ratio (and no stretching replaced it): then the box is as tall as its
    // content.
    it.height_from_width = cs.aspect_ratio && (width_definite || !b.width_from_ratio);

    Opt basis = flex_basis(it);
    it.definite_basis = basis.has_value();
    Opt content;  // computed once when needed
    if (!basis)
        content = content_main_size(it);
    it.base = std::max(basis ? *basis : *content, it.pb_main);

    // The automatic minimum size keeps items from shrinking below their content, except
    // scroll containers, which scroll instead.
    if (!it.min_main && axes_.main(cs.min_size).is_auto && !is_scroll_container(cs))
        it.min_main = automatic_min_main(it, content);
    it.hypo_main = clamp_main(it, it.base);
}

Pixels FlexPass::column_item_width(FlexItem& it, bool& width_definite) {
    if (it.stretches() && !axes_.wrap) {
        width_definite = true;
        it.stretched_width = true;
        return inner_w_ - it.margins_cross();
    }
    if (it.size_cross) {
        width_definite = !it.box.width_from_ratio;
        return *it.size_cross;
    }
    return tree_.fit_content_width(it.id, it.box, inner_w_);
}

Opt FlexPass::stretched_row_height(const FlexItem& it) const {
    if (!it.stretches() || axes_.wrap || !stretch_height_)
        return std::nullopt;
    return clamp_cross(it, *stretch_height_ - it.margins_cross());
}

Opt FlexPass::flex_basis(const FlexItem& it) const {
    const LayoutStyle& cs = style_of(it.id);
    if (!cs.flex_basis.is_auto)  // a percentage of an indefinite height sizes by content
        return resolve_length(cs.flex_basis, axes_.row ? inner_main_ : child_basis_.height, rem());
    if (axes_.row && it.box.width_from_ratio)
        return *it.box.height * *cs.aspect_ratio;  // the content's minimum only bounds it below
    return it.size_main;
}

Pixels FlexPass::content_main_size(const FlexItem& it) {
    const LayoutStyle& cs = style_of(it.id);
    if (!axes_.row)
        return it.height_from_width ? it.hypo_cross / *cs.aspect_ratio : content_height(it);
    if (cs.aspect_ratio && it.definite_cross)
        return *it.definite_cross * *cs.aspect_ratio;
    if (it.stretched_cross && !tree_.nodes[it.id].measured() && is_wrapping_column(cs)) {
        // A wrapping column stretched to a definite height is as wide as the lines that height
        // makes.
        Pixels inner = std::max(0.f, *it.stretched_cross - it.pb_cross);
        return tree_.column_wrap_width(it.id, inner, Sizing::MaxContent) + it.pb_main;
    }
    return tree_.content_width(it.id, Sizing::MaxContent, it.definite_cross) + it.pb_main;
}

Pixels FlexPass::content_height(const FlexItem& it) {
    LayoutInput in;
    in.width = it.hypo_cross;
    in.basis = child_basis_;
    in.available_height = avail_children_h_;
    in.content_height = true;
    in.want_baseline = false;
    return tree_.layout(it.id, in).height;
}

Pixels FlexPass::automatic_min_main(const FlexItem& it, Opt content) {
    const LayoutStyle& cs = style_of(it.id);
    Pixels suggestion;
    if (axes_.row) {
        suggestion = tree_.content_width(it.id, Sizing::MinContent, it.definite_cross) + it.pb_main;
        // With a ratio and a definite height, the content suggests at least the width the ratio
        // implies.
        if (cs.aspect_ratio && it.definite_cross)
            suggestion = std::max(suggestion, *it.definite_cross * *cs.aspect_ratio);
    } else {
        suggestion = content ? *content : content_main_size(it);
        if (it.height_from_width) {
            // The ratio's height is only a floor: content taller than it wins.
            suggestion = std::max(suggestion, content_height(it));
        } else if (cs.aspect_ratio) {
            // The width came from the height, which the content does not set: the content
            // suggests the height its own fit-content width gives.
            suggestion = std::max(
                suggestion, tree_.fit_content_width(it.id, it.box, inner_w_) / *cs.aspect_ratio);
        }
    }
    if (it.size_main)
        suggestion = std::min(suggestion, *it.size_main);
    if (it.max_main)
        suggestion = std::min(suggestion, *it.max_main);
    return suggestion;
}

// --- lines and the container's main size ----------------------------------------------------

Pixels FlexPass::line_break_at() const {
    if (inner_main_ && (axes_.row || !input_.height || input_.height_breaks_lines))
        return *inner_main_;
    if (axes_.row)
        return kInfinity;
    // A wrapping column breaks at its maximum height, or at the height a ratio gives it (only the
    // lines' content may then make it taller). Measuring its content keeps the breaks its own
    // height makes.
    Pixels at = kInfinity;
    if (input_.content_height && box_.height)
        at = std::max(clamp_size(*box_.height, box_.min_height, box_.max_height), pb_v_) - pb_v_;
    else if (box_.max_height)
        at = std::max(0.f, *box_.max_height - pb_v_);
    if (box_.ratio_floor)
        at = std::min(at, std::max(0.f, *box_.ratio_floor - pb_v_));
    return at;
}

void FlexPass::collect_lines(Pixels break_at) {
    FlexLine line;
    Pixels used = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Pixels outer = items_[i].outer_hypo();
        if (axes_.wrap && i > line.begin && used + main_gap_ + outer > break_at + 0.001f) {
            line.end = i;
            lines_.push_back(line);
            line = FlexLine{};
            line.begin = i;
            used = 0;
        }
        used += (i > line.begin ? main_gap_ : 0) + outer;
    }
    line.end = items_.size();
    if (!items_.empty())
        lines_.push_back(line);
}

Pixels FlexPass::main_content_size() const {
    Pixels content = 0;
    for (const FlexLine& line : lines_) {
        Pixels sum = main_gap_ * static_cast<Pixels>(line.count() - 1);
        for (std::size_t i = line.begin; i < line.end; ++i)
            sum += items_[i].outer_hypo();
        content = std::max(content, sum);
    }
    return content;
}

// The border-box height an auto height takes around content of the given height.
Pixels FlexPass::auto_height(Pixels content) const {
    Pixels h = content + pb_v_;
    if (!input_.content_height)
        h = clamp_size(h, box_.min_height, box_.max_height);
    return std::max(h, pb_v_);
}

void FlexPass::settle_height(Pixels height) {
    height_ = height;
    inner_h_ = height - pb_v_;
    (axes_.row ? inner_cross_ : inner_main_) = inner_h_;
}

// --- cross sizes ------------------------------------------------------------------------------

LayoutInput FlexPass::row_item_sizing(const FlexItem& it) const {
    LayoutInput in;
    in.width = it.target;
    if (it.size_cross)
        in.height = clamp_cross(it, *it.size_cross);
    else if (it.stretched_cross && !child_basis_.height)
        in.height = it.stretched_cross;
    in.basis = child_basis_;
    in.available_height = avail_children_h_;
    // Baseline alignment reads it; so does a sizing pass that answers its own baseline, where an
    // item that keeps this size is not laid out again. A final pass gets it from the final layout.
    in.want_baseline =
        it.align == AlignItems::Baseline || (!input_.perform && input_.want_baseline);
    return in;
}

Pixels FlexPass::column_item_flexed_width(const FlexItem& it) {
    if (it.cross_from_ratio) {
        // The flexed height is definite now, and the ratio turns it into the width; the
        // content's minimum width still fits unless the box clips.
        const LayoutStyle& cs = style_of(it.id);
        Pixels w = it.target * *cs.aspect_ratio;
        if (cs.min_size.width.is_auto && !is_scroll_container(cs))
            w = std::max(w, tree_.content_width(it.id, Sizing::MinContent) + it.pb_cross);
        return clamp_cross(it, w);
    }
    if (main_definite_ && it.cross_auto && !it.size_cross && !it.stretched_width)
        return clamp_cross(it, flexed_fit_width(it, inner_w_));
    return it.hypo_cross;
}

// A definite flexed height can stretch a column item's own items, and those whose width comes
// from their height (through a ratio) then widen it; a wrapping column item breaks its lines
// there.
Pixels FlexPass::flexed_fit_width(const FlexItem& it, Pixels available) {
    const Node& n = tree_.nodes[it.id];
    if (n.measured() || !is_wrapping_column(n.style))
        return tree_.fit_content_width(it.id, it.box, available, it.target);
    Pixels pb = it.box.pb_horizontal();
    Pixels room = available - it.box.margin.horizontal() - pb;
    Pixels lines_h = std::max(0.f, it.target - it.box.pb_vertical());
    Pixels max_c = tree_.column_wrap_width(it.id, lines_h, Sizing::MaxContent);
    return pb + std::min(max_c, std::max(tree_.content_width(it.id, Sizing::MinContent), room));
}

// Baselines run horizontally, so across a column the one to share is synthesised from each
// item's left border edge: baseline-aligned items line up their left edges, which under
// wrap-reverse (cross start on the right) lie a whole border box from the cross start. In a row,
// baselines are measured from the top margin edge, even under wrap-reverse.
Pixels FlexPass::cross_baseline(const FlexItem& it) const {
    if (axes_.row)
        return it.baseline.value_or(it.hypo_cross) + it.box.margin.top;
    return axes_.wrap_reverse ? it.margin_cross_start + it.hypo_cross : it.margin_cross_start;
}

// The line's cross size from its items; also gathers the baseline its baseline-aligned items
// share.
Pixels FlexPass::line_cross_size(FlexLine& line) const {
    Pixels largest = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        const FlexItem& it = items_[i];
        if (it.align == AlignItems::Baseline && !it.cross_auto_margin()) {
            // Negative margins can put a baseline outside its margin box.
            Pixels b = cross_baseline(it);
            Pixels descent = it.hypo_cross + it.margins_cross() - b;
            line.max_baseline = line.has_baseline ? std::max(line.max_baseline, b) : b;
            line.max_descent = line.has_baseline ? std::max(line.max_descent, descent) : descent;
            line.has_baseline = true;
        } else {
            largest = std::max(largest, it.hypo_cross + it.margins_cross());
        }
    }
    return std::max(largest, line.max_baseline + line.max_descent);
}

// A single line spans a definite cross size, else follows the container's own cross-size limits.
Pixels FlexPass::single_line_cross_size(Pixels content) const {
    if (inner_cross_)
        return *inner_cross_;
    if (input_.content_height)
        return content;
    Pixels pb_c = axes_.cross(box_.pb());
    Pixels limited =
        clamp_size(content + pb_c, axes_.cross(box_.min_size()), axes_.cross(box_.max_size()));
    return std::max(0.f, limited - pb_c);
}

Pixels FlexPass::lines_cross_total() const {
    Pixels total = cross_gap_ * static_cast<Pixels>(lines_.empty() ? 0 : lines_.size() - 1);
    for (const FlexLine& line : lines_)
        total += line.cross;
    return total;
}

Pixels FlexPass::final_cross_size(const FlexItem& it, const FlexLine& line) {
    if (it.stretches())
        return clamp_cross(it, line.cross - it.margins_cross());
    if (!axes_.row && it.cross_auto && !it.cross_from_ratio) {
        // An auto width fits the line it ended up in (in a single line: the container).
        Pixels w = main_definite_ ? flexed_fit_width(it, line.cross)
                                  : tree_.fit_content_width(it.id, it.box, line.cross);
        return clamp_cross(it, w);
    }
    return it.hypo_cross;
}

// Under wrap-reverse, baseline-aligned column items line up their left edges at the widths they
// ended up with in their line.
Pixels FlexPass::column_baseline_edge(const FlexLine& line) const {
    Opt edge;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        const FlexItem& it = items_[i];
        if (it.align != AlignItems::Baseline || it.cross_auto_margin())
            continue;
        Pixels b = it.margin_cross_start + it.cross;
        edge = edge ? std::max(*edge, b) : b;
    }
    return edge.value_or(line.max_baseline);
}

// --- alignment --------------------------------------------------------------------------------

void FlexPass::align_lines(Pixels free) {
    if (!axes_.wrap) {
        if (!lines_.empty())
            lines_[0].offset = 0;
        return;
    }
    AlignContent ac = flex_relative(style_.align_content, axes_.wrap_reverse);
    if (ac == AlignContent::Stretch && free > 0 && !lines_.empty()) {
        Pixels extra = free / static_cast<Pixels>(lines_.size());
        for (FlexLine& line : lines_)
            line.cross += extra;
        free = 0;
    }
    Distribution d = distribute(as_justify(ac), free, lines_.size(), axes_.wrap_reverse);
    Pixels pos = d.leading;
    for (FlexLine& line : lines_) {
        line.offset = pos;
        pos += line.cross + cross_gap_ + d.between;
    }
}

// Auto margins take positive free space before justify-content sees it.
void FlexPass::align_main(const FlexLine& line) {
    std::span<FlexItem> items = line_items(line);
    Pixels used = main_gap_ * static_cast<Pixels>(items.size() - 1);
    int auto_margins = 0;
    for (const FlexItem& it : items) {
        used += it.outer_target();
        auto_margins += it.auto_main_start + it.auto_main_end;
    }
    Pixels free = *inner_main_ - used;
    Pixels per_auto = 0;
    Distribution d{};
    if (free > 0 && auto_margins > 0) {
        per_auto = free / static_cast<Pixels>(auto_margins);
    } else {
        d = distribute(flex_relative(style_.justify_content, axes_.reverse), free, items.size(),
                       axes_.reverse);
    }
    Pixels pos = d.leading;
    for (FlexItem& it : items) {
        if (it.auto_main_start)
            it.margin_main_start = per_auto;
        if (it.auto_main_end)
            it.margin_main_end = per_auto;
        it.main_pos = pos + it.margin_main_start;
        pos = it.main_pos + it.target + it.margin_main_end + main_gap_ + d.between;
    }
}

// The item's margin box offset from its line's cross start.
Pixels FlexPass::cross_offset(const FlexItem& it, const FlexLine& line) const {
    Pixels outer = it.cross + it.margins_cross();
    Pixels free = line.cross - outer;
    if (it.cross_auto_margin()) {
        Pixels share = std::max(0.f, free);
        if (it.auto_cross_start && it.auto_cross_end)
            return share / 2;
        return it.auto_cross_start ? share : 0;
    }
    switch (it.align) {
        case AlignItems::FlexEnd:
            return free;
        case AlignItems::Center:
            return free / 2;
        case AlignItems::Baseline:
            // The margin box's offset from the line's physical start; under wrap-reverse a row's
            // group sits at its cross start (the bottom).
            if (axes_.row && axes_.wrap_reverse)
                return line.max_descent - (outer - cross_baseline(it));
            if (!axes_.row && axes_.wrap_reverse)
                return line.max_baseline - (it.margin_cross_start + it.cross);
            return line.max_baseline - cross_baseline(it);
        default:
            return 0;
    }
}

// --- final layouts and positions ------------------------------------------------------------

// Lays out each item at its final size (only the line that gives the baseline, when sizing) and
// writes its bounds; returns the container's first baseline.
Opt FlexPass::place_items() {
    Opt first_baseline;
    // Under wrap-reverse the container's first line for baseline purposes is the one nearest its
    // physical start (top or left): the last line.
    const std::size_t baseline_line = axes_.wrap_reverse && !lines_.empty() ? lines_.size() - 1 : 0;
    for (std::size_t li = 0; li < lines_.size(); ++li) {
        const FlexLine& line = lines_[li];
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = items_[i];
            const Size<Pixels> size = axes_.physical(it.target, it.cross);
            bool needs_layout = input_.perform || !axes_.row || it.cross != it.hypo_cross;
            if (needs_layout && (input_.perform || (li == baseline_line && input_.want_baseline)))
                it.baseline = tree_.layout(it.id, final_input(it, size)).baseline;
            const Point<Pixels> flow = flow_position(it);
            if (input_.perform) {
                // Relative offsets move the box without affecting its siblings.
                const Edges<Opt>& inset = it.box.inset;
                Point<Pixels> at = flow;
                if (inset.left)
                    at.x += *inset.left;
                else if (inset.right)
                    at.x -= *inset.right;
                if (inset.top)
                    at.y += *inset.top;
                else if (inset.bottom)
                    at.y -= *inset.bottom;
                tree_.nodes[it.id].bounds = {at, size};
            }
            if (li == baseline_line && carries_baseline(line, i, first_baseline))
                first_baseline = flow.y + it.baseline.value_or(size.height);
        }
    }
    return first_baseline;
}

LayoutInput FlexPass::final_input(const FlexItem& it, Size<Pixels> size) const {
    LayoutInput in;
    in.width = size.width;
    in.height = size.height;
    const bool stretched = it.stretches();
    const bool kept_height = it.cross == it.hypo_cross;
    // A row item that kept its content height is laid out as it was measured: fixing that
    // height could move a wrapping column's line breaks.
    if (axes_.row && !stretched && !it.size_cross && kept_height)
        in.height.reset();
    // Likewise, stretching one of several lines to the height it was measured at keeps the
    // measured lines of a wrapping column.
    in.height_breaks_lines = !(axes_.row && axes_.wrap && stretched && kept_height);
    // Stretched and sized items have a definite cross size; flexed items a definite main size
    // when their container's is, or when a length (not the content) gave their flex base size.
    in.height_definite = axes_.row ? (stretched || it.size_cross.has_value())
                                   : (main_definite_ || it.definite_basis);
    in.basis = child_basis_;
    in.available_height = avail_children_h_;
    in.perform = input_.perform;
    return in;
}

// The item's border-box position in the container before relative offsets.
Point<Pixels> FlexPass::flow_position(const FlexItem& it) const {
    Pixels main = axes_.reverse ? *inner_main_ - it.main_pos - it.target : it.main_pos;
    Pixels cross = axes_.wrap_reverse ? *inner_cross_ - it.cross_pos - it.cross : it.cross_pos;
    Size<Pixels> offset = axes_.physical(main, cross);
    return {box_.border.left + box_.padding.left + offset.width,
            box_.border.top + box_.padding.top + offset.height};
}

// The container's baseline comes from its first line: the items sharing a baseline there, else
// the item at the physical start (leftmost or topmost, so the last one in a reversed direction).
bool FlexPass::carries_baseline(const FlexLine& line, std::size_t i, Opt found) const {
    const FlexItem& it = items_[i];
    if (axes_.row && line.has_baseline)
        return !found && it.align == AlignItems::Baseline && !it.cross_auto_margin();
    return axes_.reverse ? i + 1 == line.end : i == line.begin;
}

LayoutOutput LayoutTree::layout_flex(std::uint32_t id, const ResolvedBox& box,
                                     const LayoutInput& input) {
    // Each nesting depth keeps its buffers; a pass only ever works at its own depth.
    if (flex_depth_ == flex_scratch_.size())
        flex_scratch_.push_back(std::make_unique<FlexScratch>());
    FlexScratch& scratch = *flex_scratch_[flex_depth_];
    struct Depth {
        std::size_t& depth;
        explicit Depth(std::size_t& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(flex_depth_);
    return FlexPass(*this, id, box, input, scratch).run();
}

}  // namespace gui::layout_detail
