/*
 * Flattens overlapping highlight runs into sorted, disjoint ones: run edges become cuts, and each
 * stretch between neighbouring cuts folds the styles of the runs over it, in input order, through
 * `layer_style`.
 */
#include "components/text/highlights.h"

#include <algorithm>

namespace zephrin::components::text {

// Fields unset in `above` keep what `below` had, so an empty style changes nothing.
HighlightStyle layer_style(HighlightStyle below, const HighlightStyle& above) {
    if (above.color)
        below.color = below.color ? below.color->blend(*above.color) : *above.color;
    if (above.font_weight)
        below.font_weight = above.font_weight;
    if (above.font_style)
        below.font_style = above.font_style;
    if (above.background_color)
        below.background_color = above.background_color;
    if (above.fade)
        below.fade = above.fade;
    if (above.underline)
        below.underline = above.underline;
    if (above.strikethrough)
        below.strikethrough = above.strikethrough;
    return below;
}

std::vector<HighlightRun> layer_highlights(const std::vector<HighlightRun>& runs) {
    std::vector<size_t> cuts;
    for (const HighlightRun& r : runs) {
        if (r.range.start >= r.range.end)
            continue;
        cuts.push_back(r.range.start);
        cuts.push_back(r.range.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<HighlightRun> out;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        size_t a = cuts[i], b = cuts[i + 1];
        std::optional<HighlightStyle> style;
        // Cuts include the edges of every non-empty run, so a run covers a stretch wholly or not
        // at all. Runs 0..5 and 3..8 give cuts 0, 3, 5, 8, and both hold 3..5.
        for (const HighlightRun& r : runs)
            if (r.range.start < r.range.end && r.range.start <= a && b <= r.range.end)
                style = layer_style(style.value_or(HighlightStyle{}), r.style);
        if (style)
            out.push_back({{a, b}, *style});
    }
    return out;
}

}  // namespace zephrin::components::text
