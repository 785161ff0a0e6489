#pragma once

// Decoded video pictures into the framework's image pixels: 8-bit BGRA, opaque, rows top-down,
// turned upright by the picture's rotation. The decoder hands out planar or packed YUV and
// several orders of 8-bit RGB; this is the whole list the player accepts. Pure: callable from
// any thread, which is where the player runs it (off the main thread).

#include <array>
#include <cstdint>
#include <memory>

#include "gui/scene/primitives.h"

namespace zephrin::video {

enum class PictureFormat : uint8_t {
    Yuv420P,  // Y plane, then U and V planes at half width and height
    Nv12,     // Y, then interleaved U V at half width and height
    Nv21,     // Y, then interleaved V U
    Yuv422P,  // Y, U and V at half width, full height
    Uyvy,     // packed U Y V Y
    Yuyv,     // packed Y U Y V
    Bgra,     // B G R A bytes (also BGRX)
    Rgba,     // R G B A (also RGBX)
    Argb,     // A R G B (also XRGB)
    Abgr,     // A B G R (also XBGR)
    P010,     // 16-bit Y, then interleaved 16-bit U V; the high byte carries the picture
};

// Which YCbCr matrix and range turn the samples into RGB.
enum class ColorMatrix : uint8_t { Bt601, Bt709, Bt2020 };
enum class ColorRange : uint8_t { Limited, Full };

struct Picture {
    PictureFormat format{PictureFormat::Yuv420P};
    int width{0};
    int height{0};
    std::array<const uint8_t*, 3> planes{};
    std::array<int, 3> strides{};
    ColorMatrix matrix{ColorMatrix::Bt601};
    ColorRange range{ColorRange::Limited};
    // Clockwise quarter turns that make the picture upright, and a mirror applied before them.
    int quarter_turns{0};
    bool mirrored{false};
};

// The picture as an opaque BGRA image, or null when its size or planes make no sense.
std::shared_ptr<const gui::ImageData> convert_picture(const Picture& picture);

}  // namespace zephrin::video
