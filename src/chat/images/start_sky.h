#pragma once

// The faint sky behind a new chat's start view: one 1920 × 1080 picture, tinted per pane and
// anchored to the window's bottom-left corner, so neighbouring start views show one continuous
// sky. The picture's shape is generated here once; only its alpha carries the motif. The motif
// is kept at a quarter of the picture's resolution and enlarged smoothly when painted: a full
// resolution copy would hold 8 MB per tint for a picture with no sharp detail.

#include <cstdint>
#include <memory>
#include <vector>

#include "components/theme/roles.h"
#include "gui/core/geometry.h"
#include "gui/scene/primitives.h"

namespace zephrin::chat {

inline constexpr int kSkyWidth = 1920;
inline constexpr int kSkyHeight = 1080;
// Picture pixels per motif pixel, across and down.
inline constexpr int kSkyMotifStep = 4;
inline constexpr int kSkyMotifWidth = kSkyWidth / kSkyMotifStep;
inline constexpr int kSkyMotifHeight = kSkyHeight / kSkyMotifStep;
// Tints (with their crops) found again without making their picture anew while start views
// draw them; each picture costs up to about 0.5 MB and is held only while drawn.
inline constexpr std::size_t kSkyCacheLimit = 4;
// The start view's default tint (#7DB7F5), red in the lowest byte.
inline constexpr uint32_t kDefaultSkyTint = role::sky_tint;

// The motif as it is kept for making pictures: each pixel's shown alpha, packed; built on
// first use (a launch builds it early, off the main thread).
struct SkyMotif;
const SkyMotif& sky_alpha();
// The motif's alpha, row by row, made afresh: what the kept motif is packed from.
std::vector<uint8_t> make_sky_alpha();
// The shown alpha of a motif pixel: 16 % of it, truncated.
uint8_t sky_pixel_alpha(uint8_t alpha);
// A part of the motif anchored at its bottom-left corner, in motif pixels: what a window shows
// of the picture. A window smaller than the picture shows its bottom-left part only, and the
// rest need not be held.
struct SkyCrop {
    int width{kSkyMotifWidth};
    int height{kSkyMotifHeight};
    friend bool operator==(const SkyCrop&, const SkyCrop&) = default;
};
// Motif pixels a crop reaches past what the window shows, so that the smooth enlargement at the
// window's edges blends the same neighbours as with the whole picture; and the step a crop
// grows by, so that resizing a window seldom makes a new one.
inline constexpr int kSkyCropMargin = 2;
inline constexpr int kSkyCropStep = 16;
// The part a window of `viewport` shows, with the margin, in whole steps; the whole motif when
// the picture is enlarged past its size.
SkyCrop sky_crop(gui::Size<> viewport);
// Where that part is painted: exactly where it lies in the whole picture at `sky_bounds`.
gui::Bounds<> sky_crop_bounds(gui::Size<> viewport, SkyCrop crop);

// The motif (or the part `crop` of it) in `tint` (red in the lowest byte), the one already
// drawn when there is one; painted at `sky_crop_bounds`, so enlarged to the picture's size.
// Kept only while a holder of it (a start view's drawing) lasts.
std::shared_ptr<const gui::ImageData> sky_image(uint32_t tint, SkyCrop crop = {});
// How many pictures (tint and crop) are held and found again now.
std::size_t sky_cache_size();
// Where the picture is drawn in a window of `viewport`: never reduced, anchored bottom-left.
gui::Bounds<> sky_bounds(gui::Size<> viewport);

}  // namespace zephrin::chat
