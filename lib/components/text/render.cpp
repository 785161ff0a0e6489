/*
 * Builds GUI elements from a parsed node tree. `render_node` picks the builder for a block, and
 * containers come back to it through `render_children`, which either builds a child at once or
 * wraps it in a `BlockElement` of its own. Paragraphs, headings and table cells meet in
 * `render_inline_text`, which cuts the text at pictures and writes each stretch into its cell; the
 * cell's byte range then ties reveal effects to the document's plain text. The `BlockContext`
 * handed down carries the list depth and whether a block is last or in a list item, which decides
 * markers and spacing.
 */
#include "components/text/render.h"

#include <algorithm>
#include <cmath>

#include "components/button/button.h"
#include "components/icon.h"
#include "components/text/block.h"
#include "components/text/highlights.h"
#include "components/text/image.h"
#include "components/text/inline.h"
#include "components/text/link_text.h"
#include "components/text/links.h"
#include "components/text/utf8.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/window/window.h"

namespace zephrin::components::text {
namespace {

using gui::AnyElement;
using gui::px;

// The colours and metrics the renderers take from the theme, with the rich text view's own
// fixed colours where the theme has no field for them.
struct Look {
    gui::Hsla border;
    gui::Hsla code_background{role::field_well};
    gui::Hsla muted_text;
    gui::Hsla accent;
    gui::Hsla accent_foreground{role::accent_ink};
    gui::Hsla quote_border{role::subtle_overlay};
    gui::Hsla strong_text;
    float radius{6};
    std::string mono_font_family;
    float mono_font_size{13};

    // Read anew for each node that is rendered instead of being kept, so a changed theme shows the
    // next time the node is built.
    static Look of(gui::App& app) {
        const auto& theme = theme::Theme::global(app);
        Look look;
        look.border = theme.border;
        look.muted_text = theme.muted_foreground;
        look.accent = theme.accent;
        look.strong_text = theme.strong_foreground;
        look.radius = theme.radius;
        look.mono_font_family = theme.mono_font_family;
        look.mono_font_size = theme.mono_text_size;
        return look;
    }
};

// List gaps, bullet size and marker width are multiples of this, so they scale with the
// surrounding text style.
float font_size_px(gui::Window& window) {
    return window.text_style().font_size_px(window.rem_size());
}

// Bottom padding parts a block from the one after it, so the last block needs none. In a list item
// the content column's gap already does this, and padding would add to it.
gui::Div spaced(gui::Div d, BlockContext block, float spacing) {
    if (block.is_last || block.in_list_item)
        return d;
    return std::move(d).pb(px(spacing));
}

// Children inherit `block` with just `is_last` replaced, so depth and the list item flag carry on
// down. `is_last` is judged among these siblings alone: the last block of a quote gets no padding
// even when more blocks follow the quote.
template <class Nodes>
std::vector<AnyElement> render_children(const Nodes& nodes, BlockContext block,
                                        const RenderContext& context, gui::Window& window,
                                        gui::App& app) {
    std::vector<AnyElement> out;
    std::shared_ptr<const RenderContext> shared;
    for (size_t i = 0; i < nodes.size(); ++i) {
        BlockContext child = block;
        child.is_last = i + 1 == nodes.size();
        // Pictures load and change size after layout, so blocks holding one are not cached.
        if (context.grouped && !nodes[i].contains_image()) {
            // One copy of the context serves all wrapped children. It is made when the first of
            // them turns up, so a document whose blocks all hold pictures, or a context that is
            // not grouped, makes none.
            if (!shared)
                shared = std::make_shared<const RenderContext>(context);
            out.emplace_back(BlockElement(BlockContent::single(nodes[i], child), i, shared));
            continue;
        }
        // The id is the position among the siblings, so a block keeps its id as long as the number
        // of blocks before it stays the same.
        out.push_back(gui::div()
                          .id(gui::ElementId("block", static_cast<uint64_t>(i)))
                          .flex_col()
                          .child(render_node(nodes[i], child, context, window, app)));
    }
    return out;
}

AnyElement task_box(bool checked, const Look& look) {
    auto box = gui::div()
                   .size(px(12.25f))
                   .flex_none()
                   .items_center()
                   .justify_center()
                   .rounded(gui::abs_px(look.radius / 2))
                   .border(1)
                   .border_color(look.accent);
    if (checked) {
        // The inner box is larger than the 12.25 px box around it; `flex_none` keeps it from being
        // shrunk, and centring spreads the overhang evenly so the tick stays in the middle.
        box = std::move(box)
                  .bg(look.accent)
                  .child(gui::div().size(px(14)).flex_none().items_center().justify_center().child(
                      Icon()
                          .path(IconName::Check)
                          .size(ComponentSize::custom_size(gui::abs_px(7)))
                          .color(look.accent_foreground)));
    }
    return box;
}

// Each item becomes a row of a marker and a column of its blocks. `number` counts list items
// alone: a node of another kind leaves an empty row and takes no number, so the item after it
// continues the count without a gap.
AnyElement render_list(const List& list, BlockContext block, const RenderContext& context,
                       gui::Window& window, gui::App& app, const Look& look) {
    float fs = font_size_px(window);
    float line_height = window.text_style().line_height_px(window.rem_size());
    std::vector<AnyElement> rows;
    size_t number = 0;
    for (const Node& child : list.items) {
        const ListItem* item = child.as<ListItem>();
        if (!item) {
            rows.push_back(gui::div());
            continue;
        }
        // One text line high, so the marker is centred on the item's first line however tall the
        // content grows. The width is a minimum, 20 px at a 16 px font, so a long number widens
        // the box instead of running into the text.
        auto marker =
            gui::div().flex_none().items_center().h(px(line_height)).min_w(px(1.25f * fs));
        // A check box takes the place of the number or bullet, but the item still counts: in an
        // ordered list, the item after a first checked one is shown as number 2.
        if (item->checked) {
            marker = std::move(marker).justify_center().child(task_box(*item->checked, look));
        } else if (list.ordered) {
            marker = std::move(marker).child(gui::text(list_marker(true, block.depth, number)));
        } else {
            marker = std::move(marker).justify_center().child(
                gui::div()
                    .text_size(gui::abs_px(0.5f * fs))
                    .text_color(look.muted_text)
                    .child(gui::text(list_marker(false, block.depth, number))));
        }
        // Nested lists see a depth one higher and so take the next marker style. The last flag
        // given here is a placeholder, since `render_children` sets it for each child.
        BlockContext inner{block.depth + 1, true, true};
        // A flex child does not normally shrink below its content's width; the zero minimum lets
        // long lines wrap beside the marker instead of pushing the row wider. The gap between the
        // item's blocks is 8 px for a spread item and 4 px for a tight one at a 16 px font.
        auto content = gui::div()
                           .flex_col()
                           .flex_1()
                           .min_w(px(0))
                           .gap(px((item->spread ? 0.5f : 0.25f) * fs))
                           .children(render_children(item->children, inner, context, window, app));
        rows.push_back(gui::div()
                           .id(gui::ElementId("li", static_cast<uint64_t>(number)))
                           .flex_row()
                           .items_start()
                           .child(std::move(marker))
                           .child(std::move(content)));
        ++number;
    }
    auto d = gui::div()
                 .id(list.ordered ? "ol" : "ul")
                 .flex_col()
                 .gap(px(0.25f * fs))
                 .children(std::move(rows));
    return spaced(std::move(d), block, context.style->block_spacing);
}

// Each row is a flex row of its own and no grid ties them together. Columns line up because every
// row uses the same weights, so a weight must depend on the column and never on the single cell.
AnyElement render_table(const Table& table, const RenderContext& context, gui::Window& window,
                        gui::App& app, const Look& look) {
    std::vector<size_t> weights = table_column_weights(table);
    std::vector<AnyElement> rows;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        std::vector<AnyElement> cells;
        for (size_t c = 0; c < row.size(); ++c) {
            // A row may hold more cells than there are alignments; the extra ones are
            // left-aligned.
            TableAlignment align =
                c < table.alignments.size() ? table.alignments[c] : TableAlignment::Left;
            // The square root softens the difference between columns: lengths of 100 and 4 grow as
            // 10 to 2, not as 25 to 1. An empty column counts as 1, since with a weight of zero it
            // would get no share of the width.
            float weight = std::sqrt(
                static_cast<float>(std::max<size_t>(c < weights.size() ? weights[c] : 1, 1)));
            // With a zero basis the width is shared by weight alone; a basis taken from the
            // content would differ from row to row and break the columns apart. The inner border
            // is left off the last cell, where the table's own frame already draws the edge.
            auto cell =
                gui::div()
                    .id("cell")
                    .flex_grow(weight)
                    .flex_basis(gui::length(px(0)))
                    .min_w(px(0))
                    .flex_col()
                    .p_y(px(3.5f))
                    .p_x(px(7))
                    .border_color(look.border)
                    .when(c + 1 < row.size(), [](gui::Div d) { return std::move(d).border_r(1); })
                    .when(align == TableAlignment::Center,
                          [](gui::Div d) { return std::move(d).text_center(); })
                    .when(align == TableAlignment::Right,
                          [](gui::Div d) { return std::move(d).text_right(); })
                    .child(render_inline_text(row[c], context, window, app));
            cells.push_back(std::move(cell));
        }
        rows.push_back(gui::div()
                           .id("row")
                           .w_full()
                           .flex_row()
                           .border_color(look.border)
                           .when(r + 1 < table.rows.size(),
                                 [](gui::Div d) { return std::move(d).border_b(1); })
                           .children(std::move(cells)));
    }
    // The space below the table belongs to an outer box, so the frame closes right under the last
    // row.
    return gui::div().w_full().flex_col().pb(px(14)).child(gui::div()
                                                               .id("table")
                                                               .w_full()
                                                               .flex_col()
                                                               .border(1)
                                                               .border_color(look.border)
                                                               .rounded(gui::abs_px(look.radius))
                                                               .children(std::move(rows)));
}

// The code's text as one inline text element: syntax colours, no links, and the view's selection
// and search matches over it.
AnyElement code_text(const CellRef& cell, const std::string& shown, std::vector<HighlightRun> runs,
                     const RenderContext& context) {
    // Reveal positions count bytes of the whole document's plain text; the cell's start is what
    // turns them into offsets within `shown`.
    ByteRange range = cell->range();
    InlineTextElement element(gui::ElementId("code"), cell, shown, {}, std::move(runs));
    element.state = context.state;
    if (context.reveal && !context.reveal->empty())
        element.effects = reveal_effects(*context.reveal, range.start, shown);
    return element;
}

AnyElement render_code(const CodeBlock& code, BlockContext block, const RenderContext& context,
                       gui::Window& window, gui::App& app, const Look& look) {
    std::string shown = code.cell->text();
    std::vector<HighlightRun> runs;
    // A run that reaches past the cell's text is dropped whole, not shortened: for 10 bytes of
    // text, a run over 8-12 leaves bytes 8 and 9 without its colour.
    for (const HighlightRun& r : code.highlights)
        if (r.range.end <= shown.size())
            runs.push_back(r);
    // The view's own style wins, and the theme's monospace font and size fill in just what it
    // leaves unset.
    gui::TextStyleRefinement code_style = context.style->style;
    if (!code_style.font_family)
        code_style.font_family = look.mono_font_family;
    if (!code_style.font_size)
        code_style.font_size = gui::abs_px(look.mono_font_size);
    // `relative` makes this box the one the copy button is placed against, and the wide right
    // padding keeps code from running beneath the button. The button copies `shown`, the same
    // string that is displayed.
    auto inner = gui::div()
                     .id("codeblock")
                     .relative()
                     .flex_col()
                     .p(px(10.5f))
                     .pr(px(42))
                     .min_h(px(36))
                     .rounded(gui::abs_px(look.radius))
                     .bg(look.code_background)
                     .text_style(code_style)
                     .child(code_text(code.cell, shown, std::move(runs), context))
                     .child(gui::div().absolute().top(px(4)).right(px(4)).child(
                         button::CopyButton("copy-code", shown, button::ButtonVariant::ghost())
                             .render(window, app)));
    // The spacing sits on a box around the code, as padding on the inner one would be painted with
    // the code background.
    auto outer = gui::div().flex_col().child(std::move(inner));
    if (!block.is_last)
        outer = std::move(outer).pb(px(context.style->block_spacing));
    return outer;
}

}  // namespace

// `index` counts from zero. Bullets repeat every three levels, so depth 3 looks like depth 0.
// Ordered lists use numbers at depth 0, capitals at depth 1 and small letters below: index 0 gives
// "1. ", "A. " and "a. ".
std::string list_marker(bool ordered, uint64_t depth, size_t index) {
    if (!ordered) {
        static const char* bullets[] = {"●", "○", "▪"};
        return bullets[depth % 3];
    }
    if (depth == 0)
        return std::to_string(index + 1) + ". ";
    char base = depth == 1 ? 'A' : 'a';
    // Letters start over after 26, so index 26 shows "A. " or "a. " again and index 27 the letter
    // after it.
    return std::string(1, static_cast<char>(base + index % 26)) + ". ";
}

// A column weighs as much as its longest cell, in characters, with 120 as the ceiling so that one
// very long cell cannot squeeze its neighbours without limit: cells of 3, 200 and 10 characters
// give 120. Rows may differ in length; the result is as long as the longest row, and a column of
// empty cells stays at 0.
std::vector<size_t> table_column_weights(const Table& table) {
    std::vector<size_t> weights;
    for (const auto& row : table.rows) {
        if (weights.size() < row.size())
            weights.resize(row.size(), 0);
        for (size_t c = 0; c < row.size(); ++c) {
            size_t count = 0;
            for (const InlineItem& item : row[c].items)
                count += count_chars(item.text);
            weights[c] = std::max(weights[c], std::min<size_t>(count, 120));
        }
    }
    return weights;
}

// Span ranges count from the start of their own item, while the runs must count from the start of
// the joined text. After a first item "see " of 4 bytes, a span over 0-3 of the second becomes
// 4-7. The offset therefore grows by every item's length, including items without spans.
std::vector<HighlightRun> inline_highlights(const InlineText& text, const TextViewStyle&) {
    std::vector<HighlightRun> runs;
    size_t offset = 0;
    for (const InlineItem& item : text.items) {
        for (const StyleSpan& span : item.spans) {
            HighlightStyle style;
            if (span.bold)
                style.font_weight = 700;
            if (span.italic)
                style.font_style = FontStyle::Italic;
            if (span.strikethrough)
                style.strikethrough = Strikethrough{};
            if (span.code)
                style.background_color = role::field_well;
            if (span.link) {
                style.color = role::link_text;
                style.underline = Underline{};
            }
            runs.push_back({{span.range.start + offset, span.range.end + offset}, style});
        }
        offset += item.text.size();
    }
    return layer_highlights(runs);
}

// Cuts document-wide reveal ranges down to the part inside `text`, which begins at byte `start` of
// the plain text, and returns them as offsets into it, sorted and free of overlaps. For 10 bytes
// of text at 100, a highlight over 95-104 becomes 0-4.
std::vector<gui::TextEffect> reveal_effects(const std::vector<RevealHighlight>& reveal,
                                            size_t start, std::string_view text) {
    std::vector<gui::TextEffect> effects;
    size_t end = start + text.size();
    // Steps back over UTF-8 continuation bytes to the first byte of the character, so that no
    // effect splits one: with a two-byte character at 3-4, offset 4 becomes 3.
    auto boundary = [&](size_t i) {
        while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            --i;
        return i;
    };
    for (const RevealHighlight& h : reveal) {
        if (h.end <= start || h.start >= end || h.start >= h.end)
            continue;
        gui::TextEffect e;
        e.start = boundary(std::max(h.start, start) - start);
        e.end = boundary(std::min(h.end, end) - start);
        if (std::min(h.end, end) == end)
            e.end = text.size();
        // Both ends can step back to the same offset when they lie within one character, which
        // leaves an empty range to drop.
        if (e.start >= e.end || h.duration <= gui::Duration::zero())
            continue;
        e.opacity = h.opacity;
        e.blur = std::max(h.blur, 0.f);
        e.reveal = gui::TextReveal{h.started_at, h.duration};
        effects.push_back(e);
    }
    std::sort(effects.begin(), effects.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<gui::TextEffect> out;
    // Where two effects overlap, the one that starts first keeps its bytes and the later one is
    // cut: 0-6 and 4-9 become 0-6 and 6-9, and one over 2-5 would vanish. Comparing with the last
    // kept effect is enough because the kept ends only increase.
    for (gui::TextEffect& e : effects) {
        if (!out.empty() && e.start < out.back().end)
            e.start = out.back().end;
        if (e.start < e.end)
            out.push_back(e);
    }
    return out;
}

// Text items gather in `segment` until a picture comes; the gathered text then goes out as one
// element with the picture below it. An item that carries a picture also carries the cell for the
// text before it, and `text.cell` takes what follows the last picture.
AnyElement render_inline_text(const InlineText& text, const RenderContext& context,
                              gui::Window& /*window*/, gui::App& app) {
    Look look = Look::of(app);
    std::vector<AnyElement> children;
    InlineText segment;
    size_t index = 0;
    auto flush = [&](const CellRef& cell, size_t id) {
        std::string s;
        std::vector<ByteRange> code;
        std::vector<LinkRange> links;
        for (const InlineItem& item : segment.items) {
            for (const StyleSpan& span : item.spans) {
                // `s` holds just the items before this one here, so its size is the item's offset;
                // appending the item's text first would shift its code and link ranges.
                if (span.code)
                    code.push_back({s.size() + span.range.start, s.size() + span.range.end});
                if (span.link)
                    links.push_back(
                        {s.size() + span.range.start, s.size() + span.range.end,
                         resolve_link_target(context.style->link_base, span.link->url)});
            }
            s += item.text;
        }
        // A picture at the very start, or two in a row, leave no text to show, and then neither an
        // element is added nor the cell written.
        if (s.empty())
            return;
        // The cell receives exactly the string the element shows, so an offset into one is also
        // valid in the other.
        cell->set_text(s);
        std::vector<HighlightRun> runs = inline_highlights(segment, *context.style);
        // The colours set by `inline_highlights` serve here as marks for link and code runs; they
        // are replaced by those of the current theme's look.
        for (HighlightRun& r : runs) {
            if (r.style.color)
                r.style.color = look.strong_text;
            if (r.style.background_color)
                r.style.background_color = look.code_background;
        }
        std::vector<gui::TextEffect> effects;
        if (context.reveal && !context.reveal->empty())
            effects = reveal_effects(*context.reveal, cell->range().start, s);
        InlineTextElement shown(gui::ElementId("inline", static_cast<uint64_t>(id)), cell,
                                std::move(links), std::move(runs));
        shown.effects = std::move(effects);
        shown.code_ranges = std::move(code);
        shown.code_font = context.style->font_family.value_or(look.mono_font_family);
        shown.on_link = context.on_link;
        // An absent handler must stay absent: a lambda wrapped around it would make the element
        // believe there is a menu to open.
        shown.on_link_menu =
            context.on_link_menu
                ? LinkMenu([on = context.on_link_menu](const std::string& target, gui::Point<> at,
                                                       gui::Window& w,
                                                       gui::App& a) { on(target, at, w, a); })
                : LinkMenu();
        shown.state = context.state;
        children.push_back(gui::div()
                               .id(gui::ElementId("text", static_cast<uint64_t>(id)))
                               .flex_col()
                               .child(std::move(shown)));
        segment.items.clear();
    };
    for (const InlineItem& item : text.items) {
        if (item.image) {
            flush(item.cell, index);
            children.push_back(render_inline_image(*item.image, index, context, app));
        } else {
            segment.items.push_back(item);
        }
        ++index;
    }
    // The item count is larger than any item's index, so the closing stretch gets an id that no
    // earlier one has used.
    flush(text.cell, text.items.size());
    // Stretch ids start over in each paragraph; the paragraph's position in the source tells them
    // apart, with 0 standing in when it has none.
    return gui::div()
        .id(gui::ElementId("paragraph",
                           static_cast<uint64_t>(text.source ? text.source->start : 0)))
        .flex_col()
        .children(std::move(children));
}

// Containers pass `block` on with its depth unchanged, so a list inside a top-level quote still
// starts with the outermost marker style. Only a list item raises the depth.
AnyElement render_node(const Node& node, BlockContext block, const RenderContext& context,
                       gui::Window& window, gui::App& app) {
    Look look = Look::of(app);
    float spacing = context.style->block_spacing;
    switch (node.kind()) {
        case NodeKind::Group:
            return gui::div().id("div").flex_col().children(
                render_children(node.as<Group>()->children, block, context, window, app));
        case NodeKind::Paragraph:
            return spaced(gui::div().id("p").flex_col().child(
                              render_inline_text(node.as<Paragraph>()->text, context, window, app)),
                          block, spacing);
        case NodeKind::Heading: {
            const Heading& h = *node.as<Heading>();
            static constexpr float kFactor[] = {2.0f, 1.5f, 1.25f, 1.125f, 1.0f, 1.0f};
            static constexpr int kWeight[] = {700, 600, 600, 600, 600, 500};
            // Guards both tables, which are indexed by the level minus one. A level outside 1-6 is
            // shown at the base size and weight 400.
            bool known = h.level >= 1 && h.level <= 6;
            float base = context.style->heading_base_size;
            // A `heading_size` function replaces the factors altogether and also receives levels
            // outside 1-6. Without one, a base of 14 makes a level 2 heading 21 px.
            float size = context.style->heading_size ? (*context.style->heading_size)(h.level, base)
                                                     : base * (known ? kFactor[h.level - 1] : 1.0f);
            int weight = known ? kWeight[h.level - 1] : 400;
            return gui::div()
                .id(gui::ElementId("h", static_cast<uint64_t>(h.level)))
                .flex_row()
                .items_center()
                .pb(px(4.2f))
                .text_size(gui::abs_px(size))
                .font_weight(static_cast<gui::FontWeight>(weight))
                .child(gui::div().flex_col().flex_1().min_w(px(0)).child(
                    render_inline_text(h.text, context, window, app)));
        }
        case NodeKind::Blockquote: {
            // The rule is a box of its own beside the content, the quote's full height.
            auto quote =
                gui::div()
                    .id("blockquote")
                    .w_full()
                    .flex_row()
                    .text_color(look.muted_text)
                    .child(gui::div().w(px(3)).flex_none().bg(look.quote_border))
                    .child(gui::div().flex_col().flex_1().min_w(px(0)).p_x(px(14)).children(
                        render_children(node.as<Blockquote>()->children, block, context, window,
                                        app)));
            return spaced(gui::div().w_full().flex_col().child(std::move(quote)), block, spacing);
        }
        case NodeKind::List:
            return render_list(*node.as<List>(), block, context, window, app, look);
        case NodeKind::CodeBlock:
            return render_code(*node.as<CodeBlock>(), block, context, window, app, look);
        case NodeKind::Table:
            return render_table(*node.as<Table>(), context, window, app, look);
        case NodeKind::Break:
            return gui::div().id("break");
        case NodeKind::Divider:
            // The spacing goes on the box around the bar, as padding on the bar itself would take
            // its colour.
            return spaced(
                gui::div().flex_col().child(gui::div().id("divider").h(px(2)).bg(look.border)),
                block, spacing);
        // Kinds without a case of their own, such as a list item met outside a list, become an
        // empty box.
        default:
            return gui::div();
    }
}

// A parser error is shown as two lines in place of the document. Otherwise the root starts with a
// default `BlockContext`, which the blocks below adjust on the way down.
AnyElement render_document(const ParseResult& document, const RenderContext& context,
                           gui::Window& window, gui::App& app) {
    if (auto* error = std::get_if<1>(&document))
        return gui::div()
            .flex_col()
            .gap(px(3.5f))
            .child(gui::text("Failed to parse content"))
            .child(gui::text(*error));
    return gui::div().flex_col().w_full().child(
        render_node(std::get<0>(document)->root, BlockContext{}, context, window, app));
}

}  // namespace zephrin::components::text
