#pragma once

// Overlapping highlights to the non-overlapping runs the text layout takes.

#include <vector>

#include "components/text/node.h"

namespace zephrin::components::text {

// Split at every start and end, ascending, covering exactly what some run covers. Where runs
// overlap, later runs are laid over earlier ones: colours blend, other fields are replaced.
std::vector<HighlightRun> layer_highlights(const std::vector<HighlightRun>& runs);

HighlightStyle layer_style(HighlightStyle below, const HighlightStyle& above);

}  // namespace zephrin::components::text
