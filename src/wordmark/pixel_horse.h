#pragma once

// A small pixel-art horse beside the wordmark (and on its own in a few empty views), tinted with
// an accent colour: the art's own shading is kept around the tint's lightness. Every art pixel
// covers a whole number of device pixels, so the art stays crisp at any scale.

#include <cstdint>
#include <memory>
#include <optional>

#include "components/theme/roles.h"
#include "gui/element/element.h"
#include "gui/scene/primitives.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::wordmark {

inline constexpr int kHorseWidth = 64;
inline constexpr int kHorseHeight = 51;
inline constexpr uint32_t kDefaultAccent = role::accent;

// The art tinted with `tint` (0xRRGGBB): each pixel takes the tint's hue and saturation and the
// tint's lightness moved by how far the art pixel's lightness lies from the art's mid tone.
// Made once per tint and thread, then shared.
std::shared_ptr<const gui::ImageData> tinted_horse(uint32_t tint);

// The device pixels one art pixel covers for a horse `size` px wide at a 16 px rem.
int horse_pixel_scale(float scale_factor, float size, float rem_size);

class PixelHorse {
public:
    PixelHorse&& color(uint32_t rgb) && {
        color_ = rgb;
        return std::move(*this);
    }
    PixelHorse&& size(float width) && {
        size_ = width;
        return std::move(*this);
    }
    gui::AnyElement render(gui::Window& window, gui::App& app) const;

private:
    std::optional<uint32_t> color_;
    float size_{32};
};

}  // namespace zephrin::wordmark
