/*
 * Lays out rich-text blocks so that those out of view cost little more than a remembered height.
 * BlockElement measures its content in a layout callback, caches the size by width, and renders
 * again in prepaint only when it is in view. BlockColumn does this for a whole list within one
 * element, and inside a list row it measures just the blocks near the view and estimates the rest.
 * Both go through request_layout, prepaint and paint in that order, and the scope captured in the
 * first step is reused while measuring. A block with the active search match is laid out even out
 * of view.
 */
#include "components/text/block.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"
#include "components/text/search.h"
#include "components/text/text_view.h"
#include "gui/element/div.h"
#include "gui/element/list.h"

namespace zephrin::components::text {
namespace {

// Counts real measurements by either element; a size found in a cache does not add to it.
uint64_t g_measurements = 0;

bool same_nodes(const std::vector<Node>& a, const std::vector<Node>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].same_content(b[i]))
            return false;
    return true;
}

// Whether the view's search has a match waiting to be scrolled into view in this view: its text
// element must be laid out to find the match's line, wherever the block is.
bool holds_active_match(const RenderContext& context, gui::App& app) {
    if (!context.state)
        return false;
    const TextViewState& s = context.state->read(app);
    if (!s.search)
        return false;
    const TextSearch& search = s.search->read(app);
    // A search can point at an item other than this one, so the active match counts only when its
    // item equals this view's key.
    return search.active && search.active->item == s.search_key;
}

}  // namespace

BlockContent BlockContent::single(Node node, BlockContext block) {
    BlockContent c;
    c.kind = Kind::Single;
    c.nodes.push_back(std::move(node));
    c.block = block;
    return c;
}

// Leaves the block context at its default: render_block_content works out each child's own, with
// last_group telling whether the final node here also ends the document.
BlockContent BlockContent::group(std::vector<Node> nodes, bool last_group) {
    BlockContent c;
    c.kind = Kind::Group;
    c.nodes = std::move(nodes);
    c.last_group = last_group;
    return c;
}

// Does not compare the block context. Callers for whom it matters, such as same_size_as, have to
// compare it themselves.
bool BlockContent::same(const BlockContent& other) const {
    return kind == other.kind && last_group == other.last_group && same_nodes(nodes, other.nodes);
}

// The value is set to 0 unless the space is definite, so two max-content spaces make equal keys
// whatever value they carry.
WidthKey WidthKey::of(gui::AvailableSpace space) {
    return {space.kind, space.kind == gui::AvailableSpace::Kind::Definite ? space.value : 0};
}

std::optional<gui::Size<>> BlockSizes::find(const WidthKey& key) const {
    for (const auto& [k, size] : entries_)
        if (k == key)
            return size;
    return std::nullopt;
}

// When full, the entry inserted first goes, however recently it was used. Nothing here checks for
// duplicates: callers insert only after find has failed for the key.
void BlockSizes::insert(const WidthKey& key, gui::Size<> size) {
    if (entries_.size() == kCapacity)
        entries_.erase(entries_.begin());
    entries_.emplace_back(key, size);
}

// Pointers are compared before contents, so an unchanged block costs little. Two null styles are
// equal, and one null style differs from a set one. An input that affects size has to be compared
// here, or stale sizes would be reused.
bool MeasureInputs::same_size_as(const MeasureInputs& previous) const {
    // The fading text and the link callbacks never change a size, so they are not compared.
    bool same_style =
        style == previous.style || (style && previous.style && *style == *previous.style);
    bool same_content = content == previous.content || content->same(*previous.content);
    return same_content && same_style && content->block == previous.content->block &&
           font_size == previous.font_size && rem_size == previous.rem_size &&
           text_style == previous.text_style && block_spacing == previous.block_spacing;
}

// Returning the previous object keeps its cached sizes. Any difference that can change a size
// starts a new one with no sizes, so the next layout measures again.
std::shared_ptr<Measurement> Measurement::for_block(std::shared_ptr<Measurement> previous,
                                                    const MeasureInputs& inputs) {
    if (previous && inputs.same_size_as(previous->inputs))
        return previous;
    auto fresh = std::make_shared<Measurement>();
    fresh->inputs = inputs;
    return fresh;
}

uint64_t block_measurements() {
    return g_measurements;
}

// The id is chosen from content_, so content_ has to be declared before id_ in the class. The
// content is shared to let the measure callback hold it without a copy.
BlockElement::BlockElement(BlockContent content, size_t index,
                           std::shared_ptr<const RenderContext> context)
    : content_(std::make_shared<const BlockContent>(std::move(content))),
      id_(gui::ElementId(content_->kind == BlockContent::Kind::Group ? "block-group" : "block",
                         static_cast<uint64_t>(index))),
      context_(std::move(context)) {}

std::string BlockElement::debug_name() const {
    return "block#" + id_->to_string();
}

// A single block is rendered directly. A group becomes a column of BlockElements, each with its
// own cached measurement, so a change in one node does not force its siblings to be measured
// again.
gui::AnyElement render_block_content(const BlockContent& content,
                                     const std::shared_ptr<const RenderContext>& context,
                                     gui::Window& window, gui::App& app) {
    if (content.kind == BlockContent::Kind::Single)
        return render_node(content.nodes.front(), content.block, *context, window, app);
    std::vector<gui::AnyElement> children;
    children.reserve(content.nodes.size());
    for (size_t i = 0; i < content.nodes.size(); ++i) {
        BlockContext block = content.block;
        // In a final group of three only the child at index 2 is last; in an earlier group none
        // is, since more blocks follow.
        block.is_last = content.last_group && i + 1 == content.nodes.size();
        children.emplace_back(
            BlockElement(BlockContent::single(content.nodes[i], block), i, context));
    }
    return gui::div().flex_col().w_full().children(std::move(children));
}

gui::LayoutId BlockElement::request_layout(gui::Window& window, gui::App& app) {
    // Dropping the previous content matters: paint takes an empty rendered_ to mean that prepaint
    // skipped the block.
    rendered_ = {};
    // The callback below runs later, outside this call, so the scope it needs is captured now.
    scope_ = std::make_shared<const gui::Window::ElementScope>(window.element_scope());
    MeasureInputs inputs{content_,           context_->style,
                         scope_->text_style, scope_->text_style.font_size_px(scope_->rem_size),
                         scope_->rem_size,   context_->style->block_spacing};
    // The slot is kept with the element's state from frame to frame, which is how sizes survive
    // although the element is rebuilt.
    auto& slot = window.element_state<std::shared_ptr<Measurement>>();
    slot = Measurement::for_block(std::move(slot), inputs);

    gui::LayoutStyle style;
    style.size.width = gui::length(gui::fraction(1.f));
    gui::Window* w = &window;
    gui::App* a = &app;
    // The callback runs while the frame's layout is computed: the content is laid out in the
    // element's own scope with a scratch engine, never in the engine being computed.
    auto measure = [measurement = slot, content = content_, context = context_, scope = scope_, w,
                    a](gui::Size<std::optional<gui::Pixels>> known,
                       gui::Size<gui::AvailableSpace> available) {
        // A width already fixed by the parent wins over the space on offer.
        gui::AvailableSpace width =
            known.width ? gui::AvailableSpace::definite(*known.width) : available.width;
        WidthKey key = WidthKey::of(width);
        std::optional<gui::Size<>> size = measurement->sizes.find(key);
        if (!size) {
            // Rendering the content can lay out further elements; the flag catches a measurement
            // that comes back to this same block.
            ZCHECK(!measurement->measuring, "a block measured again while it is being measured");
            measurement->measuring = true;
            w->in_element_scope(*scope, true, [&] {
                gui::AnyElement rendered = render_block_content(*content, context, *w, *a);
                gui::LayoutId root = rendered.request_layout(*w, *a);
                // The height is left open, so the cached size is the block's natural one at this
                // width and does not depend on the room the parent has.
                size = w->layout_engine().measure(root, {width, gui::AvailableSpace::max_content()},
                                                  w->rem_size());
            });
            measurement->measuring = false;
            ++g_measurements;
            measurement->sizes.insert(key, *size);
        }
        // Fixed dimensions replace only the answer. The cache keeps the natural size, which stays
        // valid for other requests at the same width.
        gui::Size<> out = *size;
        if (known.width)
            out.width = *known.width;
        if (known.height)
            out.height = *known.height;
        return out;
    };
    return window.layout_engine().request_measured_layout(style, std::move(measure));
}

void BlockElement::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    std::optional<gui::ContentMask> mask = window.content_mask();
    // Out of view a block costs its cached size only.
    if (mask && !bounds.intersects(mask->bounds) && !holds_active_match(*context_, app))
        return;
    window.in_element_scope(*scope_, false, [&] {
        // What was rendered for measuring is gone, so the content is rendered and laid out again,
        // now at the final width.
        rendered_ = render_block_content(*content_, context_, window, app);
        gui::LayoutId root = rendered_.request_layout(window, app);
        window.layout_engine().compute_layout(
            root,
            {gui::AvailableSpace::definite(bounds.size.width), gui::AvailableSpace::max_content()},
            window.rem_size());
        rendered_bounds_ = window.layout_engine().layout_bounds(root);
        // The nested layout has an origin of its own; the content is moved to where the outer
        // layout placed this element.
        rendered_bounds_.origin = bounds.origin;
        rendered_.prepaint(rendered_bounds_, window, app);
    });
}

void BlockElement::paint(gui::Bounds<>, gui::Window& window, gui::App& app) {
    if (!rendered_)
        return;
    window.in_element_scope(*scope_, false,
                            [&] { rendered_.paint(rendered_bounds_, window, app); });
}

// Splits the nodes into runs of kBlockGroupSize. One node more than two full runs gives three
// groups, the third with a single node and the only one marked last. An empty list gives no
// groups.
std::vector<gui::AnyElement> block_groups(const NodeList& nodes,
                                          const std::shared_ptr<const RenderContext>& context) {
    std::vector<gui::AnyElement> out;
    for (size_t start = 0, index = 0; start < nodes.size(); start += kBlockGroupSize, ++index) {
        size_t end = std::min(nodes.size(), start + kBlockGroupSize);
        std::vector<Node> group;
        group.reserve(end - start);
        for (size_t i = start; i < end; ++i)
            group.push_back(nodes[i]);
        out.emplace_back(BlockElement(BlockContent::group(std::move(group), end == nodes.size()),
                                      index, context));
    }
    return out;
}

namespace {

// Counts bytes, not characters, so text with multi-byte characters is estimated longer than it
// looks.
size_t inline_bytes(const InlineText& text) {
    size_t n = 0;
    for (const InlineItem& item : text.items)
        n += item.text.size();
    return n;
}

struct EstimateMetrics {
    gui::Pixels font_size;
    gui::Pixels line_height;
    float spacing;
};

// Lines of an average glyph half the font size wide.
gui::Pixels wrapped_height(size_t bytes, gui::Pixels width, gui::Pixels font_size,
                           gui::Pixels line_height) {
    // With font size 16 and width 400 a glyph counts 8, a line holds 50, and 120 bytes need
    // ceil(2.4) = 3 lines. The lower bounds avoid a division by zero and give empty text one line.
    float per_line = std::max(1.f, width / std::max(1.f, 0.5f * font_size));
    float lines = std::max(1.f, std::ceil(static_cast<float>(bytes) / per_line));
    return lines * line_height;
}

// Declared ahead because it and estimate_node call each other for nested blocks.
template <class Nodes>
gui::Pixels estimate_children(const Nodes& nodes, gui::Pixels width, const EstimateMetrics& m);

gui::Pixels estimate_node(const Node& node, gui::Pixels width, const EstimateMetrics& m) {
    // Each level of nesting takes away some width, so deep quotes or lists in a narrow column
    // could otherwise go below zero.
    width = std::max(width, 1.f);
    switch (node.kind()) {
        case NodeKind::Group:
            return estimate_children(node.as<Group>()->children, width, m);
        case NodeKind::Paragraph:
            return wrapped_height(inline_bytes(node.as<Paragraph>()->text), width, m.font_size,
                                  m.line_height) +
                   m.spacing;
        case NodeKind::Heading: {
            const Heading& h = *node.as<Heading>();
            // A larger font grows the lines and also fits fewer glyphs in each: level 2 at size 16
            // is estimated with size 24.
            float factor = h.level == 1 ? 2.f : h.level == 2 ? 1.5f : h.level == 3 ? 1.25f : 1.f;
            return wrapped_height(inline_bytes(h.text), width, m.font_size * factor,
                                  m.line_height * factor) +
                   4.2f;
        }
        case NodeKind::Blockquote:
            return estimate_children(node.as<Blockquote>()->children, width - 31, m) + m.spacing;
        case NodeKind::List: {
            gui::Pixels h = m.spacing;
            for (const Node& item : node.as<List>()->items)
                h += estimate_node(item, width - 1.25f * m.font_size, m);
            return h;
        }
        case NodeKind::ListItem:
            return estimate_children(node.as<ListItem>()->children, width, m) + 0.25f * m.font_size;
        case NodeKind::CodeBlock: {
            std::string code = node.as<CodeBlock>()->cell->text();
            // One line more than there are newlines, so "a\nb" counts 2. Code is estimated without
            // wrapping, so the width plays no part.
            size_t lines = 1 + static_cast<size_t>(std::count(code.begin(), code.end(), '\n'));
            return static_cast<float>(lines) * m.line_height + 21 + m.spacing;
        }
        case NodeKind::Table: {
            gui::Pixels h = 16;
            const Table& t = *node.as<Table>();
            // Starts at 1 so that a table without cells does not divide by zero. Columns are taken
            // as equally wide and a row is as high as its longest cell: width 400 with 4 columns
            // leaves 100 - 14 = 86 for text.
            size_t columns = 1;
            for (const auto& row : t.rows)
                columns = std::max(columns, row.size());
            for (const auto& row : t.rows) {
                size_t widest = 0;
                for (const InlineText& cell : row)
                    widest = std::max(widest, inline_bytes(cell));
                h += wrapped_height(widest, width / static_cast<float>(columns) - 14, m.font_size,
                                    m.line_height) +
                     8;
            }
            return h;
        }
        case NodeKind::Divider:
            return 2 + m.spacing;
        default:
            // Kinds without a case count as no height until they are measured.
            return 0;
    }
}

template <class Nodes>
gui::Pixels estimate_children(const Nodes& nodes, gui::Pixels width, const EstimateMetrics& m) {
    gui::Pixels h = 0;
    for (const Node& n : nodes)
        h += estimate_node(n, width, m);
    return h;
}

// Measuring and prepaint both build a block here, so the measured tree and the shown one have the
// same wrapper and id.
gui::AnyElement render_column_block(const BlockColumnCache::Entry& entry, size_t index,
                                    const RenderContext& context, gui::Window& window,
                                    gui::App& app) {
    return gui::div()
        .id(gui::ElementId("block", static_cast<uint64_t>(index)))
        .flex_col()
        .w_full()
        .child(render_node(entry.node, entry.block, context, window, app));
}

// The measuring half of a column, run while a layout is computed.
struct ColumnMeasure {
    // Shared with the column, so sizes found during layout are there for prepaint and for later
    // frames.
    std::shared_ptr<BlockColumnCache> cache;
    std::shared_ptr<const RenderContext> context;
    std::shared_ptr<const gui::Window::ElementScope> scope;
    gui::Window* window;
    gui::App* app;
    // When false each block is measured, wherever it is.
    bool lazy;

    // Blocks up to this far outside the part in view are measured too: room for where the column
    // stands in its row before that is known, and for the next small scroll.
    static constexpr gui::Pixels kMargin = 48;

    gui::Size<> measure_block(size_t i, gui::AvailableSpace width) const {
        BlockColumnCache::Entry& entry = cache->entries[i];
        WidthKey key = WidthKey::of(width);
        if (auto known = entry.sizes.find(key))
            return *known;
        gui::Size<> size;
        window->in_element_scope(*scope, true, [&] {
            gui::AnyElement rendered = render_column_block(entry, i, *context, *window, *app);
            gui::LayoutId root = rendered.request_layout(*window, *app);
            size = window->layout_engine().measure(
                root, {width, gui::AvailableSpace::max_content()}, window->rem_size());
        });
        ++g_measurements;
        entry.sizes.insert(key, size);
        // Adds to the totals only when the block was estimated at this width before, so both sums
        // cover the same blocks and their ratio tells how far the estimates are off. The raw
        // figure is used, since a scaled one would feed the correction back into itself.
        if (entry.estimate && entry.estimate->width == key) {
            cache->measured += size.height;
            cache->estimated += entry.estimate->raw;
        }
        return size;
    }

    gui::Pixels estimate(size_t i, gui::Pixels width) const {
        BlockColumnCache::Entry& entry = cache->entries[i];
        WidthKey key = WidthKey::of(gui::AvailableSpace::definite(width));
        // An estimate is kept as long as the width stays. Later changes of the scale do not touch
        // it, so blocks not yet measured do not shift with every new measurement.
        if (!entry.estimate || !(entry.estimate->width == key)) {
            EstimateMetrics m{scope->text_style.font_size_px(scope->rem_size),
                              scope->text_style.line_height_px(scope->rem_size),
                              context->style->block_spacing};
            gui::Pixels raw = estimate_node(entry.node, width, m);
            // The last block is taken to have no spacing below it.
            if (entry.block.is_last)
                raw = std::max(0.f, raw - m.spacing);
            // With 300 measured against 240 estimated the scale is 1.25, and a raw 80 becomes 100.
            // Before the first comparison it is 1.
            double scale = cache->estimated > 0 ? cache->measured / cache->estimated : 1.0;
            entry.estimate =
                BlockColumnCache::Entry::Estimate{key, raw, static_cast<gui::Pixels>(raw * scale)};
        }
        return entry.estimate->used;
    }

    gui::Size<> operator()(gui::Size<std::optional<gui::Pixels>> known,
                           gui::Size<gui::AvailableSpace> available) const {
        gui::AvailableSpace width =
            known.width ? gui::AvailableSpace::definite(*known.width) : available.width;
        auto& entries = cache->entries;
        gui::ListRowLayout* row = gui::ListRowLayout::current();
        gui::Size<> out{width.is_definite() ? width.value : 0, 0};
        // Each block is measured when no view is known to pick from, when the width is open, or
        // when laziness is off. With an open width the column is as wide as its widest block.
        if (!width.is_definite() || !lazy || !row) {
            for (size_t i = 0; i < entries.size(); ++i) {
                gui::Size<> size = measure_block(i, width);
                out.height += size.height;
                if (!width.is_definite())
                    out.width = std::max(out.width, size.width);
            }
        } else {
            WidthKey key = WidthKey::of(width);
            // The part in view in the column's own coordinates: it moves with whatever above the
            // anchor changes size, as the list scrolls by as much.
            gui::Pixels offset = cache->offset_in_row.value_or(0);
            // Until prepaint has recorded where the column stands in its row, the offset is taken
            // as 0 and the margin doubled to 96 to make up for the error.
            gui::Pixels margin = cache->offset_in_row ? kMargin : 2 * kMargin;
            gui::Pixels top = row->visible_top - offset - margin;
            gui::Pixels bottom = row->visible_bottom - offset + margin;
            gui::Pixels anchor = row->anchor - offset;
            gui::Pixels shift = 0;
            // Repeats while a pass has measured something. Measured blocks are skipped by later
            // passes, so the number of passes is limited by the number of blocks. A row out of
            // view skips the loop and relies on estimates.
            for (bool again = row->in_view(); again;) {
                again = false;
                gui::Pixels y = 0;
                for (size_t i = 0; i < entries.size(); ++i) {
                    std::optional<gui::Size<>> size = entries[i].sizes.find(key);
                    gui::Pixels h = size ? size->height : estimate(i, width.value);
                    if (!size && y < bottom && y + h > top) {
                        gui::Pixels measured = measure_block(i, width).height;
                        // A block that starts above the anchor pushes what the reader sees. If it
                        // was estimated at 100 and measures 130, the view's edges and the anchor
                        // move down by 30, and the sum of such moves is reported to the row after
                        // the loop.
                        if (y < anchor) {
                            gui::Pixels d = measured - h;
                            top += d;
                            bottom += d;
                            anchor += d;
                            shift += d;
                        }
                        h = measured;
                        // A block that came out shorter than guessed may bring an earlier one into
                        // view.
                        again = true;
                    }
                    y += h;
                }
            }
            if (shift != 0)
                row->shift_anchor(shift);
            // Adds up afresh because the loop may not have run and because an earlier block can
            // change in a later pass. The height mixes measured and estimated blocks.
            for (size_t i = 0; i < entries.size(); ++i) {
                std::optional<gui::Size<>> size = entries[i].sizes.find(key);
                out.height += size ? size->height : estimate(i, width.value);
            }
        }
        if (known.width)
            out.width = *known.width;
        if (known.height)
            out.height = *known.height;
        return out;
    }
};

}  // namespace

// Gives the plain estimate: neither the correction from measured blocks nor the trimming for a
// last block is applied.
gui::Pixels estimate_block_height(const Node& node, gui::Pixels width, gui::Pixels font_size,
                                  gui::Pixels line_height, float block_spacing) {
    return estimate_node(node, width, {font_size, line_height, block_spacing});
}

BlockColumn::BlockColumn(Node root, std::shared_ptr<BlockColumnCache> cache,
                         std::shared_ptr<const RenderContext> context)
    : root_(std::move(root)),
      cache_(std::move(cache)),
      context_(std::move(context)),
      id_(gui::ElementId("block-column")) {}

gui::LayoutId BlockColumn::request_layout(gui::Window& window, gui::App& app) {
    shown_.clear();
    scope_ = std::make_shared<const gui::Window::ElementScope>(window.element_scope());
    BlockColumnCache& c = *cache_;
    const auto& style = context_->style;
    // The cached style is null before the first layout, so that layout takes the reset below.
    bool same_inputs = c.style && (c.style == style || *c.style == *style) &&
                       c.text_style == scope_->text_style && c.rem_size == scope_->rem_size;
    if (!same_inputs) {
        c.entries.clear();
        c.style = style;
        c.text_style = scope_->text_style;
        c.rem_size = scope_->rem_size;
        // The totals go with the entries: a ratio learned with one font or spacing would mislead
        // the estimates for another.
        c.measured = c.estimated = 0;
    }
    // The const access: a changing access would give the root a copy of its own.
    const Node& root = root_;
    const NodeList& nodes = root.as<Group>()->children;
    // Cuts the tail when blocks were removed. With no more entries than nodes left, the loop below
    // either updates entry i or appends exactly at i.
    if (c.entries.size() > nodes.size())
        c.entries.erase(c.entries.begin() + static_cast<ptrdiff_t>(nodes.size()), c.entries.end());
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Being last is part of the comparison. When a fourth block is appended to three, entries
        // 0 and 1 keep their sizes, entry 2 is replaced because it is no longer last, and entry 3
        // is added.
        BlockContext block{0, false, i + 1 == nodes.size()};
        if (i == c.entries.size()) {
            c.entries.push_back({nodes[i], block, {}, std::nullopt});
        } else if (!(c.entries[i].block == block) || !c.entries[i].node.same_content(nodes[i])) {
            c.entries[i] = {nodes[i], block, {}, std::nullopt};
        } else {
            // Equal content: sharing it makes the next comparison a pointer's.
            c.entries[i].node = nodes[i];
        }
    }
    gui::LayoutStyle layout;
    layout.size.width = gui::length(gui::fraction(1.f));
    // Laziness is off while the active match is in this view, as its block may lie far from the
    // part shown.
    ColumnMeasure measure{cache_,  context_, scope_,
                          &window, &app,     !holds_active_match(*context_, app)};
    return window.layout_engine().request_measured_layout(layout, std::move(measure));
}

void BlockColumn::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    BlockColumnCache& c = *cache_;
    // The position in the row is known only now that the column is placed; it is kept for the
    // measuring half of the next layout.
    if (gui::ListRowLayout* row = gui::ListRowLayout::current(); row && row->row_top)
        c.offset_in_row = bounds.top() - *row->row_top;
    gui::AvailableSpace width = gui::AvailableSpace::definite(bounds.size.width);
    WidthKey key = WidthKey::of(width);
    std::optional<gui::ContentMask> mask = window.content_mask();
    bool all = holds_active_match(*context_, app);
    // Used here only for its estimates, so its lazy flag has no effect.
    ColumnMeasure measure{cache_, context_, scope_, &window, &app, false};
    gui::Pixels y = bounds.top();
    bool unmeasured_in_view = false;
    for (size_t i = 0; i < c.entries.size(); ++i) {
        std::optional<gui::Size<>> size = c.entries[i].sizes.find(key);
        // The same cached sizes and estimates that gave the column its height, so the slots line
        // up with the space reserved for it.
        gui::Pixels h = size ? size->height : measure.estimate(i, width.value);
        gui::Bounds<> slot{{bounds.left(), y}, {bounds.size.width, h}};
        // Advanced before the visibility test, so that skipped blocks still take up their room.
        y += h;
        // Out of view a block costs its size only.
        if (!all && mask && !slot.intersects(mask->bounds))
            continue;
        gui::AnyElement rendered = render_column_block(c.entries[i], i, *context_, window, app);
        gui::LayoutId root = rendered.request_layout(window, app);
        window.layout_engine().compute_layout(root, {width, gui::AvailableSpace::max_content()},
                                              window.rem_size());
        gui::Bounds<> laid = window.layout_engine().layout_bounds(root);
        laid.origin = slot.origin;
        if (!size) {
            // In view without having been measured (the row placed the column otherwise than it
            // expected): the next frame places it at its size.
            c.entries[i].sizes.insert(key, laid.size);
            unmeasured_in_view = true;
        }
        rendered.prepaint(laid, window, app);
        // Kept with its bounds for paint, which thereby touches only the blocks prepared here and
        // in the same order.
        shown_.push_back({std::move(rendered), laid});
    }
    if (unmeasured_in_view)
        window.request_animation_frame();
}

void BlockColumn::paint(gui::Bounds<>, gui::Window& window, gui::App& app) {
    for (Shown& shown : shown_)
        shown.element.paint(shown.bounds, window, app);
}

}  // namespace zephrin::components::text
