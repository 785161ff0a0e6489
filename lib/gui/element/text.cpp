/*
 * Turns a styled string into measured rows and paints them. Text builds runs from the inherited
 * style and its highlights and shares a TextLayout with the layout engine, whose measure callback
 * may try several widths. TextLayout keeps the rows of the last width asked for, so prepaint and
 * paint ask again with the final width before the rows are drawn or searched. Text offsets are
 * byte indices into UTF-8. Painting shapes one row at a time and emits its backgrounds,
 * decorations and glyph runs.
 */
#include "gui/element/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "base/panic.h"
#include "gui/text/line_wrapper.h"
#include "gui/text/shown_controls.h"
#include "gui/window/window.h"

namespace gui {
namespace {

constexpr std::string_view kEllipsis = "…";

// Lays `top` over `below`: colours blend, other fields `top` sets replace those below.
void layer(TextStyleRefinement& below, const TextStyleRefinement& top) {
    auto over = [](auto& field, const auto& value) {
        if (value)
            field = value;
    };
    over(below.font_family, top.font_family);
    over(below.font_size, top.font_size);
    over(below.font_weight, top.font_weight);
    over(below.font_style, top.font_style);
    over(below.font_features, top.font_features);
    over(below.font_fallbacks, top.font_fallbacks);
    // Blending needs a colour on both sides. A single colour is kept as it is, and build_runs
    // blends the combined result over the base colour.
    if (below.color && top.color)
        below.color = below.color->blend(*top.color);
    else
        over(below.color, top.color);
    over(below.background_color, top.background_color);
    over(below.underline, top.underline);
    over(below.strikethrough, top.strikethrough);
    over(below.line_height, top.line_height);
    over(below.white_space, top.white_space);
    over(below.truncate, top.truncate);
    over(below.align, top.align);
}

// The text's runs: the base style between highlights, refined by the combined highlights, whose
// colour blends over the base colour.
std::vector<TextRun> build_runs(const std::string& text, const TextStyle& base,
                                const std::vector<Highlight>& highlights) {
    // The run lengths add up to the size of the text: 10 bytes with a highlight on 3..6 give runs
    // of 3, 3 and 4.
    std::vector<TextRun> runs;
    size_t pos = 0;
    for (const auto& h : combine_highlights(highlights)) {
        // A range that reaches past the text is clamped, so 8..20 in a text of 10 bytes becomes
        // 8..10; one wholly past the end is dropped.
        size_t start = std::min(h.start, text.size()), end = std::min(h.end, text.size());
        if (start >= end)
            continue;
        if (pos < start)
            runs.push_back(base.to_run(start - pos));
        TextStyle style = base;
        h.style.apply_to(style);
        // apply_to has just replaced the colour, so the blend starts again from the base. A
        // translucent highlight thus tints the text colour instead of taking its place.
        if (h.style.color)
            style.color = base.color.blend(*h.style.color);
        runs.push_back(style.to_run(end - start));
        pos = end;
    }
    // An empty text still gets one run of length 0. slice_runs needs a run to copy a font from,
    // and lines_for_width takes the first and last run of a row without checking.
    if (pos < text.size() || runs.empty())
        runs.push_back(base.to_run(text.size() - pos));
    return runs;
}

// An effect's opacity and blur at `now`, and whether they are still changing.
struct EffectNow {
    float opacity{1};
    float blur{0};
    bool moving{false};
};

EffectNow effect_at(const TextEffect& e, TimePoint now) {
    if (!e.reveal)
        return {e.opacity, e.blur, false};
    // 50 ms into a 200 ms reveal t is 0.25, so opacity 1 and blur 8 become 0.25 and 6. Before the
    // start t is clamped to 0 and the effect counts as moving, which keeps frames coming until the
    // reveal begins.
    float t = std::chrono::duration<float>(now - e.reveal->start).count() /
              std::chrono::duration<float>(e.reveal->duration).count();
    t = std::clamp(t, 0.f, 1.f);
    return {e.opacity * t, e.blur * (1 - t), t < 1};
}

// The effect whose range holds `index`, if any.
const TextEffect* effect_for(std::span<const TextEffect> effects, size_t index) {
    // Relies on effects sorted by start and not overlapping: the last one that starts at or before
    // the index is then the only candidate. With 0..3 and 5..8, index 4 finds 0..3 and fails the
    // end test, as ends are exclusive.
    auto it = std::upper_bound(effects.begin(), effects.end(), index,
                               [](size_t i, const TextEffect& e) { return i < e.start; });
    if (it == effects.begin())
        return nullptr;
    --it;
    return index < it->end ? &*it : nullptr;
}

bool is_char_boundary(const std::string& s, size_t i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so a byte of another form starts a
    // character. The end of the string counts as a boundary too.
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

}  // namespace

std::vector<Highlight> combine_highlights(std::span<const Highlight> highlights) {
    // Between two neighbouring cuts the set of covering highlights cannot change, so each gap
    // yields at most one piece. Ranges 0..6 and 4..9 give the cuts 0, 4, 6, 9 and the pieces 0..4,
    // 4..6 with both styles, and 6..9.
    std::vector<size_t> cuts, by_start;
    for (size_t i = 0; i < highlights.size(); ++i) {
        if (highlights[i].start >= highlights[i].end)
            continue;
        cuts.push_back(highlights[i].start);
        cuts.push_back(highlights[i].end);
        by_start.push_back(i);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](size_t a, size_t b) { return highlights[a].start < highlights[b].start; });
    // Sweep the pieces left to right with the highlights covering each, kept in list order.
    std::vector<Highlight> out;
    // Ordered by position in the list, not by start, so a later highlight is layered over an
    // earlier one even if it begins further left.
    std::set<size_t> covering;
    size_t next = 0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        size_t start = cuts[k], end = cuts[k + 1];
        while (next < by_start.size() && highlights[by_start[next]].start <= start)
            covering.insert(by_start[next++]);
        // Ends are cuts as well, so whatever is left after this covers the whole piece, never a
        // part of it.
        std::erase_if(covering, [&](size_t i) { return highlights[i].end <= start; });
        // Stretches without a highlight produce no piece; build_runs fills them with the base
        // style.
        if (covering.empty())
            continue;
        Highlight piece{start, end, {}};
        for (size_t i : covering)
            layer(piece.style, highlights[i].style);
        out.push_back(std::move(piece));
    }
    return out;
}

Text&& Text::effects(std::vector<TextEffect> effects) && {
    for (size_t i = 0; i < effects.size(); ++i) {
        const auto& e = effects[i];
        // effect_for looks at a single candidate, which is right only under this order. Touching
        // ranges such as 0..3 and 3..5 pass.
        ZCHECK(e.start <= e.end && (i == 0 || effects[i - 1].end <= e.start),
               "text effects must be ascending, non-overlapping byte ranges");
        ZCHECK(e.end <= text_.size() && is_char_boundary(text_, e.start) &&
                   is_char_boundary(text_, e.end),
               "a text effect must start and end on character boundaries of its text");
        ZCHECK(std::isfinite(e.opacity) && std::isfinite(e.blur) && e.blur >= 0,
               "a text effect needs a finite opacity and a finite blur of at least 0");
        // effect_at divides by the duration.
        ZCHECK(!e.reveal || e.reveal->duration > Duration::zero(), "a text reveal must take time");
    }
    effects_ = std::move(effects);
    return std::move(*this);
}

// The two sizes are computed from the member style_, because the parameter has been moved from by
// then. Members are initialised in declaration order, so style_ has to be declared before them.
TextLayout::TextLayout(std::string text, std::vector<TextRun> runs, TextStyle style,
                       Pixels rem_size, TextSystem& text_system)
    : text_(std::move(text)),
      runs_(std::move(runs)),
      style_(std::move(style)),
      font_size_(style_.font_size_px(rem_size)),
      line_height_(style_.line_height_px(rem_size)),
      text_system_(text_system) {}

std::vector<TextRun> TextLayout::slice_runs(size_t start, size_t end) const {
    std::vector<TextRun> out;
    size_t pos = 0;
    for (const auto& run : runs_) {
        size_t run_start = pos, run_end = pos + run.len;
        pos = run_end;
        // The overlap of the run with the range: runs of 4 and 6 bytes sliced at 2..7 give lengths
        // 2 and 3.
        size_t a = std::max(run_start, start), b = std::min(run_end, end);
        if (a >= b)
            continue;
        TextRun r = run;
        r.len = b - a;
        out.push_back(std::move(r));
    }
    // An empty range, such as a blank line, gets a zero-length copy of the first run, so a row has
    // a font and its run list is not empty.
    if (out.empty() && !runs_.empty()) {
        TextRun r = runs_.front();
        r.len = 0;
        out.push_back(r);
    }
    return out;
}

float TextLayout::shaped_width(const std::string& s, const std::vector<TextRun>& runs) {
    if (s.empty())
        return 0;
    return text_system_.shape_line(s, font_size_, runs)->width;
}

// The result refers to lines_, which a call with another width clears and refills, so do not hold
// it across such a call.
const std::vector<TextLine>& TextLayout::lines_for_width(std::optional<Pixels> width) {
    // The cache is an optional within an optional: the outer one is empty before the first call,
    // the inner one when the rows were laid out without a width limit.
    if (cached_width_ && *cached_width_ == width)
        return lines_;
    cached_width_ = width;
    lines_.clear();
    bool wrap = style_.white_space == WhiteSpace::Normal && !style_.truncate && width;
    Font font = style_.font();
    std::optional<LineWrapper> wrapper;
    // The character boundary at or before `at`, after `from`.
    auto boundary_before = [&](size_t from, size_t at) {
        // Stops one byte after `from`, so the loops that advance by this result always move
        // forward and end.
        while (at > from + 1 && !is_char_boundary(text_, at))
            --at;
        return at;
    };
    size_t line_start = 0;
    // The comparison includes the end so that an empty text yields one empty row, and "a\n"
    // without truncation yields "a" and an empty row after it.
    while (line_start <= text_.size()) {
        size_t nl = text_.find('\n', line_start);
        size_t line_end = nl == std::string::npos ? text_.size() : nl;
        // Offsets where the rows of this line begin. The first is the line's own start, so back()
        // is valid, and each row ends where the next begins.
        std::vector<size_t> starts{line_start};
        // A truncating text shows one row: of a line longer than any row, only the first row's
        // worth is laid out, and it always ends in the ellipsis.
        bool cut_long = false;
        if (style_.truncate && line_end - line_start > kMaxRowBytes) {
            line_end = boundary_before(line_start, line_start + kMaxRowBytes);
            cut_long = true;
        }
        if (wrap && line_end > line_start) {
            if (!wrapper)
                wrapper.emplace(text_system_.line_wrapper(font, font_size_));
            // Wrapping is fed at most one row's worth of one line at a time.
            for (size_t chunk = line_start; chunk < line_end;) {
                size_t chunk_end = boundary_before(chunk, std::min(line_end, chunk + kMaxRowBytes));
                for (auto b : wrapper->wrap_line(
                         std::string_view(text_).substr(chunk, chunk_end - chunk), *width)) {
                    // Break indices are relative to the chunk. Skipping 0 and anything not past
                    // the last start keeps the starts strictly ascending, so no row comes out
                    // empty or twice.
                    if (b.index > 0 && chunk + b.index > starts.back())
                        starts.push_back(chunk + b.index);
                }
                // A line longer than one chunk also breaks where the chunk ends.
                if (chunk_end < line_end)
                    starts.push_back(chunk_end);
                chunk = chunk_end;
            }
            // The wrapper sums single advances; shaping (kerning) may make the line narrower. A
            // line whose shaped width fits stays whole, so text never wraps at its own width.
            if (starts.size() > 1 && line_end - line_start <= 4096) {
                std::vector<TextRun> whole = slice_runs(line_start, line_end);
                if (shaped_width(text_.substr(line_start, line_end - line_start), whole) <= *width)
                    starts.resize(1);
            }
        } else if (!style_.truncate) {
            // Unwrapped (no-wrap, or measured without a width), a line still lies in rows of at
            // most kMaxRowBytes: no row is shaped, measured or searched at a size an agent chose.
            for (size_t at = line_start; line_end - at > kMaxRowBytes;) {
                at = boundary_before(at, at + kMaxRowBytes);
                starts.push_back(at);
            }
        }
        for (size_t i = 0; i < starts.size(); ++i) {
            TextLine line;
            line.start = starts[i];
            // Rows of one wrapped line touch, while a newline leaves a gap of one byte between
            // rows. position_for_index tells the two cases apart by that gap.
            line.end = i + 1 < starts.size() ? starts[i + 1] : line_end;
            line.shown = text_.substr(line.start, line.end - line.start);
            line.runs = slice_runs(line.start, line.end);
            line.width = shaped_width(line.shown, line.runs);
            if (style_.truncate && (cut_long || (width && line.width > *width))) {
                // Keep the longest prefix that fits with the ellipsis after it.
                float room = width ? *width : std::numeric_limits<float>::infinity();
                // Measured in the style of the row's last run. The length is in bytes, and the
                // single ellipsis character takes three in UTF-8.
                std::vector<TextRun> ellipsis_runs{line.runs.back()};
                ellipsis_runs[0].len = kEllipsis.size();
                float ellipsis_width = shaped_width(std::string(kEllipsis), ellipsis_runs);
                auto shaped = text_system_.shape_line(line.shown, font_size_, line.runs);
                // With 100 px of room and an ellipsis of 10 px, the prefix may take 90 px. A line
                // cut only for its byte length may fit together with the ellipsis, and then all of
                // its laid-out part stays.
                size_t cut =
                    line.width + ellipsis_width <= room
                        ? line.shown.size()
                        : shaped->closest_index_for_x(std::max(0.f, room - ellipsis_width));
                // The closest index can lie just past the limit, so this steps back by whole
                // characters until the prefix fits or nothing is left.
                while (cut > 0 && shaped->x_for_index(cut) > room - ellipsis_width) {
                    --cut;
                    while (cut > 0 && !is_char_boundary(line.shown, cut))
                        --cut;
                }
                line.shown = line.shown.substr(0, cut) + std::string(kEllipsis);
                line.runs = slice_runs(line.start, line.start + cut);
                if (cut == 0)
                    line.runs.front().len = 0;
                // The painted ellipsis takes the style of the last run that was kept.
                TextRun tail = line.runs.back();
                tail.len = kEllipsis.size();
                // When no text is kept, the zero-length placeholder is replaced rather than
                // followed by the tail, leaving the ellipsis as the only run.
                if (line.runs.size() == 1 && line.runs[0].len == 0) {
                    line.runs[0] = tail;
                } else {
                    line.runs.push_back(tail);
                }
                // The row's range covers only the kept text. `shown` is longer by the ellipsis, so
                // offsets into it must be clamped to this end before they are used on the source
                // text.
                line.end = line.start + cut;
                line.width = shaped_width(line.shown, line.runs);
            }
            lines_.push_back(std::move(line));
        }
        if (nl == std::string::npos)
            break;
        line_start = nl + 1;
        if (style_.truncate)
            break;  // a truncated text shows one line
    }
    return lines_;
}

// An empty text still has one row, so it measures one line high rather than 0.
Size<> TextLayout::size_for_width(std::optional<Pixels> width) {
    const auto& lines = lines_for_width(width);
    float w = 0;
    for (const auto& l : lines)
        w = std::max(w, l.width);
    return {w, line_height_ * static_cast<float>(lines.size())};
}

// Reads the rows of the latest lines_for_width call and does not compute them; before such a call
// the answer is the origin.
Point<> TextLayout::position_for_index(size_t index) {
    const auto& lines = lines_;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        bool last = i + 1 == lines.size();
        // In "ab\ncd" index 2, the newline, belongs to the end of the first row, because the next
        // row starts at 3. Where a line wraps at 5, index 5 goes to the start of the next row.
        // Testing `last` first keeps lines[i + 1] in range.
        if (index < l.end || last || (index == l.end && lines[i + 1].start > l.end)) {
            // Text hidden by truncation maps to the point where the ellipsis begins.
            size_t local = std::min(index, l.end) - l.start;
            auto shaped = text_system_.shape_line(l.shown, font_size_, l.runs);
            return {shaped->x_for_index(local), line_height_ * static_cast<float>(i)};
        }
    }
    return {0, 0};
}

size_t TextLayout::index_for_position(Point<> point) {
    if (lines_.empty())
        return 0;
    int row = static_cast<int>(point.y / line_height_);
    // Points above the text go to the first row and points below it to the last.
    row = std::clamp(row, 0, static_cast<int>(lines_.size()) - 1);
    const auto& l = lines_[static_cast<size_t>(row)];
    auto shaped = text_system_.shape_line(l.shown, font_size_, l.runs);
    // The shown row may end in an ellipsis that the source does not contain, so a hit on it is
    // held to the end of the kept text.
    return std::min(l.start + shaped->closest_index_for_x(point.x), l.end);
}

LayoutId Text::request_layout(Window& window, App&) {
    const TextStyle& style = window.text_style();
    // A new layout is built at each request, so rows cached under an older text, style or rem size
    // cannot be reused.
    layout_ = std::make_shared<TextLayout>(text_, build_runs(text_, style, highlights_), style,
                                           window.rem_size(), window.text_system());
    LayoutStyle box;
    // The callback captures the shared layout by value rather than `this`, so it does not depend
    // on the Text staying at the same address.
    return window.layout_engine().request_measured_layout(
        box, [layout = layout_](Size<std::optional<Pixels>> known, Size<AvailableSpace> available) {
            std::optional<Pixels> width = known.width;
            if (!width) {
                switch (available.width.kind) {
                    case AvailableSpace::Kind::Definite:
                        width = available.width.value;
                        break;
                    case AvailableSpace::Kind::MinContent:
                        // A width of 0 makes wrapping text break wherever the wrapper allows, and
                        // the widest remaining row becomes the minimum width.
                        width = 0;
                        break;
                    case AvailableSpace::Kind::MaxContent:
                        // The width stays unset, so lines are measured without wrapping.
                        break;
                }
            }
            // A truncating text asks for no more than its first line but can shrink to nothing.
            if (layout->style().truncate &&
                available.width.kind == AvailableSpace::Kind::MinContent) {
                return Size<>{0, layout->line_height()};
            }
            Size<> size = layout->size_for_width(width);
            if (known.width)
                size.width = *known.width;
            if (known.height)
                size.height = *known.height;
            return size;
        });
}

// Settles the rows for the final width, so that index and position lookups after this match what
// is drawn. Paint has to pass the same width with the same margin, or the rows would be laid out
// again and might differ.
void Text::prepaint(Bounds<> bounds, Window&, App&) {
    // Round up so that a width measured for the content is not short by a rounding error.
    layout_->lines_for_width(bounds.size.width + 0.5f);
}

void paint_text_line(Window& window, const TextLine& line, Point<> origin, Pixels line_height,
                     Pixels font_size, const TextLineEffects* effects) {
    if (line.shown.empty())
        return;
    auto shaped = window.text_system().shape_line(line.shown, font_size, line.runs);
    float opacity = window.element_opacity();
    // The spare height is split evenly: with line height 20, ascent 11 and descent 4, 2.5 px lie
    // above the text and the baseline is 13.5 px below the row's top.
    float half_leading = (line_height - (shaped->ascent + shaped->descent)) / 2;
    float baseline = origin.y + half_leading + shaped->ascent;

    // Run boundaries within the line, for colours and decorations.
    std::vector<std::pair<size_t, const TextRun*>> starts;
    size_t pos = 0;
    for (const auto& run : line.runs) {
        starts.emplace_back(pos, &run);
        pos += run.len;
    }
    // Finds the last run that starts at or before the index; an index past the end stays with the
    // last run.
    auto run_at = [&](size_t index) -> const TextRun* {
        const TextRun* found = starts.empty() ? nullptr : starts.front().second;
        for (const auto& [start, run] : starts) {
            if (start <= index)
                found = run;
        }
        return found;
    };

    // Backgrounds and decorations per run.
    for (size_t i = 0; i < starts.size(); ++i) {
        const TextRun& run = *starts[i].second;
        size_t a = starts[i].first, b = a + run.len;
        float xa = shaped->x_for_index(a), xb = shaped->x_for_index(b);
        // Right-to-left text runs from its start at the right.
        float x0 = origin.x + std::min(xa, xb), x1 = origin.x + std::max(xa, xb);
        if (run.background_color) {
            Quad q;
            q.bounds = {{x0, origin.y}, {x1 - x0, line_height}};
            q.background = run.background_color->opacity(opacity);
            window.scene().paint_quad(q);
        }
        if (run.underline) {
            Underline u;
            // At least 1 px below the baseline, so the line keeps its distance in small fonts.
            u.origin = {x0, baseline + std::max(1.f, shaped->descent * 0.4f)};
            u.width = x1 - x0;
            u.thickness = run.underline->thickness;
            u.color = run.underline->color.value_or(run.color).opacity(opacity);
            u.wavy = run.underline->wavy;
            window.scene().paint_underline(u);
        }
        if (run.strikethrough) {
            Strikethrough s;
            s.origin = {x0, baseline - shaped->ascent * 0.3f};
            s.width = x1 - x0;
            s.thickness = run.strikethrough->thickness;
            s.color = run.strikethrough->color.value_or(run.color).opacity(opacity);
            window.scene().paint_strikethrough(s);
        }
    }
    paint_control_marks(window.scene(), origin, line_height, *shaped, line.shown, line.runs,
                        opacity);

    std::optional<GlyphShimmer> shimmer;
    bool moving = false;
    if (effects && effects->shimmer && effects->shimmer->period > Duration::zero()) {
        const TextShimmer& sh = *effects->shimmer;
        // A start in the future is held at phase 0. The remainder restarts the sweep after each
        // period, so the phase stays below 1.
        Duration since = std::max(Duration::zero(), effects->now - sh.start);
        float phase = float((since % sh.period).count()) / float(sh.period.count());
        // The sweep begins one band width before the row and ends one after it: a row of 100 px
        // and a band of 20 give 140 px of travel, from -20 to 120, with 50 at half the period.
        float travel = shaped->width + 2 * sh.band_width;
        shimmer = GlyphShimmer{origin.x - sh.band_width + travel * phase, sh.band_width, sh.color};
        moving = true;
    }

    for (const auto& shaped_run : shaped->runs()) {
        // A glyph run has one font, colour and blur, so a change of colour or blur sends off the
        // run so far and opens another. If only the middle one of three glyphs is fading, three
        // runs are painted.
        GlyphRun current;
        bool open = false;
        for (const auto& g : shaped_run.glyphs) {
            const TextRun* run = run_at(g.index);
            float alpha = opacity, blur = 0;
            if (effects) {
                // Glyph indices count from the start of the row and effects from the start of the
                // text, hence the sum. An ellipsis falls on the first hidden byte and takes the
                // effect there.
                if (const TextEffect* e = effect_for(effects->effects, line.start + g.index)) {
                    EffectNow now = effect_at(*e, effects->now);
                    alpha *= std::clamp(now.opacity, 0.f, 1.f);
                    blur = now.blur;
                    moving = moving || now.moving;
                }
            }
            Hsla color = (run ? run->color : black()).opacity(alpha);
            if (open && (!(current.color == color) || current.blur_radius != blur)) {
                window.scene().paint_glyphs(std::move(current));
                // The run has been moved from, so it is reset before its fields are filled again.
                current = {};
                open = false;
            }
            if (!open) {
                current.font = shaped_run.font;
                current.font_size = font_size;
                current.color = color;
                current.blur_radius = blur;
                current.shimmer = shimmer;
                open = true;
            }
            current.glyphs.push_back({g.id, {origin.x + g.x, baseline + g.y}});
        }
        if (open && !current.glyphs.empty())
            window.scene().paint_glyphs(std::move(current));
    }
    // Asks for one more frame at a time: reveals stop asking once they are complete, while a
    // shimmer goes on for as long as its row is painted.
    if (moving)
        window.request_animation_frame();
}

// The result is half-open. With top 100, line height 20, ten rows and a mask from 150 to 210, the
// bounds are 2.5 and 5.5, which round outwards to 2 and 6, so rows 2 to 5 are drawn.
std::pair<size_t, size_t> visible_rows(const Window& window, Pixels top, Pixels line_height,
                                       size_t rows) {
    std::optional<ContentMask> mask = window.content_mask();
    // Without a mask all rows count as visible. The height test also protects the divisions below.
    if (!mask || line_height <= 0)
        return {0, rows};
    float from = (mask->bounds.top() - top) / line_height;
    float to = (mask->bounds.bottom() - top) / line_height;
    if (to <= 0 || from >= float(rows) || mask->bounds.size.empty())
        return {0, 0};
    // Converting a negative float to size_t is undefined, so a mask that starts above the text is
    // handled apart.
    size_t first = from <= 0 ? 0 : size_t(std::floor(from));
    size_t last = std::min(rows, size_t(std::ceil(to)));
    return {std::min(first, last), last};
}

void Text::paint(Bounds<> bounds, Window& window, App& app) {
    const auto& lines = layout_->lines_for_width(bounds.size.width + 0.5f);
    Pixels lh = layout_->line_height();
    // Only the rows that can show are drawn: a text of thousands of rows in a scrolled view costs
    // the rows in view.
    auto [first, last] = visible_rows(window, bounds.origin.y, lh, lines.size());
    for (size_t i = first; i < last; ++i) {
        const auto& line = lines[i];
        float x = bounds.origin.x;
        switch (layout_->style().align) {
            case TextAlign::Left:
                break;
            case TextAlign::Center:
                // Uses the real box width, not the one enlarged for layout: a row of 60 in a box
                // of 100 starts 20 in.
                x += (bounds.size.width - line.width) / 2;
                break;
            case TextAlign::Right:
                x += bounds.size.width - line.width;
                break;
        }
        TextLineEffects effects{effects_, shimmer_ ? &*shimmer_ : nullptr, app.now()};
        // Plain text passes no effects, which skips the search for each glyph and requests no
        // animation frames.
        bool plain = effects_.empty() && !shimmer_;
        paint_text_line(window, line, {x, bounds.origin.y + lh * static_cast<float>(i)}, lh,
                        layout_->font_size(), plain ? nullptr : &effects);
    }
}

}  // namespace gui
