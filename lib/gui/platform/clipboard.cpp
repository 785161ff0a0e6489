#include "gui/platform/clipboard.h"

namespace gui {

uint64_t ClipboardImage::id() const {
    // FNV-1a over the bytes: stable across runs, cheap, and only used as a cache key.
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::optional<std::string> ClipboardItem::text() const {
    for (const auto& e : entries)
        if (auto* s = std::get_if<ClipboardString>(&e))
            return s->text;
    return std::nullopt;
}

const char* mime_type(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "image/png";
        case ImageFormat::Jpeg:
            return "image/jpeg";
        case ImageFormat::Gif:
            return "image/gif";
        case ImageFormat::Webp:
            return "image/webp";
        case ImageFormat::Tiff:
            return "image/tiff";
        case ImageFormat::Bmp:
            return "image/bmp";
    }
    return "application/octet-stream";
}

}  // namespace gui
