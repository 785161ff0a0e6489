#pragma once

// Rasterises a scene with Qt's painter into an image: its own, or one it is given (a window's
// backing store). Drawing into an image is what lets a backdrop blur read what is already
// painted under it.
// Blurred shadows, rasterised SVGs and converted images are cached between frames; entries not
// used for a frame are dropped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "gui/core/color.h"
#include "gui/core/geometry.h"
#include "gui/scene/scene.h"

class QImage;
class QRect;

namespace gui {

class QtTextSystem;

class QtRenderer {
public:
    // `text_system` supplies the font faces named by glyph runs; without one, glyph runs are
    // skipped. It must outlive the renderer.
    explicit QtRenderer(const QtTextSystem* text_system = nullptr);
    ~QtRenderer();
    QtRenderer(const QtRenderer&) = delete;
    QtRenderer& operator=(const QtRenderer&) = delete;

    // Draws `scene` (finished) over `clear_color` into a buffer of `device_size` pixels; logical
    // coordinates are multiplied by `scale_factor`.
    void render(const Scene& scene, Size<int> device_size, float scale_factor, Hsla clear_color);
    // Draws `scene` the same way straight into `target` (32-bit premultiplied or opaque, in
    // device pixels), such as a window's backing store, which then needs no copy of the frame.
    // image() and the other accessors of the last frame only see what render() drew.
    void render_into(QImage& target, const Scene& scene, float scale_factor, Hsla clear_color);
    // Draws again only the part of `target` inside `device_region` (device pixels): it is cleared
    // as render_into clears the whole, and every primitive of `scene` that can reach into it is
    // drawn clipped to it. Outside the region `target` must already hold `scene`'s pixels, so the
    // result equals a whole render_into of `scene`.
    void render_region_into(QImage& target, const Scene& scene, float scale_factor,
                            Hsla clear_color, const QRect& device_region);
    // The same for each of `device_regions`, the device pixels of damage_rects' rectangles.
    void render_regions_into(QImage& target, const Scene& scene, float scale_factor,
                             Hsla clear_color, const std::vector<QRect>& device_regions);

    // Where two finished scenes can differ on screen, in logical pixels: the union of what each
    // primitive that changed, came or went may paint, and of what every backdrop blur reads
    // that the change reaches (drawn again, it must read the new frame only). Empty when the
    // scenes are equal. Drawing `after` again inside it over a frame of `before` gives the same
    // pixels as drawing `after` whole.
    static Bounds<> damage(const Scene& before, const Scene& after);
    // The same area as at most kMaxDamageRects rectangles, each holding all that any blur
    // reaching into it reads: changes apart from each other (a typed key and a tab's mark, a
    // wide header and a tall thin guide) are drawn again each where it is, not with everything
    // between them. Empty when the scenes are equal.
    static constexpr size_t kMaxDamageRects = 8;
    static std::vector<Bounds<>> damage_rects(const Scene& before, const Scene& after);

    // The last rendered frame.
    const QImage& image() const;
    // The last frame as straight-alpha RGBA bytes, rows top-down.
    std::vector<uint8_t> rgba_pixels() const;
    zephrin::Result<void> save_png(const std::string& path) const;

    size_t cached_shadow_count() const;
    size_t cached_svg_count() const;
    // How many times a backdrop blur was computed (not taken from the last frame's).
    size_t blurs_computed() const;
    // Bytes of image pixels the renderer holds beyond the images' own (converted copies).
    size_t cached_image_bytes() const;
    size_t cached_shadow_bytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
