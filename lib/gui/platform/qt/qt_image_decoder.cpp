// Decoding through Qt's image readers. QImageReader and QImage are reentrant: each call owns its
// reader, buffer and images, so calls on several threads at once are safe.

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fmt/format.h>
#include <fstream>

#include "gui/platform/image_decoder.h"

namespace gui {
namespace {

using zephrin::Error;
using zephrin::Result;

Error failure(ImageDecodeFailure kind, std::string message) {
    return Error(std::move(message)).with_payload(kind);
}

Error too_large(const ImageDecodeLimits& limits) {
    return failure(ImageDecodeFailure::TooLarge,
                   fmt::format("Image is too large ({} megapixels, {} pixels per side)",
                               limits.max_pixels >> 20, limits.max_side));
}

Error too_many_bytes(const ImageDecodeLimits& limits) {
    return failure(ImageDecodeFailure::TooManyBytes,
                   fmt::format("Image exceeds the {} MB limit", limits.max_bytes >> 20));
}

bool within(const ImageDecodeLimits& limits, int width, int height) {
    return width > 0 && height > 0 && width <= limits.max_side && height <= limits.max_side &&
           int64_t(width) * int64_t(height) <= limits.max_pixels;
}

// The formats we accept, by the name Qt's content sniffing gives. Compressed SVG is left out: it
// would inflate without a bound before any size is known.
bool accepted_format(const QByteArray& format) {
    static constexpr const char* kAccepted[] = {"png", "jpeg", "jpg", "gif", "webp",
                                                "tiff", "tif", "bmp", "svg"};
    return std::any_of(std::begin(kAccepted), std::end(kAccepted),
                       [&](const char* name) { return format == name; });
}

// Straight RGBA in memory order R, G, B, A whatever the host's byte order, swapped to B, G, R, A.
std::shared_ptr<const ImageData> to_image_data(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int w = rgba.width(), h = rgba.height();
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const uchar* src = rgba.constScanLine(y);
        uint8_t* dst = bgra.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
    return ImageData::from_bgra(w, h, std::move(bgra));
}

// The size that fits within `max_side` both ways, keeping the aspect ratio; never larger.
QSize bounded(QSize size, int max_side) {
    if (max_side <= 0 || (size.width() <= max_side && size.height() <= max_side)) return size;
    return size.scaled(max_side, max_side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

Result<std::shared_ptr<const ImageData>> decode_image(std::span<const uint8_t> bytes,
                                                      const ImageDecodeOptions& options) {
    const ImageDecodeLimits& limits = options.limits;
    if (bytes.size() > limits.max_bytes) return too_many_bytes(limits);

    // The buffer reads the caller's bytes in place; they outlive this call's reader.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                    qsizetype(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return failure(ImageDecodeFailure::Unreadable, "Cannot read image data");

    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format.isEmpty() || !accepted_format(format))
        return failure(ImageDecodeFailure::Unsupported,
                       "Unsupported image format; use PNG, JPEG, GIF, WebP, TIFF, BMP or SVG");
    buffer.seek(0);

    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    // The pixel limit in bytes, as a last guard for readers that allocate before they report size.
    reader.setAllocationLimit(int(std::min<int64_t>((limits.max_pixels * 4 >> 20) + 1, 1 << 20)));

    const QSize header = reader.size();
    if (header.isValid() && !within(limits, header.width(), header.height()))
        return too_large(limits);
    // Formats that scale while decoding (JPEG, SVG) do the thumbnail's work for free.
    if (header.isValid() && options.max_output_side > 0 &&
        reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize target = bounded(header, options.max_output_side);
        if (target != header) reader.setScaledSize(target);
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return Error(reader.errorString().toStdString())
            .context("Image data is damaged or incomplete")
            .with_payload(ImageDecodeFailure::Corrupt);
    }
    // Readers that cannot tell the size up front are held to the limits afterwards.
    if (!header.isValid() && !within(limits, image.width(), image.height())) return too_large(limits);

    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));

    const QSize target = bounded(image.size(), options.max_output_side);
    if (target != image.size()) {
        // Scaled premultiplied, so transparent pixels lend no colour to their neighbours.
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                    .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return to_image_data(image);
}

Result<std::shared_ptr<const ImageData>> decode_image_file(const std::filesystem::path& path,
                                                           const ImageDecodeOptions& options) {
    const auto unreadable = [&](int code) {
        return zephrin::os_error("Cannot read image file " + path.string(), code)
            .with_payload(ImageDecodeFailure::Unreadable);
    };
    // Only regular files: a pipe or device would block or never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return unreadable(ec ? ec.value() : (std::filesystem::exists(path, ec) ? EINVAL : ENOENT));
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return unreadable(errno ? errno : ENOENT);
    const std::streamoff size = in.tellg();
    if (size < 0) return unreadable(errno ? errno : EIO);
    if (uint64_t(size) > options.limits.max_bytes) return too_many_bytes(options.limits);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return unreadable(errno ? errno : EIO);
    return decode_image(std::span<const uint8_t>(bytes), options);
}

}  // namespace gui
