#pragma once

// The SVG preview: SVG text from outside turned into a picture without trusting it. The parse
// refuses documents that are too large (2 MiB), too many nodes (20,000), declare a DTD, are not
// SVG, repeat an id, or multiply through `use` references beyond 20,000 visits or 64 levels; it
// drops every `image` element, so nothing outside the document is ever loaded. What is left is
// written out again as the only text the renderer sees. The rasterisation never exceeds 4,096
// pixels on its longest side. Any thread.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gui/scene/primitives.h"

namespace zephrin::image_preview {

inline constexpr size_t kMaxSvgText = size_t{2} << 20;
inline constexpr size_t kMaxSvgNodes = 20000;
inline constexpr int kMaxSvgDepth = 64;
inline constexpr float kMaxSvgRasterSide = 4096;

inline constexpr const char* kSvgTooLarge =
    "SVG preview exceeds the 2 MB limit. Code is still available.";
inline constexpr const char* kSvgNotSvg = "Expected an SVG document with the SVG namespace";
inline constexpr const char* kSvgDuplicateIds = "SVG contains duplicate IDs";
inline constexpr const char* kSvgTooComplex =
    "SVG is too complex to preview. Code is still available.";
inline constexpr const char* kSvgBadScale = "Invalid SVG preview scale";
inline constexpr const char* kSvgCannotAllocate = "Cannot allocate SVG preview";

// A checked document: the text the renderer reads and its size in SVG units (pixels at scale 1).
struct SvgTree {
    std::string text;
    float width = 0;
    float height = 0;
};

Result<std::shared_ptr<const SvgTree>> svg_preview_parse(std::string_view text);

// The largest scale `tree` is drawn at: the longest side stays within 4,096 pixels.
float svg_scale_cap(const SvgTree& tree);

// The tree drawn at `scale` (capped as above): straight-alpha BGRA, a fresh image identity.
Result<std::shared_ptr<const gui::ImageData>> svg_preview_rasterize(const SvgTree& tree,
                                                                    float scale);

}  // namespace zephrin::image_preview
