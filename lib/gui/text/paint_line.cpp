/*
 * Turns one shaped line and its style runs into scene primitives, all placed from a single origin.
 * Runs are matched to the line by byte range: a glyph finds its run by its byte index, while
 * backgrounds and decorations take their horizontal extent from the positions of a range's two
 * ends. The full paint submits backgrounds first, then glyphs, then underlines and
 * strike-throughs; the backgrounds-only entry shares the same ranges and helper, so both place
 * them alike.
 */
#include "gui/text/paint_line.h"

#include <algorithm>
#include <cmath>

namespace gui {

// Half the space left over goes above the content: ascent 10 and descent 3 in a height of 20 give
// 3.5 + 10, rounded to 14. A height below the content makes that half negative and lifts the
// baseline.
float baseline_offset(const LineLayout& line, float line_height) {
    float content = line.ascent + line.descent;
    return std::round((line_height - content) / 2 + line.ascent);
}

namespace {

// Run byte ranges; the last run also covers any shortfall.
std::vector<std::pair<size_t, size_t>> run_ranges(const LineLayout& line,
                                                  std::span<const TextRun> runs) {
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t start = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
        // Lengths 3 and 2 on a line of 8 bytes give {0, 3} and {3, 8}.
        size_t end =
            k + 1 == runs.size() ? std::max(line.len, start + runs[k].len) : start + runs[k].len;
        ranges.emplace_back(start, end);
        start = end;
    }
    return ranges;
}

void paint_backgrounds(Scene& scene, Point<> origin, float line_height, const LineLayout& line,
                       std::span<const TextRun> runs,
                       const std::vector<std::pair<size_t, size_t>>& ranges) {
    for (size_t k = 0; k < runs.size(); ++k) {
        if (!runs[k].background_color || ranges[k].first >= ranges[k].second)
            continue;
        // Right-to-left text runs from its start at the right.
        float xa = line.x_for_index(ranges[k].first), xb = line.x_for_index(ranges[k].second);
        float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
        if (x1 > x0)
            scene.paint_quad(Quad{{{origin.x + x0, origin.y}, {x1 - x0, line_height}},
                                  {},
                                  *runs[k].background_color,
                                  {},
                                  transparent_black()});
    }
}

}  // namespace

void paint_line_backgrounds(Scene& scene, Point<> origin, float line_height, const LineLayout& line,
                            std::span<const TextRun> runs) {
    paint_backgrounds(scene, origin, line_height, line, runs, run_ranges(line, runs));
}

void paint_line(Scene& scene, Point<> origin, float line_height, const LineLayout& line,
                std::span<const TextRun> runs) {
    if (runs.empty())
        return;
    float baseline = origin.y + baseline_offset(line, line_height);
    const auto ranges = run_ranges(line, runs);
    // Picks the first range that ends past the index, so a zero-length run is never chosen and an
    // index beyond all ranges gets the last run. The fallback needs at least one run, hence the
    // early return above.
    auto run_of = [&](size_t index) {
        for (size_t k = 0; k < ranges.size(); ++k)
            if (index < ranges[k].second)
                return k;
        return ranges.size() - 1;
    };
    paint_backgrounds(scene, origin, line_height, line, runs, ranges);

    // Glyphs grouped by face and colour, in order.
    for (const auto& shaped : line.runs()) {
        GlyphRun current{shaped.font, line.font_size, {}, {}, 0, std::nullopt};
        size_t current_run = SIZE_MAX;
        for (const auto& g : shaped.glyphs) {
            size_t k = run_of(g.index);
            // The batch must go out before the colour below is overwritten, or its glyphs would
            // take the next run's colour. The first glyph also differs from SIZE_MAX, but the
            // batch is still empty then.
            if (k != current_run && !current.glyphs.empty()) {
                scene.paint_glyphs(current);
                current.glyphs.clear();
            }
            current_run = k;
            current.color = runs[k].color;
            current.glyphs.push_back({g.id, {origin.x + g.x, baseline + g.y}});
        }
        if (!current.glyphs.empty())
            scene.paint_glyphs(std::move(current));
    }

    for (size_t k = 0; k < runs.size(); ++k) {
        const auto& run = runs[k];
        if ((!run.underline && !run.strikethrough) || ranges[k].first >= ranges[k].second)
            continue;
        // Right-to-left text runs from its start at the right.
        float xa = line.x_for_index(ranges[k].first), xb = line.x_for_index(ranges[k].second);
        float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
        if (x1 <= x0)
            continue;
        if (run.underline) {
            const auto& u = *run.underline;
            // Just below the baseline, inside the descent.
            float y = baseline + std::max(1.f, std::round(line.descent * 0.25f));
            scene.paint_underline(Underline{
                {origin.x + x0, y}, x1 - x0, u.thickness, u.color.value_or(run.color), u.wavy});
        }
        if (run.strikethrough) {
            const auto& s = *run.strikethrough;
            // With ascent 10 and thickness 1 this lies 3.5 above the baseline.
            float y = baseline - std::round(line.ascent * 0.3f) - s.thickness / 2;
            scene.paint_strikethrough(Strikethrough{
                {origin.x + x0, y}, x1 - x0, s.thickness, s.color.value_or(run.color)});
        }
    }
}

}  // namespace gui
