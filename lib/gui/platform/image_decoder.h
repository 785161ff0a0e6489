#pragma once

// Decoding encoded images (PNG, JPEG, GIF, WebP, TIFF, BMP and SVG) into `ImageData`: 8-bit BGRA
// with straight alpha (or premultiplied, when asked), the first frame of an animation, rotated as
// the file's orientation tag says. The functions hold no shared state, so any thread may call them;
// decode on a background executor and hand the image to the main thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"
#include "gui/scene/primitives.h"

namespace gui {

// What a decode refuses before it spends memory on it. Every image's header is checked against
// the limits before its pixels are read, so a small file that claims a huge picture costs nothing.
struct ImageDecodeLimits {
    size_t max_bytes{32u << 20};
    int max_side{16384};
    int64_t max_pixels{int64_t{1} << 24};
};

// Whether the file's orientation tag and colour profile are applied, or the pixels are shown as
// stored (what a viewer of the file itself shows, so a picture looks the same wherever it opens).
enum class ImageTransform : uint8_t { FromFile, AsStored };

// Whether the pixels come with straight alpha (what reading or encoding them expects), or
// premultiplied as they are drawn: a picture that is only ever drawn is then held once, without
// the premultiplied copy the renderer would make of straight pixels.
enum class ImageAlpha : uint8_t { Straight, Premultiplied };

struct ImageDecodeOptions {
    ImageDecodeLimits limits;
    ImageAlpha alpha{ImageAlpha::Straight};
    ImageTransform transform{ImageTransform::FromFile};
    // When above zero, the decoded picture in the file's own sample layout (width × height ×
    // bytes per pixel, read from the header) may take at most this many bytes; a deeper picture
    // is refused with "Memory limit exceeded" before its pixels exist.
    size_t max_decoded_bytes{0};
    // When above zero, the result is scaled down (never up) so that neither side exceeds it,
    // keeping the aspect ratio: thumbnails need not hold the full picture.
    int max_output_side{0};
};

// Why a decode failed; travels as the error's payload so callers can word it their own way.
enum class ImageDecodeFailure {
    TooManyBytes,  // the encoded data exceeds `max_bytes`
    Unsupported,   // not one of the formats above
    TooLarge,      // a side above `max_side` or more than `max_pixels` pixels
    Corrupt,       // a supported format whose data does not decode (truncated, damaged)
    Unreadable,    // the file could not be read
    MemoryLimit,   // the decoded picture would exceed `max_decoded_bytes`
};

zephrin::Result<std::shared_ptr<const ImageData>> decode_image(
    std::span<const uint8_t> bytes, const ImageDecodeOptions& options = {});

inline zephrin::Result<std::shared_ptr<const ImageData>> decode_image(
    std::string_view bytes, const ImageDecodeOptions& options = {}) {
    return decode_image(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        options);
}

// Reads the file (refusing one larger than `max_bytes` without reading it) and decodes it; the
// format comes from the content, never from the file name.
zephrin::Result<std::shared_ptr<const ImageData>> decode_image_file(
    const std::filesystem::path& path, const ImageDecodeOptions& options = {});

// The image as a PNG file with straight alpha, which decode_image turns back into the same
// pixels. Lets a build step store pictures in the one format every start already reads.
zephrin::Result<std::string> encode_png(const ImageData& image);

}  // namespace gui
