#include "markdown_preview/row_element.h"

#include <algorithm>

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

// The colours the preview draws with: the rich text's roles.
constexpr gui::Hsla kBorder = role::field_guide;
constexpr gui::Hsla kBright = role::link_text;
constexpr gui::Hsla kMuted = role::muted_text_hsla;
constexpr gui::Hsla kInlineCode = role::subtle_overlay;
constexpr gui::Hsla kCodeBlock = role::field_well;
constexpr gui::Hsla kSelection = role::field_selection;
constexpr gui::Hsla kCaret = role::accent_hsla;
// Rows' own text colour, the same whatever the theme.
constexpr gui::Hsla kText = role::preview_text;

constexpr float kQuoteIndent = 16;
// Of code blocks and the table's outer corners.
constexpr float kCornerRadius = 6;
constexpr float kListIndent = 24;

gui::Hsla from_rgba(uint32_t v) {
    return gui::Hsla::from_rgba(
        {static_cast<float>((v >> 24) & 0xFF) / 255.f, static_cast<float>((v >> 16) & 0xFF) / 255.f,
         static_cast<float>((v >> 8) & 0xFF) / 255.f, static_cast<float>(v & 0xFF) / 255.f});
}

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

struct Decor {
    size_t quotes{0};
    float indent{0};
    std::optional<std::string> marker;  // bullet or number, on an item's first line
    bool bullet{false};
    std::optional<bool> task;  // a task box: ticked or not
    bool code{false};
    bool rule{false};
    bool table{false};
    bool table_header{false};
    bool table_last{false};
};

// A task box is one body size square.
float task_side(float body) {
    return std::round(body);
}

class RowElement final : public gui::Element {
public:
    RowElement(size_t index, std::string text, std::vector<gui::Highlight> highlights,
               gui::TextStyle style, Decor decor, std::optional<size_t> caret,
               std::optional<Range> selection, std::optional<Range> marked, RowContext context,
               VisibleText visible, ImageStore::Image image, std::vector<CellSpec> cells,
               float cell_padding)
        : index_(index),
          text_(std::move(text)),
          highlights_(std::move(highlights)),
          style_(std::move(style)),
          decor_(std::move(decor)),
          caret_(caret),
          selection_(selection),
          marked_(marked),
          context_(std::move(context)),
          visible_(std::move(visible)),
          image_(std::move(image)),
          cells_(std::move(cells)),
          cell_padding_(cell_padding) {}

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

    float pad_y() const { return decor_.code ? 6.f : decor_.table ? 3.f : 2.f; }
    float pad_x() const { return decor_.code ? 12.f : decor_.table ? 6.f : 0.f; }

    gui::LayoutId request_layout(gui::Window& window, gui::App&) override {
        layout_ =
            std::make_shared<gui::TextLayout>(text_, runs_for(text_, style_, highlights_), style_,
                                              window.rem_size(), window.text_system());
        cell_layouts_.clear();
        for (const CellSpec& c : cells_) {
            std::string cell_text = text_.substr(c.range.start, c.range.length());
            auto runs = runs_for(cell_text, style_, clip_highlights(highlights_, c.range));
            cell_layouts_.push_back(
                std::make_shared<gui::TextLayout>(std::move(cell_text), std::move(runs), style_,
                                                  window.rem_size(), window.text_system()));
        }
        // The row's full width whatever holds it (a task's row sits in a box of its own), so
        // that its text wraps at that width and not at its own natural one.
        gui::LayoutStyle box;
        box.size.width = gui::length(gui::fraction(1));
        return window.layout_engine().request_measured_layout(
            box, [layout = layout_, indent = decor_.indent + pad_x() * 2, pad = pad_y(),
                  image = image_, cells = cells_, cell_layouts = cell_layouts_,
                  padding = cell_padding_](gui::Size<std::optional<gui::Pixels>> known,
                                           gui::Size<gui::AvailableSpace> available) {
                std::optional<gui::Pixels> width = known.width;
                if (!width && available.width.kind == gui::AvailableSpace::Kind::Definite)
                    width = available.width.value;
                std::optional<gui::Pixels> text_width;
                if (width)
                    text_width = std::max(1.f, *width - indent);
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
                            std::max(size.height, cell_layouts[i]->size_for_width(w).height);
                    }
                }
                size.height = std::max(size.height, layout->line_height()) + pad * 2;
                if (image)
                    size.height += image_size(image, text_width.value_or(size.width)).height + 6;
                size.width = width.value_or(size.width + indent);
                return size;
            });
    }

    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App&) override {
        const float width = std::max(1.f, bounds.size.width - decor_.indent - pad_x() * 2);
        layout_->lines_for_width(width);
        auto boxes = cell_boxes(cells_, width, cell_padding_);
        for (size_t i = 0; i < cell_layouts_.size(); ++i)
            cell_layouts_[i]->lines_for_width(boxes[i].second);
        if (caret_ && context_.reveal)
            reveal_caret(bounds, width, window);
    }

    // Where the caret stands, from the text's origin.
    gui::Point<> caret_point(float width) const {
        auto boxes = cell_boxes(cells_, width, cell_padding_);
        for (size_t i = 0; i < cells_.size(); ++i) {
            const CellSpec& c = cells_[i];
            if (*caret_ < c.range.start || *caret_ > c.range.end)
                continue;
            gui::Point<> p = cell_layouts_[i]->position_for_index(*caret_ - c.range.start);
            return {boxes[i].first + p.x, p.y};
        }
        return text_caret(width);
    }

    // The caret in a row of one text: at a wrap point it is drawn at the end of the upper
    // line when its affinity says so, else at the start of the lower one.
    gui::Point<> text_caret(float width) const {
        const auto& lines = layout_->lines_for_width(width);
        if (affinity_)
            for (size_t k = 0; k + 1 < lines.size(); ++k)
                if (lines[k].end == *caret_)
                    return {lines[k].width, layout_->line_height() * static_cast<float>(k)};
        return layout_->position_for_index(*caret_);
    }

    // Scrolls the list so that the caret shows, a line of room around it: a tall row may
    // hold the caret far from its top, which revealing the row alone would not show.
    void reveal_caret(gui::Bounds<> bounds, float width, gui::Window& window) {
        const auto viewport = context_.list.viewport_bounds();
        if (!viewport)
            return;
        const float lh = layout_->line_height();
        const float margin = context_.reveal_margin ? lh : 0;
        const float y = bounds.origin.y + pad_y() + caret_point(width).y;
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

    // A table row: each cell's text in its own column, the dividers between them, the
    // selection within each cell (filled to the cell's edge where it runs on) and the caret.
    void paint_cells(gui::Bounds<> bounds, gui::Point<> origin, float width, gui::Window& window) {
        const float lh = layout_->line_height();
        auto boxes = cell_boxes(cells_, width, cell_padding_);
        for (size_t i = 1; i < boxes.size(); ++i)
            fill(window,
                 {{origin.x + boxes[i].first - cell_padding_, bounds.origin.y},
                  {1, bounds.size.height}},
                 kBorder);
        std::vector<CellPaint> painted;
        for (size_t i = 0; i < cells_.size(); ++i) {
            const CellSpec& c = cells_[i];
            gui::TextLayout& cl = *cell_layouts_[i];
            const auto [bx, bw] = boxes[i];
            const auto& lines = cl.lines_for_width(bw);
            auto line_x = [&](size_t li) {
                return origin.x + bx +
                       (li < lines.size() ? cell_align_offset(c.align, bw, lines[li].width)
                                          : cell_align_offset(c.align, bw, 0));
            };
            if (selection_ && !selection_->empty()) {
                const size_t s = c.range.start, e = c.range.end;
                const bool runs_on = selection_->end > e;
                const size_t a = std::max(selection_->start, s), b = std::min(selection_->end, e);
                if (a < b || (a == b && runs_on && a >= s && selection_->start <= e)) {
                    for (size_t li = 0; li < std::max<size_t>(lines.size(), 1); ++li) {
                        const size_t ls = li < lines.size() ? lines[li].start : 0;
                        const size_t le = li < lines.size() ? lines[li].end : 0;
                        const size_t la = std::max(a - s, ls), lb = std::min(b - s, le);
                        const bool last_line = li + 1 >= lines.size();
                        if (la > lb || (la == lb && !(runs_on && last_line)))
                            continue;
                        float xa = cl.position_for_index(la).x;
                        float xb = cl.position_for_index(lb).x;
                        float left = line_x(li) + xa, right = line_x(li) + xb;
                        if (runs_on && last_line)
                            right = i + 1 == cells_.size() ? right + lh * 0.3f
                                                           : std::max(right, origin.x + bx + bw);
                        fill(window,
                             {{left, origin.y + lh * static_cast<float>(li)},
                              {std::max(1.f, right - left), lh}},
                             selection_color_);
                    }
                }
            }
            for (size_t li = 0; li < lines.size(); ++li)
                gui::paint_text_line(window, lines[li],
                                     {line_x(li), origin.y + lh * static_cast<float>(li)}, lh,
                                     cl.font_size());
            painted.push_back({cell_layouts_[i], c.range.start, bx, bw, c.align});
        }
        // The input method's composition, underlined inside the cell that holds it.
        if (marked_ && !marked_->empty()) {
            for (size_t i = 0; i < cells_.size(); ++i) {
                const CellSpec& c = cells_[i];
                if (marked_->start < c.range.start || marked_->end > c.range.end)
                    continue;
                gui::TextLayout& cl = *cell_layouts_[i];
                const auto& lines = cl.lines_for_width(boxes[i].second);
                gui::Point<> a = cl.position_for_index(marked_->start - c.range.start);
                gui::Point<> b = cl.position_for_index(marked_->end - c.range.start);
                size_t li = static_cast<size_t>(std::max(0.f, std::round(a.y / lh)));
                float dx = cell_align_offset(c.align, boxes[i].second,
                                             li < lines.size() ? lines[li].width : 0);
                if (a.y == b.y)
                    fill(window,
                         {{origin.x + boxes[i].first + dx + a.x, origin.y + a.y + lh - 2},
                          {b.x - a.x, 1}},
                         style_.color);
                break;
            }
        }
        if (caret_ && context_.focused && context_.caret_visible) {
            for (size_t i = 0; i < cells_.size(); ++i) {
                const CellSpec& c = cells_[i];
                if (*caret_ < c.range.start || *caret_ > c.range.end)
                    continue;
                gui::TextLayout& cl = *cell_layouts_[i];
                gui::Point<> p = cl.position_for_index(*caret_ - c.range.start);
                const auto& lines = cl.lines_for_width(boxes[i].second);
                size_t li = static_cast<size_t>(std::max(0.f, std::round(p.y / lh)));
                float dx = cell_align_offset(c.align, boxes[i].second,
                                             li < lines.size() ? lines[li].width : 0);
                fill(window, {{origin.x + boxes[i].first + dx + p.x, origin.y + p.y}, {1.5f, lh}},
                     kCaret);
                break;
            }
        }
        (*context_.paints)[index_] = RowPaint{
            layout_, std::move(painted), origin, bounds, std::move(visible_), std::nullopt, width};
    }

    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App&) override {
        const float lh = layout_->line_height();
        const float width = std::max(1.f, bounds.size.width - decor_.indent - pad_x() * 2);
        const gui::Point<> origin{bounds.origin.x + decor_.indent + pad_x(),
                                  bounds.origin.y + pad_y()};
        // Containers and the row's own ground.
        for (size_t q = 0; q < decor_.quotes; ++q)
            fill(window,
                 {{bounds.origin.x + static_cast<float>(q) * kQuoteIndent + 2, bounds.origin.y},
                  {3, bounds.size.height}},
                 kBorder);
        const float body_x = bounds.origin.x + static_cast<float>(decor_.quotes) * kQuoteIndent;
        if (decor_.code)
            fill(window,
                 {{origin.x - pad_x(), bounds.origin.y}, {width + pad_x() * 2, bounds.size.height}},
                 kCodeBlock, kCornerRadius);
        if (decor_.table) {
            // The table's frame, row by row: sides and a bottom line on every row, the top line
            // on the header; the header's top corners and the last row's bottom ones rounded.
            gui::Quad frame;
            frame.bounds = {{origin.x - pad_x(), bounds.origin.y},
                            {width + pad_x() * 2, bounds.size.height}};
            frame.border_widths = {decor_.table_header ? 1.f : 0.f, 1, 1, 1};
            frame.border_color = kBorder;
            if (decor_.table_header)
                frame.corner_radii.top_left = frame.corner_radii.top_right = kCornerRadius;
            if (decor_.table_last)
                frame.corner_radii.bottom_left = frame.corner_radii.bottom_right = kCornerRadius;
            window.scene().paint_quad(frame);
        }
        if (!cells_.empty()) {
            paint_cells(bounds, origin, width, window);
            return;
        }
        if (decor_.rule && text_.empty())
            fill(window, {{origin.x, bounds.origin.y + bounds.size.height / 2}, {width, 1}},
                 kBorder);
        std::optional<gui::Bounds<>> task_box;
        if (decor_.task) {
            // The box itself is the icon element beside this one (task_icon); its place is
            // kept for the press that toggles it.
            const float side = task_side(layout_->font_size());
            task_box =
                gui::Bounds<>{{origin.x - side - 8, origin.y + (lh - side) / 2}, {side, side}};
        } else if (decor_.marker) {
            gui::TextStyle ms = style_;
            ms.color = kMuted;
            ms.font_weight = gui::FontWeight::Normal;
            ms.font_style = gui::FontStyle::Normal;
            // A bullet is a small glyph centred in its column; a number ends at the text.
            if (decor_.bullet)
                ms.font_size = gui::abs_px(layout_->font_size() * 0.5f);
            gui::TextLayout marker(*decor_.marker, {ms.to_run(decor_.marker->size())}, ms,
                                   window.rem_size(), window.text_system());
            const auto& lines = marker.lines_for_width(std::nullopt);
            if (!lines.empty()) {
                const float x = decor_.bullet
                                    ? origin.x - kListIndent * 0.5f - lines[0].width * 0.5f
                                    : origin.x - lines[0].width - 8;
                gui::paint_text_line(window, lines[0], {x, origin.y}, lh, marker.font_size());
            }
        }
        (void)body_x;
        const auto& lines = layout_->lines_for_width(width);
        // The selection under the text, line by line.
        if (selection_ && !selection_->empty()) {
            for (size_t i = 0; i < lines.size(); ++i) {
                const auto& line = lines[i];
                size_t a = std::max(selection_->start, line.start);
                size_t b = std::min(selection_->end, line.end);
                bool through_break = selection_->end > line.end && i + 1 == lines.size();
                if (a > b || (a == b && !through_break))
                    continue;
                float xa = layout_->position_for_index(a).x;
                float xb = b >= line.end ? line.width : layout_->position_for_index(b).x;
                if (through_break)
                    xb += layout_->font_size() * 0.4f;
                fill(window,
                     {{origin.x + xa, origin.y + lh * static_cast<float>(i)},
                      {std::max(1.f, xb - xa), lh}},
                     selection_color_);
            }
        }
        for (size_t i = 0; i < lines.size(); ++i)
            gui::paint_text_line(window, lines[i],
                                 {origin.x, origin.y + lh * static_cast<float>(i)}, lh,
                                 layout_->font_size());
        if (marked_ && !marked_->empty()) {
            gui::Point<> a = layout_->position_for_index(marked_->start);
            gui::Point<> b = layout_->position_for_index(marked_->end);
            if (a.y == b.y)
                fill(window, {{origin.x + a.x, origin.y + a.y + lh - 2}, {b.x - a.x, 1}},
                     style_.color);
        }
        if (image_) {
            gui::Size<> is = image_size(image_, width);
            const float top =
                origin.y + lh * static_cast<float>(std::max<size_t>(lines.size(), 1)) + 6;
            gui::ImagePrimitive img;
            img.bounds = {{origin.x, top}, is};
            img.corner_radii = gui::Corners<>::all(4);
            img.image = image_;
            window.scene().paint_image(img);
        }
        if (caret_ && context_.focused && context_.caret_visible) {
            gui::Point<> p = text_caret(width);
            fill(window, {{origin.x + p.x, origin.y + p.y}, {1.5f, lh}}, kCaret);
        }
        (*context_.paints)[index_] =
            RowPaint{layout_, {}, origin, bounds, std::move(visible_), task_box, width};
    }

    std::string debug_name() const override { return "markdown-row \"" + text_ + "\""; }

private:
    size_t index_;
    std::string text_;
    std::vector<gui::Highlight> highlights_;
    gui::TextStyle style_;
    Decor decor_;
    std::optional<size_t> caret_;
    std::optional<Range> selection_;
    std::optional<Range> marked_;
    RowContext context_;
    VisibleText visible_;
    ImageStore::Image image_;
    std::vector<CellSpec> cells_;
    float cell_padding_{0};
    gui::Hsla selection_color_{kSelection};
    bool affinity_{false};

public:
    void set_selection_color(gui::Hsla color) { selection_color_ = color; }
    void set_affinity(bool affinity) { affinity_ = affinity; }
    std::shared_ptr<gui::TextLayout> layout_;
    std::vector<std::shared_ptr<gui::TextLayout>> cell_layouts_;
};

// A heading's size against the body size, and its weight, by depth.
std::pair<float, gui::FontWeight> heading_font(uint8_t depth) {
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
std::vector<float> base_widths(const RowContext& context, const TableColumns& columns, float body,
                               gui::Window& window) {
    std::shared_ptr<ColumnWidthCache> cache = context.column_widths;
    if (cache && cache->body != body) {
        cache->widths.clear();
        cache->body = body;
    }
    if (cache) {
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
            gui::TextLayout l(word, {style.to_run(word.size())}, style, window.rem_size(),
                              window.text_system());
            widest = std::max(widest, std::ceil(l.size_for_width(std::nullopt).width));
        }
        widths.push_back(widest + body + 1);
    }
    if (cache) {
        // Tables that are gone leave their entries behind until there are many.
        if (cache->widths.size() > 256)
            std::erase_if(cache->widths, [](const auto& e) { return e.second.first.expired(); });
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

std::vector<std::pair<float, float>> cell_boxes(const std::vector<CellSpec>& cells, float width,
                                                float padding) {
    float base = 0, weights = 0;
    for (const CellSpec& c : cells) {
        base += c.base_width;
        weights += c.weight;
    }
    const float scale = base > 0 ? std::min(width / base, 1.f) : 1.f;
    const float spare = std::max(width - base, 0.f);
    std::vector<std::pair<float, float>> boxes;
    float total = 0;
    for (const CellSpec& c : cells) {
        float w = c.base_width * scale + (weights > 0 ? spare * c.weight / weights : 0.f);
        boxes.emplace_back(total + padding, std::max(w - 2 * padding, 1.f));
        total += w;
    }
    return boxes;
}

float cell_align_offset(uint8_t align, float box_width, float line_width) {
    switch (align) {
        case 1:
            return (box_width - line_width) * 0.5f;
        case 2:
            return box_width - line_width;
        default:
            return 0;
    }
}

gui::AnyElement render_row(const RowContext& context, size_t index, gui::Window& window,
                           gui::App& app) {
    const PreviewView& view = app.read(context.entity);
    const MarkdownPreview& m = view.model();
    if (index >= m.row_count())
        return gui::AnyElement(std::string());
    const MarkdownRow& row = m.row(index);
    const std::string_view source =
        std::string_view(m.text()).substr(row.start, row.end - row.start);
    const Range sel = m.selection();
    const bool caret_here = m.row_of(m.head()) == index;
    std::optional<size_t> caret_offset;
    if (caret_here && sel.empty())
        caret_offset = m.head();
    VisibleText visible = row_visible_text(row, source, caret_offset);

    const auto* zoom = app.try_global<zoom::Zoom>();
    const float base = zoom ? zoom->font_size : 16.f;
    const float body = base * 0.875f;
    gui::TextStyle style;
    style.font_family = "Geist";
    style.font_size = gui::abs_px(body);
    style.line_height = gui::fraction(1.5f);
    style.color = kText;

    Decor decor;
    for (const RowPrefix& p : row.prefixes) {
        if (p.kind == PrefixKind::Quote)
            ++decor.quotes;
    }
    const RowPrefix* item = row.item();
    size_t list_depth = 0;
    for (const RowPrefix& p : row.prefixes)
        if (p.kind == PrefixKind::ListItem)
            ++list_depth;
    decor.indent = static_cast<float>(decor.quotes) * kQuoteIndent +
                   static_cast<float>(list_depth) * kListIndent;
    // The marker is drawn beside the text, unless the caret shows the item's own source.
    bool marker_shown_in_text =
        item && item->first_line && !visible.text.empty() && caret_offset &&
        *caret_offset >= item->start &&
        std::none_of(visible.removed.begin(), visible.removed.end(), [&](const Range& r) {
            return r.start <= item->start - row.start && item->start - row.start < r.end;
        });
    if (item && item->first_line && !marker_shown_in_text) {
        if (item->marker.kind == ListMarkerKind::Task)
            decor.task = item->marker.checked != 0;
        else if (item->marker.kind == ListMarkerKind::Ordered)
            decor.marker = item->marker.text;
        else
            decor.marker = std::string(bullet_glyph(item->depth));
        decor.bullet = true;
    }

    std::vector<gui::Highlight> highlights;
    auto to_visible = [&](Range r) {
        return std::pair{offset_to_visible(row, visible, r.start),
                         offset_to_visible(row, visible, r.end)};
    };
    auto add = [&](Range r, gui::TextStyleRefinement refinement) {
        auto [a, b] = to_visible(r);
        if (a < b)
            highlights.push_back({a, b, std::move(refinement)});
    };
    switch (row.kind.tag) {
        case RowKindTag::Heading: {
            const auto [scale, weight] = heading_font(row.kind.depth);
            style.font_size = gui::abs_px(body * scale);
            style.font_weight = weight;
            break;
        }
        case RowKindTag::Code:
            style.font_family = "Geist Mono";
            style.font_size = gui::abs_px(body * 13.f / 14.f);
            decor.code = true;
            break;
        case RowKindTag::FrontMatter:
        case RowKindTag::Html:
            style.font_family = "Geist Mono";
            style.font_size = gui::abs_px(body * 13.f / 14.f);
            style.color = kMuted;
            break;
        case RowKindTag::TableRow:
            decor.table = true;
            decor.table_header = row.kind.table.header;
            decor.table_last = row.kind.table.last;
            if (row.kind.table.header)
                style.font_weight = gui::FontWeight::Semibold;
            for (size_t p : row.kind.table.pipes)
                add({p, p + 1}, {.color = kBorder});
            break;
        case RowKindTag::TableDelimiter:
            // Source to edit only while the caret is in it; otherwise the header's bottom line
            // is all there is of it.
            if (!(sel.empty() && row.start <= m.head() && m.head() <= row.end))
                return gui::AnyElement(gui::div().w_full().h(gui::px(0)));
            decor.table = true;
            style.color = kMuted;
            style.font_family = "Geist Mono";
            style.font_size = gui::abs_px(body * 13.f / 14.f);
            break;
        case RowKindTag::Rule:
            decor.rule = true;
            break;
        default:
            break;
    }
    // A done task reads as done: muted and struck through on its first line, unless the caret
    // shows the item's own source there.
    const bool done_task = item && item->first_line && !marker_shown_in_text &&
                           item->marker.kind == ListMarkerKind::Task && item->marker.checked;
    if (done_task)
        style.color = kMuted;
    if (decor.quotes > 0)
        style.color = kMuted;
    for (const CodeHighlight& h : row.highlights)
        add(h.range, {.color = from_rgba(h.rgba)});
    for (const InlineSpan& span : row.spans) {
        gui::TextStyleRefinement r;
        switch (span.style) {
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
                r.background_color = kInlineCode;
                break;
            case SpanStyle::Link:
                r.color = kBright;
                r.underline = gui::UnderlineStyle{};
                break;
            case SpanStyle::Marker:
            case SpanStyle::Raw:
                r.color = kMuted;
                break;
        }
        add(span.range, std::move(r));
    }
    if (done_task && !visible.text.empty())
        highlights.push_back(
            {0, visible.text.size(), {.strikethrough = gui::StrikethroughStyle{.thickness = 1}}});
    for (const Range& match : m.matches())
        if (match.end >= row.start && match.start <= row.end)
            add(match, {.background_color = kSelection});

    std::optional<size_t> caret;
    if (caret_here)
        caret = offset_to_visible(row, visible, m.head());
    std::optional<Range> selection;
    if (!sel.empty() && sel.end >= row.start && sel.start <= row.end) {
        auto [a, b] = to_visible({std::max(sel.start, row.start), std::min(sel.end, row.end)});
        selection = Range{a, b};
        if (sel.end > row.end)
            selection->end = visible.text.size() + 1;
    }
    std::optional<Range> marked;
    if (auto mr = m.marked_range(); mr && mr->start >= row.start && mr->end <= row.end) {
        auto [a, b] = to_visible(*mr);
        marked = Range{a, b};
    }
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
    std::vector<CellSpec> cells;
    if (row.is(RowKindTag::TableRow) && row.kind.table.columns &&
        !row.kind.table.columns->empty()) {
        const auto& columns = *row.kind.table.columns;
        std::vector<float> widths = base_widths(context, row.kind.table.columns, body, window);
        for (size_t k = 0; k < columns.size(); ++k) {
            // A line with fewer cells than the table has columns gets empty ones at its end.
            Range range{visible.text.size(), visible.text.size()};
            if (k < row.kind.table.cells.size()) {
                auto [a, b] = to_visible(row.kind.table.cells[k]);
                range = {a, std::max(a, b)};
            }
            cells.push_back({range, columns[k].weight, widths[k], columns[k].alignment});
        }
    }
    std::string text = visible.text;
    const std::optional<bool> task = decor.task;
    const float indent = decor.indent;
    RowElement row_element(index, std::move(text), std::move(highlights), std::move(style), decor,
                           caret, selection, marked, context, std::move(visible), std::move(image),
                           std::move(cells), body * 0.5f);
    // A selection in a preview without the focus is fainter; one that is the find bar's current
    // match stands out from the other matches.
    gui::Hsla selection_color = kSelection;
    if (m.find_open()) {
        if (auto cur = m.current_match();
            cur && *cur < m.matches().size() && m.matches()[*cur] == sel)
            selection_color.l = std::min(1.f, selection_color.l * 1.6f);
    } else if (!context.focused) {
        selection_color.a *= 0.6f;
    }
    row_element.set_selection_color(selection_color);
    row_element.set_affinity(caret_here && m.affinity());
    gui::AnyElement element(std::move(row_element));
    if (!task)
        return element;
    // The task box beside the item's first line, named by its check character so it can be
    // found; the preview's press toggles it.
    const float side = task_side(body);
    const float line = body * 1.5f;
    return gui::div()
        .relative()
        .w_full()
        .child(std::move(element))
        .child(gui::div()
                   .id(gui::ElementId("markdown-task", static_cast<uint64_t>(item->marker.offset)))
                   .absolute()
                   .left(gui::px(indent - side - 8))
                   .top(gui::px(2 + (line - side) / 2))
                   .size(gui::px(side))
                   .child(gui::svg()
                              .path(*task ? "icons/checkbox-fill.svg" : "icons/square-line.svg")
                              .size(gui::px(side))
                              .color(*task ? kBright : kMuted)));
}

}  // namespace zephrin::markdown_preview
