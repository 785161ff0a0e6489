#include "markdown_preview/row_element.h"

#include <algorithm>

#include "components/theme/theme.h"
#include "gui/element/text.h"
#include "gui/layout/layout_engine.h"
#include "gui/scene/scene.h"
#include "gui/window/window.h"
#include "zoom/zoom.h"

namespace zephrin::markdown_preview {

namespace {

// The colours the preview draws with (HSLA).
constexpr gui::Hsla kBorder = gui::hsla(0, 0, 0.1647f, 1);
constexpr gui::Hsla kBright = gui::hsla(0, 0, 0.9804f, 1);
constexpr gui::Hsla kMuted = gui::hsla(0, 0, 0.6196f, 1);
constexpr gui::Hsla kInlineCode = gui::hsla(0, 0, 1.0f, 0.1098f);
constexpr gui::Hsla kCodeBlock = gui::hsla(0, 0, 0.1098f, 1);
constexpr gui::Hsla kSelection = gui::hsla(0.5949f, 0.5070f, 0.2784f, 1);
constexpr gui::Hsla kCaret = gui::hsla(0.5861f, 0.8571f, 0.7255f, 1);

constexpr float kQuoteIndent = 16;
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

struct Decor {
    size_t quotes{0};
    float indent{0};
    std::optional<std::string> marker;  // bullet or number, on an item's first line
    std::optional<bool> task;           // a task box: ticked or not
    bool code{false};
    bool rule{false};
    bool table{false};
    bool table_header{false};
};

class RowElement final : public gui::Element {
public:
    RowElement(size_t index, std::string text, std::vector<gui::Highlight> highlights,
               gui::TextStyle style, Decor decor, std::optional<size_t> caret,
               std::optional<Range> selection, std::optional<Range> marked, RowContext context,
               VisibleText visible, ImageStore::Image image)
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

    float pad_y() const { return decor_.code ? 6.f : decor_.table ? 3.f : 2.f; }
    float pad_x() const { return decor_.code ? 12.f : decor_.table ? 6.f : 0.f; }

    gui::LayoutId request_layout(gui::Window& window, gui::App&) override {
        layout_ =
            std::make_shared<gui::TextLayout>(text_, runs_for(text_, style_, highlights_), style_,
                                              window.rem_size(), window.text_system());
        gui::LayoutStyle box;
        return window.layout_engine().request_measured_layout(
            box, [layout = layout_, indent = decor_.indent + pad_x() * 2, pad = pad_y(),
                  image = image_](gui::Size<std::optional<gui::Pixels>> known,
                                  gui::Size<gui::AvailableSpace> available) {
                std::optional<gui::Pixels> width = known.width;
                if (!width && available.width.kind == gui::AvailableSpace::Kind::Definite)
                    width = available.width.value;
                std::optional<gui::Pixels> text_width;
                if (width)
                    text_width = std::max(1.f, *width - indent);
                gui::Size<> size = layout->size_for_width(text_width);
                size.height = std::max(size.height, layout->line_height()) + pad * 2;
                if (image)
                    size.height += image_size(image, text_width.value_or(size.width)).height + 6;
                size.width = width.value_or(size.width + indent);
                return size;
            });
    }

    void prepaint(gui::Bounds<> bounds, gui::Window&, gui::App&) override {
        layout_->lines_for_width(std::max(1.f, bounds.size.width - decor_.indent - pad_x() * 2));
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
                 kCodeBlock, 6);
        if (decor_.table) {
            fill(window,
                 {{origin.x - pad_x(), bounds.origin.y + bounds.size.height - 1},
                  {width + pad_x() * 2, 1}},
                 kBorder);
        }
        if (decor_.rule && text_.empty())
            fill(window, {{origin.x, bounds.origin.y + bounds.size.height / 2}, {width, 1}},
                 kBorder);
        std::optional<gui::Bounds<>> task_box;
        if (decor_.task) {
            const float side = std::round(lh * 0.6f);
            gui::Bounds<> box{{origin.x - side - 8, origin.y + (lh - side) / 2}, {side, side}};
            gui::Quad q;
            q.bounds = box;
            q.corner_radii = gui::Corners<>::all(3);
            q.border_widths = gui::Edges<>::all(1.5f);
            q.border_color = *decor_.task ? kBright : kMuted;
            q.background = *decor_.task ? kBright : gui::Hsla{};
            window.scene().paint_quad(q);
            task_box = box;
        } else if (decor_.marker) {
            gui::TextStyle ms = style_;
            ms.color = kMuted;
            gui::TextLayout marker(*decor_.marker, {ms.to_run(decor_.marker->size())}, ms,
                                   window.rem_size(), window.text_system());
            const auto& lines = marker.lines_for_width(std::nullopt);
            if (!lines.empty())
                gui::paint_text_line(window, lines[0], {origin.x - lines[0].width - 8, origin.y},
                                     lh, layout_->font_size());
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
                     kSelection);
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
            gui::Point<> p = layout_->position_for_index(*caret_);
            fill(window, {{origin.x + p.x, origin.y + p.y}, {2, lh}}, kCaret);
        }
        (*context_.paints)[index_] =
            RowPaint{layout_, origin, bounds, std::move(visible_), task_box};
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
    std::shared_ptr<gui::TextLayout> layout_;
};

float heading_scale(uint8_t depth) {
    switch (depth) {
        case 1:
            return 1.75f;
        case 2:
            return 1.45f;
        case 3:
            return 1.2f;
        case 4:
            return 1.05f;
        default:
            return 1.0f;
    }
}

}  // namespace

gui::AnyElement render_row(const RowContext& context, size_t index, gui::Window&, gui::App& app) {
    const PreviewView& view = app.read(context.entity);
    const MarkdownPreview& m = view.model();
    if (index >= m.rows().size())
        return gui::AnyElement(std::string());
    const MarkdownRow& row = m.rows()[index];
    const std::string_view source =
        std::string_view(m.text()).substr(row.start, row.end - row.start);
    const Range sel = m.selection();
    const bool caret_here = row_at(m.rows(), m.head()) == index;
    std::optional<size_t> caret_offset;
    if (caret_here && sel.empty())
        caret_offset = m.head();
    VisibleText visible = row_visible_text(row, source, caret_offset);

    const auto* zoom = app.try_global<zoom::Zoom>();
    const float base = zoom ? zoom->font_size : 16.f;
    const float body = base * 0.875f;
    const auto& theme = components::theme::Theme::global(app);
    gui::TextStyle style;
    style.font_family = "Geist";
    style.font_size = gui::abs_px(body);
    style.line_height = gui::fraction(1.5f);
    style.color = theme.foreground;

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
            decor.marker = "\xE2\x80\xA2";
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
            style.font_size = gui::abs_px(body * heading_scale(row.kind.depth));
            style.font_weight = gui::FontWeight::Semibold;
            style.color = kBright;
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
            if (row.kind.table.header)
                style.font_weight = gui::FontWeight::Semibold;
            for (size_t p : row.kind.table.pipes)
                add({p, p + 1}, {.color = kBorder});
            break;
        case RowKindTag::TableDelimiter:
            decor.table = true;
            style.color = kMuted;
            break;
        case RowKindTag::Rule:
            decor.rule = true;
            break;
        default:
            break;
    }
    if (item && item->marker.kind == ListMarkerKind::Task && item->marker.checked)
        style.color = kMuted;
    if (decor.quotes > 0)
        style.color = kMuted;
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
    for (const CodeHighlight& h : row.highlights)
        add(h.range, {.color = from_rgba(h.rgba)});
    for (const Range& match : m.matches())
        if (match.end >= row.start && match.start <= row.end)
            add(match, {.background_color = kSelection.opacity(0.5f)});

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
    std::string text = visible.text;
    return RowElement(index, std::move(text), std::move(highlights), std::move(style), decor, caret,
                      selection, marked, context, std::move(visible), std::move(image));
}

}  // namespace zephrin::markdown_preview
