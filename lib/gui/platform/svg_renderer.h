#pragma once

// Rasterising SVG text through the platform's SVG renderer. The text should have been checked
// first (src/image_preview's SVG preview does: size, nodes, depth, references, no external
// images). Any thread: each call builds its own renderer.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gui/core/geometry.h"

namespace gui {

// The size the renderer gives the document when it names none itself (its view box, else its
// default); none when the renderer cannot read the text.
std::optional<Size<float>> svg_default_size(std::string_view svg);

// Premultiplied R, G, B, A bytes, rows top-down, `width` × `height` pixels: the document drawn
// into the box `drawn` at the top-left corner, over transparent pixels.
zephrin::Result<std::vector<uint8_t>> render_svg_rgba(std::string_view svg, Size<float> drawn,
                                                      uint32_t width, uint32_t height);

}  // namespace gui
