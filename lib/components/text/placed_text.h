#pragma once

// A laid-out text where it was painted: turns window positions into byte indexes and byte ranges
// into the rectangles they cover, minding the shift that a centred or right-aligned line gets.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/core/geometry.h"
#include "gui/element/text.h"

namespace zephrin::components::text {

// A laid-out text as painted: its layout, where it lies in the window and how far each line is
// shifted by the text's alignment.
class PlacedText {
public:
    PlacedText(std::shared_ptr<gui::TextLayout> layout, gui::Bounds<> bounds,
               gui::TextSystem& text_system);

    const std::shared_ptr<gui::TextLayout>& layout() const { return layout_; }
    const gui::Bounds<>& bounds() const { return bounds_; }
    // The byte index under a window position: with `click_count` below 2 the nearest character
    // boundary, otherwise the start of the character under it (the nearest one off the text).
    size_t index_at(gui::Point<> position, uint32_t click_count) const;
    // Whether a window position lies over the laid-out lines.
    bool over_text(gui::Point<> position) const;
    // The window position of the top-left of the character at `index`, one line high.
    gui::Bounds<> caret_rect(size_t index) const;
    // One rectangle per line that the byte range covers, in line order.
    std::vector<gui::Bounds<>> range_rects(size_t start, size_t end) const;

private:
    float line_x(size_t line) const;
    float x_in_line(size_t line, size_t index) const;

    std::shared_ptr<gui::TextLayout> layout_;
    gui::Bounds<> bounds_;
    gui::TextSystem* text_system_;
};

}  // namespace zephrin::components::text
