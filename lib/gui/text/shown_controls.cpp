/*
 * Finds the bidirectional controls that a line's runs want visible, shapes the line with names in
 * their place, and boxes those names when painting. Shaping works on a longer or shorter
 * substitute text, so a sorted table of spots records where each name landed and how far the text
 * has shifted. Glyph indices and cluster bounds are then translated back through that table,
 * leaving a layout that speaks only of the original bytes. Painting finds the controls again from
 * the text and runs, so it must be given the same ones the line was shaped from.
 */
#include "gui/text/shown_controls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/bidi_controls.h"
#include "gui/platform/platform_text_system.h"
#include "gui/text/line_wrapper.h"
#include "gui/text/text_system.h"

namespace gui {

namespace {

// Where a control lies in the text shaped for a line (its abbreviation) and in the line.
struct Spot {
    // The shaped_ pair counts bytes of the substitute text, the other pair bytes of the original
    // line; both are half-open.
    uint32_t shaped_start{};
    uint32_t shaped_end{};
    uint32_t start{};
    uint32_t end{};
    // How much longer the shaped text is than the line up to this spot's end.
    int64_t grown{};
};

// The line's byte for a byte of the shaped text: a byte of an abbreviation is its control's
// first byte; any other is moved back by what the abbreviations before it added.
uint32_t line_index(std::span<const Spot> spots, uint32_t shaped) {
    // Finds the last spot starting at or before the byte, which needs spots sorted by
    // shaped_start. Since grown is a running total, that one spot is enough. A two-byte control at
    // byte 1 with a three-letter name fills shaped bytes 1 to 3 and has grown 1: shaped byte 2
    // maps to 1, and shaped byte 4 maps to 3.
    auto after = std::upper_bound(spots.begin(), spots.end(), shaped,
                                  [](uint32_t at, const Spot& s) { return at < s.shaped_start; });
    if (after == spots.begin())
        return shaped;
    const Spot& spot = *(after - 1);
    if (shaped < spot.shaped_end)
        return spot.start;
    return uint32_t(int64_t(shaped) - spot.grown);
}

// Same search as line_index, but ordinary text gives null. The result points into the spots, so
// its address tells one control from another.
const Spot* spot_holding(std::span<const Spot> spots, uint32_t shaped) {
    auto after = std::upper_bound(spots.begin(), spots.end(), shaped,
                                  [](uint32_t at, const Spot& s) { return at < s.shaped_start; });
    if (after == spots.begin())
        return nullptr;
    const Spot& spot = *(after - 1);
    return shaped < spot.shaped_end ? &spot : nullptr;
}

}  // namespace

std::vector<ShownControl> shown_controls(std::string_view text, std::span<const TextRun> runs) {
    std::vector<ShownControl> out;
    if (runs.empty() || !zephrin::bidi::has_control(text))
        return out;
    size_t run = 0;
    size_t run_end = runs.size() == 1 ? text.size() : runs[0].len;
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        const char32_t c = decode_utf8(text, i);
        if (!zephrin::bidi::is_control(c))
            continue;
        // A control belongs to the run holding its first byte. Zero-length runs are stepped over,
        // and the walk stops at the last run, which therefore takes whatever remains.
        while (run + 1 < runs.size() && at >= run_end)
            run_end += runs[++run].len;
        if (runs[run].show_controls)
            out.push_back({uint32_t(at), uint32_t(i)});
    }
    return out;
}

// Expects the controls in ascending order, without overlap and each starting on a character, as
// shown_controls returns them: the text between them is copied by moving forward from one end to
// the next start.
LineLayout shape_showing_controls(PlatformTextSystem& platform, std::string_view text,
                                  float font_size, std::span<const FontRun> runs,
                                  std::optional<float> forced_advance,
                                  std::span<const ShownControl> controls) {
    std::string shaped_text;
    shaped_text.reserve(text.size() + controls.size());
    std::vector<Spot> spots;
    spots.reserve(controls.size());
    std::vector<FontRun> grown_runs(runs.begin(), runs.end());
    size_t run = 0;
    // Run ends are tracked in original bytes using the unchanged lengths, because c.start is an
    // original offset; only the copy in grown_runs is resized.
    size_t run_end = runs.size() > 1 ? runs[0].len : text.size();
    size_t at = 0;
    int64_t grown = 0;
    for (const ShownControl& c : controls) {
        shaped_text.append(text.substr(at, c.start - at));
        size_t i = c.start;
        const std::string_view name = zephrin::bidi::control_name(decode_utf8(text, i));
        Spot spot;
        spot.shaped_start = uint32_t(shaped_text.size());
        shaped_text.append(name);
        spot.shaped_end = uint32_t(shaped_text.size());
        spot.start = c.start;
        spot.end = c.end;
        // Signed, since a name may have fewer bytes than its control. Three letters for a two-byte
        // control give 1, for a three-byte one 0.
        const int64_t more = int64_t(name.size()) - int64_t(c.end - c.start);
        grown += more;
        spot.grown = grown;
        spots.push_back(spot);
        // The run holding the control grows with it (the last one also holds any shortfall).
        while (run + 1 < runs.size() && c.start >= run_end)
            run_end += runs[++run].len;
        if (!grown_runs.empty())
            grown_runs[run].len = size_t(int64_t(grown_runs[run].len) + more);
        at = c.end;
    }
    shaped_text.append(text.substr(at));

    const LineLayout shaped =
        shape_in_pieces(platform, shaped_text, font_size, grown_runs, forced_advance);
    LineLayout out;
    out.font_size = shaped.font_size;
    // The width is that of the drawn names, while len below stays that of the original text.
    out.width = shaped.width;
    out.ascent = shaped.ascent;
    out.descent = shaped.descent;
    out.len = text.size();
    LineLayoutBuilder line;
    for (const ShapedRun& r : shaped.runs()) {
        std::span<ShapedGlyph> glyphs = line.add_glyphs(r.font, r.glyphs.size());
        for (size_t g = 0; g < glyphs.size(); ++g) {
            glyphs[g] = r.glyphs[g];
            // All letters of a name get the control's first byte; their positions stay as shaped.
            glyphs[g].index = line_index(spots, r.glyphs[g].index);
        }
    }
    // An abbreviation's letters make one cluster over its control's bytes: a caret stands before
    // or after the control, never inside it.
    std::vector<ShapedCluster> clusters = shaped.clusters_in_order();
    // Merging can only lower the count, so the shaped count is enough room; the unused tail is cut
    // off afterwards.
    std::span<ShapedCluster> room = line.add_clusters(clusters.size());
    size_t kept = 0;
    const Spot* last_spot = nullptr;
    for (const ShapedCluster& c : clusters) {
        const Spot* spot = spot_holding(spots, c.start);
        if (spot && spot == last_spot && kept > 0) {
            ShapedCluster& merged = room[kept - 1];
            // Takes the union of both extents, so the letters may arrive in either horizontal
            // direction.
            const float right = std::max(merged.x + merged.width, c.x + c.width);
            merged.x = std::min(merged.x, c.x);
            merged.width = right - merged.x;
            continue;
        }
        last_spot = spot;
        ShapedCluster mapped = c;
        if (spot) {
            mapped.start = spot->start;
            mapped.end = spot->end;
        } else {
            mapped.start = line_index(spots, c.start);
            // An end is exclusive: a cluster just before a control ends on the name's first byte,
            // which maps to the control's start. An end at or past the shaped text is pinned to
            // the original length.
            mapped.end =
                c.end >= shaped_text.size() ? uint32_t(text.size()) : line_index(spots, c.end);
        }
        room[kept++] = mapped;
    }
    line.truncate_clusters(kept);
    line.finish(out);
    return out;
}

void paint_control_marks(Scene& scene, Point<> origin, float line_height, const LineLayout& line,
                         std::string_view text, std::span<const TextRun> runs, float opacity) {
    const std::vector<ShownControl> controls = shown_controls(text, runs);
    if (controls.empty())
        return;
    // The run of each control, found walking forward: the controls are in order.
    size_t run = 0;
    // Reading runs[0] is fine here, as shown_controls finds nothing when there are no runs.
    size_t run_end = runs.size() == 1 ? text.size() : runs[0].len;
    // A line height of 18 gives an inset of 2 and so a box 14 high; the floor of 1 keeps a gap on
    // very low lines.
    const float inset = std::max(1.f, std::round(line_height * 0.12f));
    for (const ShownControl& c : controls) {
        while (run + 1 < runs.size() && c.start >= run_end)
            run_end += runs[++run].len;
        const float xa = line.x_for_index(c.start), xb = line.x_for_index(c.end);
        const float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
        if (x1 <= x0)
            continue;
        const Hsla color = runs[run].color;
        Quad box;
        box.bounds = {{origin.x + x0, origin.y + inset}, {x1 - x0, line_height - 2 * inset}};
        box.corner_radii = Corners<>::all(std::round(line_height * 0.15f));
        // The caller's opacity scales fill and border alike: 0.5 turns the factors 0.14 and 0.6
        // into 0.07 and 0.3.
        box.background = color.opacity(0.14f * opacity);
        box.border_widths = Edges<>::all(1);
        box.border_color = color.opacity(0.6f * opacity);
        scene.paint_quad(box);
    }
}

}  // namespace gui
