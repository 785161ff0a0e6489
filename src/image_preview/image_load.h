#pragma once

// The one way image bytes become a picture to draw: documents, chat thumbnails, the annotation
// editor and its export all load through `load_image_with_limits`. It refuses more than 32 MiB,
// formats other than PNG, JPEG, GIF, WebP, TIFF, BMP and SVG, pictures beyond 16384 pixels a side
// or 16 megapixels (read from the header, before any pixels exist) and decodes that would need
// more than 128 MiB; it shows pixels as stored (no orientation tag, no colour profile) and only
// the first frame. Bytes of no known signature are tried as SVG text, drawn at scale 1. Any
// thread; each call yields a picture of its own identity.

#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"
#include "gui/scene/primitives.h"

namespace zephrin::image_preview {

inline constexpr size_t kMaxImageBytes = size_t{32} << 20;
inline constexpr size_t kMaxDecodedBytes = size_t{128} << 20;

inline constexpr const char* kImageTooManyBytes = "Image exceeds the 32 MB limit";
inline constexpr const char* kImageUnsupported =
    "Unsupported image format; use PNG, JPEG, GIF, WebP, TIFF, BMP or SVG";
inline constexpr const char* kImageTooLarge =
    "Image is too large (16 megapixels, 16384 pixels per side)";
inline constexpr const char* kImageMemoryLimit = "Memory limit exceeded";

// What the leading bytes say the data is.
enum class ImageSignature : uint8_t { Decodable, Refused, None };
ImageSignature image_signature(std::string_view bytes);

// The first invalid UTF-8 sequence worded as a decoder of text reports it; none for valid text.
std::optional<std::string> utf8_error(std::string_view bytes);

Result<std::shared_ptr<const gui::ImageData>> load_image_with_limits(std::string_view bytes);

}  // namespace zephrin::image_preview
