/*
 * Works out what one row shows and how, without laying its text out. The visible text comes first,
 * with syntax hidden or revealed by the caret, because highlights and cells are given as offsets
 * into it. The container columns then fix the left edge and the row's kind fixes the font size and
 * inset, and together these give the width of the text area. Only a table's words are measured
 * here, and their widths are kept in the cache that the row style may carry.
 */
#include "markdown_preview/row_text_input.h"

#include <algorithm>
#include <cmath>

#include "components/theme/roles.h"
#include "gui/element/text.h"

namespace zephrin::markdown_preview {

namespace {

// Refinements that change one field of the row's style; the others inherit.
gui::TextStyleRefinement coloured(gui::Hsla color) {
    gui::TextStyleRefinement r;
    r.color = color;
    return r;
}

gui::TextStyleRefinement on_background(gui::Hsla color) {
    gui::TextStyleRefinement r;
    r.background_color = color;
    return r;
}

gui::TextStyleRefinement struck_through() {
    gui::TextStyleRefinement r;
    r.strikethrough = gui::StrikethroughStyle{};
    return r;
}

gui::Hsla from_rgba(uint32_t v) {
    // Red is the top byte and alpha the lowest: 0xFF000080 gives 1, 0, 0 and about 0.5.
    return gui::Hsla::from_rgba(
        {static_cast<float>((v >> 24) & 0xFF) / 255.f, static_cast<float>((v >> 16) & 0xFF) / 255.f,
         static_cast<float>((v >> 8) & 0xFF) / 255.f, static_cast<float>(v & 0xFF) / 255.f});
}

// A heading's size against the body size, and its weight, by depth.
std::pair<float, gui::FontWeight> heading_font(uint8_t depth) {
    // At a body of 16, depths 1 to 4 come out at 32, 24, 20 and 18. From depth 5 on the size is
    // the body's, and only the weight sets a heading apart.
    switch (depth) {
        case 1:
            return {2.f, gui::FontWeight::Bold};
        case 2:
            return {1.5f, gui::FontWeight::Semibold};
        case 3:
            return {1.25f, gui::FontWeight::Semibold};
        case 4:
            return {1.125f, gui::FontWeight::Semibold};
        case 5:
            return {1.f, gui::FontWeight::Semibold};
        default:
            return {1.f, gui::FontWeight::Medium};
    }
}

// A column's natural width: its widest word as the header shows it, plus room around it.
std::vector<float> base_widths(const RowStyle& row_style, const TableColumns& columns, float body) {
    std::shared_ptr<ColumnWidthCache> cache = row_style.column_widths;
    // The widths hold for one body size, so a change of size makes all of them stale.
    if (cache && cache->body != body) {
        cache->widths.clear();
        cache->body = body;
    }
    if (cache) {
        // The key is an address, which a new table may be given after an old one is freed. The
        // weak pointer tells the two apart: once the old columns are gone it locks to null, the
        // comparison fails, and the widths are measured again.
        auto it = cache->widths.find(columns.get());
        if (it != cache->widths.end() && it->second.first.lock().get() == columns.get())
            return it->second.second;
    }
    gui::TextStyle style;
    style.font_family = "Geist";
    style.font_size = gui::abs_px(body);
    style.font_weight = gui::FontWeight::Semibold;
    std::vector<float> widths;
    for (const TableColumn& column : *columns) {
        float widest = 0;
        for (const std::string& word : column.words) {
            gui::TextLayout l(word, {style.to_run(word.size())}, style, row_style.rem,
                              *row_style.text_system);
            widest = std::max(widest, std::ceil(l.size_for_width(std::nullopt).width));
        }
        // The room is one body size, twice the cell padding set in `row_text_input`, and a pixel
        // more: at a body of 14, a widest word of 40.2 gives 41 + 14 + 1 = 56.
        widths.push_back(widest + body + 1);
    }
    if (cache) {
        // Tables that are gone leave their entries behind until there are many.
        if (cache->widths.size() > 256)
            std::erase_if(cache->widths, [](const auto& e) { return e.second.first.expired(); });
        // The entry refers to the columns weakly, so the cache does not keep a removed table
        // alive.
        cache->widths[columns.get()] = {std::shared_ptr<const void>(columns), widths};
    }
    return widths;
}

}  // namespace

std::string_view bullet_glyph(size_t depth) {
    switch (depth % 3) {
        case 0:
            return "\xE2\x97\x8F";  // ●
        case 1:
            return "\xE2\x97\x8B";  // ○
        default:
            return "\xE2\x96\xAA";  // ▪
    }
}

float prefix_column_width(const RowPrefix& prefix, float body) {
    if (prefix.kind == PrefixKind::Quote)
        return body;
    // At a body of 10, a marker width of 3 gives (1.8 + 0.6) × 10 = 24.
    if (prefix.marker.kind == ListMarkerKind::Ordered)
        return (0.6f * static_cast<float>(prefix.marker_width) + 0.6f) * body;
    return 1.25f * body;
}

RowTextInput row_text_input(const MarkdownPreview& m, size_t index, const RowStyle& row_style) {
    RowTextInput in;
    const MarkdownRow& row = m.row(index);
    const std::string_view source =
        std::string_view(m.text()).substr(row.start, row.end - row.start);
    const Range sel = m.selection();
    std::optional<size_t> caret_offset;
    // The caret reveals syntax only when nothing is selected, and only in the row that holds it;
    // otherwise the row is built as if there were no caret.
    if (sel.empty() && m.row_of(m.head()) == index)
        caret_offset = m.head();
    in.visible = row_visible_text(row, source, caret_offset);
    const VisibleText& visible = in.visible;

    const float body = row_style.body;
    in.body = body;
    gui::TextStyle& style = in.style;
    style.font_family = "Geist";
    style.font_size = gui::abs_px(body);
    style.line_height = gui::fraction(1.5f);
    style.color = role::preview_text;

    const RowPrefix* item = row.item();
    // The marker shows as source in the text while the caret stands in it: its column is then
    // not kept.
    const bool revealed =
        item && item->first_line && !visible.text.empty() && caret_offset &&
        *caret_offset >= item->start &&
        std::none_of(visible.removed.begin(), visible.removed.end(), [&](const Range& r) {
            // The removed ranges count from the row's start and the item's offset does not, hence
            // the subtraction.
            return r.start <= item->start - row.start && item->start - row.start < r.end;
        });
    const float side = 1.5f * body;
    // Each column starts where the one before it ends. At a body of 10, a bullet inside a quote
    // has the quote at 15 and the bullet at 25, and the text begins at 37.5, before any inset.
    float x = side;
    size_t quotes = 0;
    for (const RowPrefix& p : row.prefixes) {
        // Skipping the column also leaves `x` where it is, so the marker's source is not pushed
        // right by a column that shows nothing.
        if (revealed && &p == item)
            continue;
        PrefixColumn column;
        column.x = x;
        column.width = prefix_column_width(p, body);
        if (p.kind == PrefixKind::Quote) {
            column.shows = PrefixColumn::Shows::QuoteBar;
            ++quotes;
        } else if (p.first_line) {
            // An item's marker belongs to its first line. On later lines the column keeps its
            // width and shows nothing, so the item's text stays on one left edge.
            switch (p.marker.kind) {
                case ListMarkerKind::Task:
                    column.shows = PrefixColumn::Shows::TaskBox;
                    column.checked = p.marker.checked != 0;
                    column.offset = p.marker.offset;
                    break;
                case ListMarkerKind::Ordered:
                    column.shows = PrefixColumn::Shows::Number;
                    column.text = p.marker.text;
                    break;
                case ListMarkerKind::Bullet:
                    column.shows = PrefixColumn::Shows::Bullet;
                    column.text = std::string(bullet_glyph(p.depth));
                    break;
            }
        }
        x += column.width;
        in.columns.push_back(std::move(column));
    }
    // An unset `task` means that the innermost item has no box drawn on this row, which differs
    // from a box that is not ticked.
    if (item && item->first_line && !revealed && item->marker.kind == ListMarkerKind::Task)
        in.task = item->marker.checked != 0;

    auto to_visible = [&](Range r) {
        return std::pair{offset_to_visible(row, visible, r.start),
                         offset_to_visible(row, visible, r.end)};
    };
    // Takes offsets in the document, not in the visible text. A range whose text is all hidden
    // maps to two equal ends and adds no highlight.
    auto add = [&](Range r, gui::TextStyleRefinement refinement) {
        auto [a, b] = to_visible(r);
        if (a < b)
            in.highlights.push_back({a, b, std::move(refinement)});
    };
    const float code_size = body * 13.f / 14.f;
    switch (row.kind.tag) {
        case RowKindTag::Heading: {
            const auto [scale, weight] = heading_font(row.kind.depth);
            style.font_size = gui::abs_px(body * scale);
            style.font_weight = weight;
            break;
        }
        case RowKindTag::Code:
            style.font_family = "Geist Mono";
            style.font_size = gui::abs_px(code_size);
            in.code = true;
            in.inset = 0.75f * body;
            break;
        case RowKindTag::FrontMatter:
            style.font_family = "Geist Mono";
            style.font_size = gui::abs_px(code_size);
            style.color = role::muted_text_hsla;
            in.code = true;
            in.inset = 0.75f * body;
            break;
        case RowKindTag::Html:
            style.font_family = "Geist Mono";
            style.font_size = gui::abs_px(code_size);
            style.color = role::muted_text_hsla;
            break;
        case RowKindTag::TableRow:
            in.table = true;
            in.table_header = row.kind.table.header;
            in.table_last = row.kind.table.last;
            if (row.kind.table.header)
                style.font_weight = gui::FontWeight::Semibold;
            for (size_t p : row.kind.table.pipes)
                add({p, p + 1}, coloured(role::field_guide));
            break;
        case RowKindTag::TableDelimiter:
            // Source to edit only while the caret is in it; otherwise the header's bottom line
            // is all there is of it.
            if (!(sel.empty() && row.start <= m.head() && m.head() <= row.end))
                in.empty_delimiter = true;
            // Set with or without the caret, so the delimiter row has the same inset and vertical
            // padding in both states.
            in.table = true;
            style.color = role::muted_text_hsla;
            style.font_family = "Geist Mono";
            style.font_size = gui::abs_px(code_size);
            break;
        case RowKindTag::Rule:
            in.rule = true;
            break;
        default:
            break;
    }
    // A table's border takes a pixel on either side of its text.
    if (in.table)
        in.inset = 1;
    // The kinds above may have changed the font size, so the pixel values are taken only now: a
    // heading of depth 1 at a body of 14 has a size of 28 and a line height of 42.
    in.font_size = style.font_size.value;
    in.line_height = in.font_size * 1.5f;
    in.cell_padding = body * 0.5f;
    in.pad_y = in.code ? 6.f : in.table ? body * 0.25f : 2.f;
    in.text_left = x + in.inset;
    in.text_right = side + in.inset;
    // Deep nesting or a narrow list could leave no width, or a negative one; the text then still
    // gets one font size. A plain row at a body of 14 in a list 600 wide has 600 - 21 - 21 = 558.
    in.text_width = std::max(row_style.list_width - in.text_left - in.text_right, in.font_size);

    // A done task reads as done: muted and struck through on its first line, unless the caret
    // shows the item's own source there.
    const bool done_task = in.task && *in.task;
    // Runs after the switch, so a quoted heading or code line is muted too, whatever colour its
    // kind chose.
    if (done_task || quotes > 0)
        style.color = role::muted_text_hsla;
    for (const CodeHighlight& h : row.highlights)
        add(h.range, coloured(from_rgba(h.rgba)));
    for_each_drawn_span(row, [&](Range range, SpanStyle span_style) {
        gui::TextStyleRefinement r;
        switch (span_style) {
            case SpanStyle::Strong:
                r.font_weight = gui::FontWeight::Bold;
                break;
            case SpanStyle::Emphasis:
                r.font_style = gui::FontStyle::Italic;
                break;
            case SpanStyle::Strikethrough:
                r.strikethrough = gui::StrikethroughStyle{};
                break;
            case SpanStyle::Code:
                r.font_family = "Geist Mono";
                r.background_color = role::subtle_overlay;
                break;
            case SpanStyle::Link:
                r.color = role::link_text;
                r.underline = gui::UnderlineStyle{};
                break;
            case SpanStyle::Marker:
            case SpanStyle::Raw:
                r.color = role::muted_text_hsla;
                break;
        }
        add(range, std::move(r));
    });
    // These ends are already offsets in the visible text, so they must not go through `add`, which
    // would map them a second time.
    if (done_task && !visible.text.empty())
        in.highlights.push_back({0, visible.text.size(), struck_through()});
    // A match may run over several rows. The mapping clamps its ends to this row, so each row
    // marks its own part, and a match that merely touches the row comes out empty and is dropped
    // by `add`.
    for (const Range& match : m.matches())
        if (match.end >= row.start && match.start <= row.end)
            add(match, on_background(role::field_selection));

    // Words cannot be measured without a text system; the row then has no cells.
    if (row.is(RowKindTag::TableRow) && row.kind.table.columns &&
        !row.kind.table.columns->empty() && row_style.text_system) {
        const auto& columns = *row.kind.table.columns;
        std::vector<float> widths = base_widths(row_style, row.kind.table.columns, body);
        for (size_t k = 0; k < columns.size(); ++k) {
            // A line with fewer cells than the table has columns gets empty ones at its end.
            Range range{visible.text.size(), visible.text.size()};
            if (k < row.kind.table.cells.size()) {
                auto [a, b] = to_visible(row.kind.table.cells[k]);
                // The end is kept from falling before the start, so a cell's range is at worst
                // empty.
                range = {a, std::max(a, b)};
            }
            in.cells.push_back({range, columns[k].weight, widths[k], columns[k].alignment});
        }
    }
    return in;
}

}  // namespace zephrin::markdown_preview
