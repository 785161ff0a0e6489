#pragma once

// Bidirectional controls drawn as what they are. A control draws nothing and reorders the text
// around it, so a line of code can read otherwise than it runs ("Trojan Source": a string
// literal holding a right-to-left override and isolates shows the comment after it as part of the
// code). A run that shows controls (`TextRun::show_controls`) has each of its controls shaped as
// the control's abbreviation ("RLO") in place of the control, which then reorders nothing, and
// painted in a box. The text is not changed: the abbreviation is one cluster over the control's
// own bytes, so every byte offset (carets, selections, matches, highlights) means what it meant.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/scene/scene.h"
#include "gui/text/font.h"
#include "gui/text/line_layout.h"

namespace gui {

class PlatformTextSystem;
struct FontRun;

// The bytes [start, end) of one control in a line.
struct ShownControl {
    uint32_t start{};
    uint32_t end{};
    friend bool operator==(const ShownControl&, const ShownControl&) = default;
};

// The controls of `text` that its `runs` show, in order (the last run also covers any
// shortfall of the runs' lengths).
std::vector<ShownControl> shown_controls(std::string_view text, std::span<const TextRun> runs);

// Shapes `text` as `shape_in_pieces` does, with each of `controls` shaped as its abbreviation.
LineLayout shape_showing_controls(PlatformTextSystem& platform, std::string_view text,
                                  float font_size, std::span<const FontRun> runs,
                                  std::optional<float> forced_advance,
                                  std::span<const ShownControl> controls);

// Boxes the abbreviations `line` (shaped from `text` with `runs`) shows, in the colour of each
// control's run at `opacity`; called before its glyphs are painted. `origin` is the top-left of
// the line box.
void paint_control_marks(Scene& scene, Point<> origin, float line_height, const LineLayout& line,
                         std::string_view text, std::span<const TextRun> runs, float opacity = 1);

}  // namespace gui
