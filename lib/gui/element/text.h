#pragma once

// Text elements: a string in the inherited text style, optionally with highlights (byte ranges
// drawn with a refined style). Text wraps at the available width at word boundaries unless the
// style says no-wrap; a truncating style cuts a single line that does not fit with "…".

#include <memory>
#include <string>
#include <vector>

#include "gui/element/element.h"
#include "gui/element/style.h"
#include "gui/text/text_system.h"

namespace gui {

struct Highlight {
    size_t start{};  // UTF-8 byte offsets into the text
    size_t end{};
    TextStyleRefinement style;
};

// The lines a text element laid out at one width: where each starts in the text, what it shows
// (an ellipsis may end it) and its runs.
struct TextLine {
    size_t start{};
    size_t end{};
    std::string shown;
    std::vector<TextRun> runs;
    float width{};
};

class TextLayout {
public:
    TextLayout(std::string text, std::vector<TextRun> runs, TextStyle style, Pixels rem_size, TextSystem& text_system);

    // Lays the text out at `width` (or unbounded); remembers the last width asked.
    const std::vector<TextLine>& lines_for_width(std::optional<Pixels> width);
    Size<> size_for_width(std::optional<Pixels> width);
    Pixels font_size() const { return font_size_; }
    Pixels line_height() const { return line_height_; }
    const TextStyle& style() const { return style_; }
    const std::string& text() const { return text_; }

    // The top-left of the character at `index`, relative to the element's origin.
    Point<> position_for_index(size_t index);
    // The byte index nearest to `point` (relative to the element's origin).
    size_t index_for_position(Point<> point);

private:
    std::vector<TextRun> slice_runs(size_t start, size_t end) const;
    float shaped_width(const std::string& s, const std::vector<TextRun>& runs);

    std::string text_;
    std::vector<TextRun> runs_;
    TextStyle style_;
    Pixels font_size_;
    Pixels line_height_;
    TextSystem& text_system_;
    std::optional<std::optional<Pixels>> cached_width_;
    std::vector<TextLine> lines_;
};

class Text final : public Element {
public:
    explicit Text(std::string text) : text_(std::move(text)) {}
    Text(std::string text, std::vector<Highlight> highlights)
        : text_(std::move(text)), highlights_(std::move(highlights)) {}

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<> bounds, Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "text \"" + text_ + "\""; }

    // The layout of the last frame, for hit-testing and positions.
    const std::shared_ptr<TextLayout>& layout() const { return layout_; }

private:
    std::string text_;
    std::vector<Highlight> highlights_;
    std::shared_ptr<TextLayout> layout_;
};

inline Text text(std::string s) { return Text(std::move(s)); }
inline Text styled_text(std::string s, std::vector<Highlight> highlights) {
    return Text(std::move(s), std::move(highlights));
}

// Paints one shaped line of text with its runs: backgrounds, glyphs, underlines, strike-throughs.
void paint_text_line(Window& window, const TextLine& line, Point<> origin, Pixels line_height, Pixels font_size);

}  // namespace gui
