#pragma once

// Text elements: a string in the inherited text style, optionally with highlights (byte ranges
// drawn with a refined style). Text wraps at the available width at word boundaries unless the
// style says no-wrap; a truncating style cuts a single line that does not fit with "…".

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/element/element.h"
#include "gui/element/style.h"
#include "gui/executor/dispatcher.h"
#include "gui/text/text_system.h"

namespace gui {

struct Highlight {
    size_t start{};  // UTF-8 byte offsets into the text
    size_t end{};
    TextStyleRefinement style;
};

// Overlapping highlights made into non-overlapping ones, in ascending order, covering exactly the
// bytes at least one highlight covers (empty ranges are ignored). Each piece lays the highlights
// that cover it over one another in list order: text colours blend, any other field a later
// highlight sets wins. So a list of syntax colours, then search matches, then the selection draws
// the selection over a match over the syntax colour.
std::vector<Highlight> combine_highlights(std::span<const Highlight> highlights);

// Text fading in: opacity rises from 0 to the effect's, blur falls from the effect's to 0, evenly
// over `duration` from `start` (which may lie ahead).
struct TextReveal {
    TimePoint start;
    Duration duration{};
};

// How the glyphs of a byte range are drawn on top of their style: with the opacity multiplied,
// out of focus by `blur` pixels, or revealed over time. The framework asks for frames while a
// reveal runs.
struct TextEffect {
    size_t start{};
    size_t end{};
    float opacity{1};
    float blur{0};
    std::optional<TextReveal> reveal;
};

// A band of `band_width` pixels tinting glyphs toward `color` that sweeps across each line once
// per `period` from `start`: from fully left of the line to fully right of it, endlessly.
struct TextShimmer {
    TimePoint start;
    Duration period{};
    Pixels band_width{};
    Hsla color;
};

// The most bytes of text one laid-out row holds, in every mode: a longer line without a break is
// laid out in rows of at most this size (wrapped text also breaks there), and a truncating text
// lays out only its first row's worth of a longer line.
inline constexpr size_t kMaxRowBytes = 16 * 1024;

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
    TextLayout(std::string text, std::vector<TextRun> runs, TextStyle style, Pixels rem_size,
               TextSystem& text_system);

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

    // Effects by byte range: ranges ascending, not overlapping, on character boundaries; finite
    // opacity, a finite blur of at least 0, a reveal that takes time.
    Text&& effects(std::vector<TextEffect> effects) &&;
    Text&& shimmer(TextShimmer shimmer) && {
        shimmer_ = shimmer;
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<> bounds, Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "text \"" + text_ + "\""; }

    // The layout of the last frame, for hit-testing and positions.
    const std::shared_ptr<TextLayout>& layout() const { return layout_; }

private:
    std::string text_;
    std::vector<Highlight> highlights_;
    std::vector<TextEffect> effects_;
    std::optional<TextShimmer> shimmer_;
    std::shared_ptr<TextLayout> layout_;
};

inline Text text(std::string s) {
    return Text(std::move(s));
}
inline Text styled_text(std::string s, std::vector<Highlight> highlights) {
    return Text(std::move(s), std::move(highlights));
}

// What glyphs are drawn with at one instant: the text's effects (`line.start` places the line in
// the text they index) and shimmer.
struct TextLineEffects {
    std::span<const TextEffect> effects;
    const TextShimmer* shimmer{nullptr};
    TimePoint now;
};

// Of `rows` rows of `line_height` from `top` (window coordinates), the range [first, last) that
// lies within the window's content mask: the rows worth drawing. All of them without a mask.
std::pair<size_t, size_t> visible_rows(const Window& window, Pixels top, Pixels line_height,
                                       size_t rows);

// Paints one shaped line of text with its runs: backgrounds, glyphs, underlines, strike-throughs.
// With effects it asks the window for another frame while any of them moves.
void paint_text_line(Window& window, const TextLine& line, Point<> origin, Pixels line_height,
                     Pixels font_size, const TextLineEffects* effects = nullptr);

}  // namespace gui
