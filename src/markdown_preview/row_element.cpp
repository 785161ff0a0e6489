#include "markdown_preview/row_element.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/layout/layout_engine.h"
#include "gui/scene/scene.h"
#include "gui/window/window.h"
#include "zoom/zoom.h"

namespace zephrin::markdown_preview {

namespace {

// The space above the first row: its own line height, in whole pixels.
float first_row_lead(float line_height) {
    return std::ceil(line_height);
}

// Of code blocks and the table's outer corners.
constexpr float kCornerRadius = 6;

std::vector<gui::TextRun> runs_for(const std::string& text, const gui::TextStyle& base,
                                   const std::vector<gui::Highlight>& highlights) {
    std::vector<gui::TextRun> runs;
    size_t pos = 0;
    for (const auto& h : gui::combine_highlights(highlights)) {
        size_t start = std::min(h.start, text.size()), end = std::min(h.end, text.size());
        if (start >= end)
            continue;
        if (pos < start)
            runs.push_back(base.to_run(start - pos));
        gui::TextStyle style = base;
        h.style.apply_to(style);
        runs.push_back(style.to_run(end - start));
        pos = end;
    }
    if (pos < text.size() || runs.empty())
        runs.push_back(base.to_run(text.size() - pos));
    return runs;
}

void fill(gui::Window& window, gui::Bounds<> bounds, gui::Hsla color, float radius = 0) {
    gui::Quad q;
    q.bounds = bounds;
    q.background = color;
    q.corner_radii = gui::Corners<>::all(radius);
    window.scene().paint_quad(q);
}

std::vector<gui::Highlight> clip_highlights(const std::vector<gui::Highlight>& highlights,
                                            Range range) {
    std::vector<gui::Highlight> out;
    for (const gui::Highlight& h : highlights) {
        size_t a = std::max(h.start, range.start), b = std::min(h.end, range.end);
        if (a < b)
            out.push_back({a - range.start, b - range.start, h.style});
    }
    return out;
}

// A task box is one body size square.
float task_side(float body) {
    return std::round(body);
}

// The text layouts of a row's input: the whole text, then one per table cell.
std::vector<std::shared_ptr<gui::TextLayout>> shape_row(const RowTextInput& input, float rem,
                                                        gui::TextSystem& text_system) {
    const std::string& text = input.visible.text;
    std::vector<std::shared_ptr<gui::TextLayout>> out;
    out.push_back(std::make_shared<gui::TextLayout>(
        text, runs_for(text, input.style, input.highlights), input.style, rem, text_system));
    for (const CellSpec& c : input.cells) {
        std::string cell_text = text.substr(c.range.start, c.range.length());
        auto runs = runs_for(cell_text, input.style, clip_highlights(input.highlights, c.range));
        out.push_back(std::make_shared<gui::TextLayout>(std::move(cell_text), std::move(runs),
                                                        input.style, rem, text_system));
    }
    return out;
}

// The layout placed across `width`: a table row's cells, or the whole text.
RowTextLayout place(const RowTextInput& input,
                    const std::vector<std::shared_ptr<gui::TextLayout>>& shaped, float width) {
    if (input.cells.empty())
        return place_row_text(input.visible.text, {shaped.front()}, {}, 0, width,
                              shaped.front()->line_height());
    return place_row_text(input.visible.text, {shaped.begin() + 1, shaped.end()}, input.cells,
                          input.cell_padding, width, shaped.front()->line_height());
}

class RowElement final : public gui::Element {
public:
    RowElement(size_t index, RowTextInput input, std::optional<size_t> caret,
               std::optional<Range> selection, std::optional<Range> marked, RowContext context,
               ImageStore::Image image)
        : index_(index),
          input_(std::move(input)),
          caret_(caret),
          selection_(selection),
          marked_(marked),
          context_(std::move(context)),
          image_(std::move(image)) {}

    // The picture below the row's text: fitted to the width, never enlarged, at most 480 px.
    static gui::Size<> image_size(const ImageStore::Image& image, float width) {
        if (!image || image->width <= 0 || image->height <= 0)
            return {0, 0};
        float w = std::min(static_cast<float>(image->width), std::max(1.f, width));
        float h = w * static_cast<float>(image->height) / static_cast<float>(image->width);
        if (h > 480) {
            w *= 480 / h;
            h = 480;
        }
        return {w, h};
    }

    gui::LayoutId request_layout(gui::Window& window, gui::App&) override {
        shaped_ = shape_row(input_, window.rem_size(), window.text_system());
        // The row's full width whatever holds it (a task's row sits in a box of its own), so
        // that its text wraps at that width and not at its own natural one.
        gui::LayoutStyle box;
        box.size.width = gui::length(gui::fraction(1));
        return window.layout_engine().request_measured_layout(
            box, [shaped = shaped_, sides = input_.text_left + input_.text_right,
                  pad = input_.pad_y, image = image_, cells = input_.cells,
                  padding = input_.cell_padding](gui::Size<std::optional<gui::Pixels>> known,
                                                 gui::Size<gui::AvailableSpace> available) {
                const auto& layout = shaped.front();
                std::optional<gui::Pixels> width = known.width;
                if (!width && available.width.kind == gui::AvailableSpace::Kind::Definite)
                    width = available.width.value;
                std::optional<gui::Pixels> text_width;
                if (width)
                    text_width = std::max(1.f, *width - sides);
                gui::Size<> size = layout->size_for_width(text_width);
                if (!cells.empty()) {
                    // The row is as tall as its tallest cell; without a width nothing wraps.
                    float natural = 0;
                    for (const CellSpec& c : cells)
                        natural += c.base_width;
                    auto boxes = cell_boxes(cells, text_width.value_or(natural), padding);
                    size = {text_width.value_or(natural), layout->line_height()};
                    for (size_t i = 0; i < cells.size(); ++i) {
                        std::optional<gui::Pixels> w;
                        if (text_width)
                            w = boxes[i].second;
                        size.height =
                            std::max(size.height, shaped[i + 1]->size_for_width(w).height);
                    }
                }
                size.height = std::max(size.height, layout->line_height()) + pad * 2;
                if (image)
                    size.height += image_size(image, text_width.value_or(size.width)).height + 6;
                size.width = width.value_or(size.width + sides);
                return size;
            });
    }

    float text_width(gui::Bounds<> bounds) const {
        return std::max(1.f, bounds.size.width - input_.text_left - input_.text_right);
    }
    gui::Point<> text_origin(gui::Bounds<> bounds) const {
        return {bounds.origin.x + input_.text_left, bounds.origin.y + input_.pad_y};
    }

    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App&) override {
        layout_ = place(input_, shaped_, text_width(bounds));
        layout_.origin = text_origin(bounds);
        if (caret_ && context_.reveal)
            reveal_caret(bounds, window);
    }

    // Scrolls the list so that the caret shows, a line of room around it: a tall row may
    // hold the caret far from its top, which revealing the row alone would not show.
    void reveal_caret(gui::Bounds<> bounds, gui::Window& window) {
        const auto viewport = context_.list.viewport_bounds();
        if (!viewport)
            return;
        const float lh = layout_.line_height;
        const float margin = context_.reveal_margin ? lh : 0;
        const float y =
            bounds.origin.y + input_.pad_y + layout_.position_for_offset(*caret_, affinity_).y;
        const float top = y - margin, bottom = y + lh + margin;
        const float view_top = viewport->origin.y;
        const float view_bottom = view_top + viewport->size.height;
        float by = 0;
        if (bottom - top >= view_bottom - view_top)
            by = y - view_top - (viewport->size.height - lh) * 0.5f;
        else if (bottom > view_bottom)
            by = bottom - view_bottom;
        else if (top < view_top)
            by = top - view_top;
        // Never past the list's ends: the first row's caret has no room to keep above it.
        const float offset = context_.list.scroll_offset();
        by = std::clamp(by, -offset,
                        std::max(0.f, context_.list.max_offset_for_scrollbar() - offset));
        if (std::abs(by) < 0.5f)
            return;
        context_.list.scroll_by(by);
        window.refresh();
    }

    // The selection over every visual line it touches: where it runs on past a line, to the
    // cell's edge (a table cell or a wrapped line) or, past the row's last line break, a stub.
    void paint_selection(gui::Point<> origin, gui::Window& window) {
        if (!selection_ || selection_->empty())
            return;
        const float lh = layout_.line_height;
        const size_t s = selection_->start, e = selection_->end;
        const auto lines = layout_.visual_lines();
        for (size_t k = 0; k < lines.size(); ++k) {
            const VisualLine& v = lines[k];
            const CellLayout& cell = layout_.cells[v.cell];
            const bool last_cell = v.cell + 1 == layout_.cells.size();
            const size_t from = std::max(v.start, s), to = std::min(v.end, e);
            const bool continues = e > v.end;
            const bool stub = last_cell && continues && v.line_end;
            if (from > to || (from == to && !stub && !(continues && v.line_end && !last_cell)))
                continue;
            // A source line that ends inside the row also has its line break selected.
            float x0 = layout_.position_for_offset(from, Affinity::Downstream).x;
            float x1 = to >= v.end ? v.x + (to == v.start ? 0 : line_width(v))
                                   : layout_.position_for_offset(to, Affinity::Downstream).x;
            if (from == v.start)
                x0 = v.x;
            if (stub)
                x1 += lh * 0.3f;
            else if (continues && (!v.line_end || !last_cell))
                x1 = std::max(x1, cell.x + cell.width);
            fill(window, {{origin.x + x0, origin.y + v.y}, {std::max(1.f, x1 - x0), lh}},
                 selection_color_);
        }
    }

    float line_width(const VisualLine& v) const {
        const auto& lines =
            layout_.cells[v.cell].text->lines_for_width(layout_.cells[v.cell].width);
        const float lh = layout_.line_height;
        const size_t k = lh > 0 ? static_cast<size_t>(std::max(0.f, std::round(v.y / lh))) : 0;
        return k < lines.size() ? lines[k].width : 0;
    }

    void paint_text(gui::Point<> origin, gui::Window& window) {
        const float lh = layout_.line_height;
        for (const CellLayout& cell : layout_.cells) {
            const auto& lines = cell.text->lines_for_width(cell.width);
            for (size_t k = 0; k < lines.size(); ++k)
                gui::paint_text_line(
                    window, lines[k],
                    {origin.x + cell.x + cell_align_offset(cell.align, cell.width, lines[k].width),
                     origin.y + lh * static_cast<float>(k)},
                    lh, cell.text->font_size());
        }
    }

    // The input method's composition, underlined where it lies on one visual line.
    void paint_marked(gui::Point<> origin, gui::Window& window) {
        if (!marked_ || marked_->empty())
            return;
        const VisualLine a = layout_.line_of(marked_->start, Affinity::Downstream);
        const VisualLine b = layout_.line_of(marked_->end, Affinity::Upstream);
        if (a.cell != b.cell || a.y != b.y)
            return;
        const float xa = layout_.position_for_offset(marked_->start, Affinity::Downstream).x;
        const float xb = layout_.position_for_offset(marked_->end, Affinity::Upstream).x;
        fill(window,
             {{origin.x + xa, origin.y + a.y + layout_.line_height - 2},
              {std::max(1.f, xb - xa), 1}},
             input_.style.color);
    }

    // The containers' columns left of the text: quote bars the row's full height, and on an
    // item's first line its bullet or number, at the body size whatever the row's own.
    void paint_columns(gui::Bounds<> bounds, gui::Point<> origin, gui::Window& window) {
        const float body = input_.body;
        const float lh = layout_.line_height;
        for (const PrefixColumn& c : input_.columns) {
            const float left = bounds.origin.x + c.x;
            if (c.shows == PrefixColumn::Shows::QuoteBar) {
                fill(window, {{left, bounds.origin.y}, {3, bounds.size.height}}, role::field_guide);
                continue;
            }
            if (c.shows != PrefixColumn::Shows::Bullet && c.shows != PrefixColumn::Shows::Number)
                continue;
            gui::TextStyle ms;
            ms.font_family = "Geist";
            ms.color = role::muted_text_hsla;
            const bool bullet = c.shows == PrefixColumn::Shows::Bullet;
            ms.font_size = gui::abs_px(bullet ? body * 0.5f : body);
            gui::TextLayout marker(c.text, {ms.to_run(c.text.size())}, ms, window.rem_size(),
                                   window.text_system());
            const auto& lines = marker.lines_for_width(std::nullopt);
            if (lines.empty())
                continue;
            // A bullet is centred in its column; a number ends a little short of the text.
            const float x = bullet ? left + (c.width - lines[0].width) * 0.5f
                                   : left + c.width - body * 0.4f - lines[0].width;
            gui::paint_text_line(window, lines[0], {x, origin.y}, lh, marker.font_size());
        }
    }

    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App&) override {
        const gui::Point<> origin = *layout_.origin;
        const float width = text_width(bounds);
        const float lh = layout_.line_height;
        paint_columns(bounds, origin, window);
        if (input_.code) {
            const float pad = input_.inset;
            fill(window, {{origin.x - pad, bounds.origin.y}, {width + pad * 2, bounds.size.height}},
                 role::field_well, kCornerRadius);
        }
        if (input_.table) {
            // The table's frame, row by row: sides and a bottom line on every row, the top line
            // on the header; the header's top corners and the last row's bottom ones rounded.
            gui::Quad frame;
            frame.bounds = {{origin.x - 1, bounds.origin.y}, {width + 2, bounds.size.height}};
            frame.border_widths = {input_.table_header ? 1.f : 0.f, 1, 1, 1};
            frame.border_color = role::field_guide;
            if (input_.table_header)
                frame.corner_radii.top_left = frame.corner_radii.top_right = kCornerRadius;
            if (input_.table_last)
                frame.corner_radii.bottom_left = frame.corner_radii.bottom_right = kCornerRadius;
            window.scene().paint_quad(frame);
            for (size_t i = 1; i < layout_.cells.size(); ++i)
                fill(window,
                     {{origin.x + layout_.cells[i].x - input_.cell_padding, bounds.origin.y},
                      {1, bounds.size.height}},
                     role::field_guide);
        }
        if (input_.rule && input_.visible.text.empty())
            fill(window, {{origin.x, bounds.origin.y + bounds.size.height / 2}, {width, 1}},
                 role::field_guide);
        std::optional<gui::Bounds<>> task_box;
        for (const PrefixColumn& c : input_.columns)
            if (c.shows == PrefixColumn::Shows::TaskBox) {
                // The box itself is the icon element beside this one; its place is kept for
                // the press that toggles it.
                const float side = task_side(input_.body);
                task_box = gui::Bounds<>{
                    {bounds.origin.x + c.x + (c.width - side) * 0.5f, origin.y + (lh - side) / 2},
                    {side, side}};
            }
        paint_selection(origin, window);
        paint_text(origin, window);
        paint_marked(origin, window);
        if (image_) {
            gui::Size<> is = image_size(image_, width);
            const size_t lines = std::max<size_t>(layout_.visual_lines().size(), 1);
            const float top = origin.y + lh * static_cast<float>(lines) + 6;
            gui::ImagePrimitive img;
            img.bounds = {{origin.x, top}, is};
            img.corner_radii = gui::Corners<>::all(4);
            img.image = image_;
            window.scene().paint_image(img);
        }
        if (caret_ && context_.focused && context_.caret_visible) {
            gui::Point<> p = layout_.position_for_offset(*caret_, affinity_);
            fill(window, {{origin.x + p.x, origin.y + p.y}, {1.5f, lh}}, role::accent_hsla);
        }
        RowPaints& paints = *context_.paints;
        paints[index_] = RowPaint{layout_, bounds, input_.visible, task_box,
                                  index_ == 0 ? first_row_lead(input_.line_height) : 0.f};
        drop_rows_scrolled_away(paints);
    }

    std::string debug_name() const override {
        return "markdown-row \"" + input_.visible.text + "\"";
    }

    void set_selection_color(gui::Hsla color) { selection_color_ = color; }

    // Only the rows the list placed in this frame keep what they drew: pointer hits look at no
    // other row, and the geometry lays any other row out again when asked. A paint kept for every
    // row ever drawn would hold the shaped text of the whole document once it was scrolled
    // through. The rows placed are a run of indices around this one, so what lies past either
    // end of the run goes.
    void drop_rows_scrolled_away(RowPaints& paints) const {
        const gui::ListState& list = context_.list;
        if (!list.bounds_for_item(index_))
            return;
        while (!paints.empty() && paints.begin()->first < index_ &&
               !list.bounds_for_item(paints.begin()->first))
            paints.erase(paints.begin());
        while (!paints.empty() && std::prev(paints.end())->first > index_ &&
               !list.bounds_for_item(std::prev(paints.end())->first))
            paints.erase(std::prev(paints.end()));
    }
    void set_affinity(Affinity affinity) { affinity_ = affinity; }

private:
    size_t index_;
    RowTextInput input_;
    std::optional<size_t> caret_;
    std::optional<Range> selection_;
    std::optional<Range> marked_;
    RowContext context_;
    ImageStore::Image image_;
    gui::Hsla selection_color_{role::field_selection};
    Affinity affinity_{Affinity::Downstream};
    std::vector<std::shared_ptr<gui::TextLayout>> shaped_;
    RowTextLayout layout_;
};

}  // namespace

RowTextLayout layout_row_text(const RowTextInput& input, const RowStyle& style, float width) {
    if (!style.text_system)
        return {};
    return place(input, shape_row(input, style.rem, *style.text_system), width);
}

namespace {

// The first row keeps a line's height of space above it and the last one room to scroll past
// the document's end, so neither sits against the list's edge.
gui::AnyElement frame_row(gui::AnyElement element, size_t index, size_t rows, float line,
                          float body) {
    const bool first = index == 0;
    const bool last = index + 1 == rows;
    // Named by its index, so a row can be found in the element tree.
    return gui::AnyElement(
        gui::div()
            .id(gui::ElementId("markdown-row", static_cast<uint64_t>(index)))
            .w_full()
            .when(first, [&](gui::Div d) { return std::move(d).pt(gui::px(first_row_lead(line))); })
            .when(last, [&](gui::Div d) { return std::move(d).pb(gui::px(8 * body)); })
            .child(std::move(element)));
}

}  // namespace

gui::AnyElement render_row(const RowContext& context, size_t index, gui::Window& window,
                           gui::App& app) {
    const PreviewView& view = app.read(context.entity);
    const MarkdownPreview& m = view.model();
    if (index >= m.row_count())
        return gui::AnyElement(std::string());
    RowTextInput input = row_text_input(m, index, *context.style);
    if (input.empty_delimiter)
        return frame_row(gui::AnyElement(gui::div().w_full().h(gui::px(0))), index, m.row_count(),
                         input.line_height, input.body);
    const MarkdownRow& row = m.row(index);
    const Range sel = m.selection();
    const bool caret_here = m.row_of(m.head()) == index;
    const VisibleText& visible = input.visible;
    auto to_visible = [&](Range r) {
        return Range{offset_to_visible(row, visible, r.start),
                     offset_to_visible(row, visible, r.end)};
    };
    std::optional<size_t> caret;
    if (caret_here)
        caret = offset_to_visible(row, visible, m.head());
    std::optional<Range> selection;
    if (!sel.empty() && sel.end >= row.start && sel.start <= row.end) {
        selection = to_visible({std::max(sel.start, row.start), std::min(sel.end, row.end)});
        if (sel.end > row.end)
            selection->end = visible.text.size() + 1;
    }
    std::optional<Range> marked;
    if (auto mr = m.marked_range(); mr && mr->start >= row.start && mr->end <= row.end)
        marked = to_visible(*mr);
    ImageStore::Image image;
    if (row.is(RowKindTag::Image) && context.images) {
        if (auto resource = resolve_image(row.kind.url, context.folder)) {
            auto weak = context.entity.downgrade();
            auto answer = context.images->lookup(*resource, app, [weak, &app] {
                (void)weak.update(app,
                                  [](PreviewView&, gui::Context<PreviewView>& c) { c.notify(); });
            });
            // Loading or failed: no placeholder, the row shows its text only.
            if (auto* ready = std::get_if<ImageStore::Image>(&answer))
                image = *ready;
        }
    }
    const std::optional<bool> task = input.task;
    std::optional<PrefixColumn> task_column;
    for (const PrefixColumn& c : input.columns)
        if (c.shows == PrefixColumn::Shows::TaskBox)
            task_column = c;
    const float body = input.body;
    const float line = input.line_height;
    const float pad_y = input.pad_y;
    RowElement row_element(index, std::move(input), caret, selection, marked, context,
                           std::move(image));
    // A selection in a preview without the focus is fainter; one that is the find bar's current
    // match stands out from the other matches.
    gui::Hsla selection_color = role::field_selection;
    if (m.find_open()) {
        if (auto cur = m.current_match();
            cur && *cur < m.matches().size() && m.matches()[*cur] == sel)
            selection_color.l = std::min(1.f, selection_color.l * 1.6f);
    } else if (!context.focused) {
        selection_color = role::unfocused_preview_selection;
    }
    row_element.set_selection_color(selection_color);
    row_element.set_affinity(caret_here ? m.affinity() : Affinity::Downstream);
    gui::AnyElement element(std::move(row_element));
    (void)window;
    if (!task || !task_column)
        return frame_row(std::move(element), index, m.row_count(), line, body);
    // The task box in its column beside the item's first line, named by its check character
    // so it can be found; the preview's press toggles it.
    const float side = task_side(body);
    auto with_task =
        gui::div()
            .relative()
            .w_full()
            .child(std::move(element))
            .child(
                gui::div()
                    .id(gui::ElementId("markdown-task", static_cast<uint64_t>(task_column->offset)))
                    .absolute()
                    .left(gui::px(task_column->x + (task_column->width - side) * 0.5f))
                    .top(gui::px(pad_y + (line - side) / 2))
                    .size(gui::px(side))
                    .child(gui::svg()
                               .path(*task ? "icons/checkbox-fill.svg" : "icons/square-line.svg")
                               .size(gui::px(side))
                               .color(*task ? role::link_text : role::muted_text_hsla)));
    return frame_row(gui::AnyElement(std::move(with_task)), index, m.row_count(), line, body);
}

}  // namespace zephrin::markdown_preview
