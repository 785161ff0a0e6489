// Decoding through Qt's image readers. QImageReader and QImage are reentrant: each call owns its
// reader, buffer and images, so calls on several threads at once are safe.

#include <fmt/format.h>
#include <png.h>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>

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
    static constexpr const char* kAccepted[] = {"png",  "jpeg", "jpg", "gif", "webp",
                                                "tiff", "tif",  "bmp", "svg"};
    return std::any_of(std::begin(kAccepted), std::end(kAccepted),
                       [&](const char* name) { return format == name; });
}

// The format the data's signature names. Qt's own detection asks the reader plugins in turn,
// loading each into the process (with its libraries) just to learn it is not needed; a format
// named up front loads only its own reader, and PNG's none. Formats without a signature of fixed
// bytes (SVG) are still left to Qt.
QByteArray format_from_signature(std::span<const uint8_t> bytes) {
    auto starts_with = [&](std::string_view sig, size_t at = 0) {
        return bytes.size() >= at + sig.size() &&
               std::memcmp(bytes.data() + at, sig.data(), sig.size()) == 0;
    };
    using namespace std::string_view_literals;
    if (starts_with("\x89PNG\r\n\x1a\n"sv))
        return "png";
    if (starts_with("\xff\xd8\xff"sv))
        return "jpeg";
    if (starts_with("GIF87a"sv) || starts_with("GIF89a"sv))
        return "gif";
    if (starts_with("RIFF"sv) && starts_with("WEBP"sv, 8))
        return "webp";
    if (starts_with("II*\0"sv) || starts_with("MM\0*"sv))
        return "tiff";
    if (starts_with("BM"sv))
        return "bmp";
    return {};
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
    if (max_side <= 0 || (size.width() <= max_side && size.height() <= max_side))
        return size;
    return size.scaled(max_side, max_side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Whether libpng alone gives exactly the pixels Qt's reader would: 8 bits per channel and no
// colour space of its own (an sRGB chunk names the one we draw in). Anything else goes through
// Qt, which converts profiles and deeper channels.
bool plain_png(std::span<const uint8_t> bytes) {
    constexpr size_t kSignature = 8, kHeader = 8 + 13 + 4;
    if (bytes.size() < kSignature + kHeader || bytes[kSignature + 16] != 8)
        return false;
    for (size_t at = kSignature; at + 8 <= bytes.size();) {
        const uint8_t* chunk = bytes.data() + at;
        const uint32_t length = uint32_t(chunk[0]) << 24 | uint32_t(chunk[1]) << 16 |
                                uint32_t(chunk[2]) << 8 | uint32_t(chunk[3]);
        const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
        if (type == "IDAT" || type == "IEND")
            return true;
        if (type == "iCCP" || type == "gAMA" || type == "cHRM" || type == "cICP")
            return false;
        if (length > bytes.size() - at - 12)
            return false;
        at += size_t(length) + 12;
    }
    return false;
}

// Reading a PNG through libpng, which Qt itself loads, rather than through QImageReader: Qt's
// reader instantiates every image plugin it finds (a dozen libraries with their codecs) the first
// time any image is read, and the built-in pictures are PNG. Fails only for damaged data.
Result<std::shared_ptr<const ImageData>> decode_plain_png(std::span<const uint8_t> bytes,
                                                          const ImageDecodeOptions& options) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    auto damaged = [&] {
        std::string why = png.message[0] ? png.message : "unreadable data";
        png_image_free(&png);
        return Error(why)
            .context("Image data is damaged or incomplete")
            .with_payload(ImageDecodeFailure::Corrupt);
    };
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return damaged();
    if (!within(options.limits, int(std::min<png_uint_32>(png.width, INT32_MAX)),
                int(std::min<png_uint_32>(png.height, INT32_MAX)))) {
        png_image_free(&png);
        return too_large(options.limits);
    }
    png.format = PNG_FORMAT_BGRA;
    if (options.max_decoded_bytes > 0 && PNG_IMAGE_SIZE(png) > options.max_decoded_bytes) {
        png_image_free(&png);
        return failure(ImageDecodeFailure::MemoryLimit, "Memory limit exceeded");
    }
    std::vector<uint8_t> bgra(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bgra.data(), 0, nullptr))
        return damaged();
    const int w = int(png.width), h = int(png.height);
    png_image_free(&png);
    const QSize target = bounded(QSize(w, h), options.max_output_side);
    if (target == QSize(w, h))
        return ImageData::from_bgra(w, h, std::move(bgra));
    // Scaled premultiplied, so transparent pixels lend no colour to their neighbours. (B, G, R, A
    // in memory is ARGB32 on the little-endian hosts we build for.)
    const QImage straight(bgra.data(), w, h, w * 4, QImage::Format_ARGB32);
    return to_image_data(straight.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                             .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// Whether the canvas a GIF's reader would draw on (the logical screen, grown to every frame the
// blocks name, as far as they can be walked) lies within the limits.
bool gif_within(std::span<const uint8_t> bytes, const ImageDecodeLimits& limits) {
    auto u16 = [&](size_t at) {
        return at + 1 < bytes.size() ? bytes[at] | bytes[at + 1] << 8 : 0;
    };
    auto fits = [&](int64_t w, int64_t h) {
        return w <= limits.max_side && h <= limits.max_side && w * h <= limits.max_pixels;
    };
    if (bytes.size() < 13)
        return true;
    // The canvas reaches as far as the screen and the frames do, both ways.
    int64_t wide = u16(6), high = u16(8);
    if (!fits(wide, high))
        return false;
    size_t at = 13;
    if (bytes[10] & 0x80)
        at += size_t(3) << ((bytes[10] & 7) + 1);
    // Skips a run of sub-blocks (each a length byte and its data) up to its empty one.
    auto skip_blocks = [&] {
        while (at < bytes.size() && bytes[at] != 0)
            at += size_t(bytes[at]) + 1;
        ++at;
    };
    while (at < bytes.size()) {
        const uint8_t kind = bytes[at];
        if (kind == 0x21) {
            at += 2;
            skip_blocks();
        } else if (kind == 0x2c) {
            if (at + 10 > bytes.size())
                return true;
            wide = std::max(wide, int64_t(u16(at + 1)) + u16(at + 5));
            high = std::max(high, int64_t(u16(at + 3)) + u16(at + 7));
            if (!fits(wide, high))
                return false;
            const uint8_t flags = bytes[at + 9];
            at += 10;
            if (flags & 0x80)
                at += size_t(3) << ((flags & 7) + 1);
            ++at;  // the LZW code size
            skip_blocks();
        } else {
            return true;  // the trailer, or bytes the reader will refuse
        }
    }
    return true;
}

// Premultiplied exactly as the renderer premultiplies straight pixels it draws, so the picture
// draws the same either way.
std::shared_ptr<const ImageData> premultiplied(const ImageData& straight) {
    const int w = straight.width, h = straight.height;
    const QImage converted = QImage(straight.bgra.data(), w, h, w * 4, QImage::Format_ARGB32)
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(bgra.data() + size_t(y) * size_t(w) * 4, converted.constScanLine(y),
                    size_t(w) * 4);
    return ImageData::from_premultiplied_bgra(w, h, std::move(bgra));
}

Result<std::shared_ptr<const ImageData>> decode_straight(std::span<const uint8_t> bytes,
                                                         const ImageDecodeOptions& options) {
    const ImageDecodeLimits& limits = options.limits;
    if (bytes.size() > limits.max_bytes)
        return too_many_bytes(limits);

    // The buffer reads the caller's bytes in place; they outlive this call's reader.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                    qsizetype(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return failure(ImageDecodeFailure::Unreadable, "Cannot read image data");

    QByteArray format = format_from_signature(bytes);
    const bool as_stored = options.transform == ImageTransform::AsStored;
    if (format == "png" && plain_png(bytes))
        return decode_plain_png(bytes, options);
    if (format.isEmpty())
        format = QImageReader::imageFormat(&buffer);
    if (format.isEmpty() || !accepted_format(format))
        return failure(ImageDecodeFailure::Unsupported,
                       "Unsupported image format; use PNG, JPEG, GIF, WebP, TIFF, BMP or SVG");
    buffer.seek(0);

    // A GIF's reader draws every frame onto a canvas as large as the logical screen or the frames
    // reach, before it reports any size: a few bytes naming sizes past the limits would cost that
    // canvas first.
    if (format == "gif" && !gif_within(bytes, limits))
        return too_large(limits);

    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(!as_stored);
    // The pixel limit in bytes, as a last guard for readers that allocate before they report size.
    reader.setAllocationLimit(int(std::min<int64_t>((limits.max_pixels * 4 >> 20) + 1, 1 << 20)));

    const QSize header = reader.size();
    if (header.isValid() && !within(limits, header.width(), header.height()))
        return too_large(limits);
    if (header.isValid() && options.max_decoded_bytes > 0) {
        // The reader's own layout tells how deep its pixels are (16-bit and float samples take
        // two and four times the bytes of 8-bit ones); unknown layouts count as 8-bit RGBA.
        const QImage::Format layout = reader.imageFormat();
        const int depth =
            layout == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(layout).bitsPerPixel();
        const uint64_t decoded =
            uint64_t(header.width()) * uint64_t(header.height()) * uint64_t(std::max(depth, 8) / 8);
        if (decoded > options.max_decoded_bytes)
            return failure(ImageDecodeFailure::MemoryLimit, "Memory limit exceeded");
    }
    // Formats that scale while decoding (JPEG, SVG) do the thumbnail's work for free.
    if (header.isValid() && options.max_output_side > 0 &&
        reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize target = bounded(header, options.max_output_side);
        if (target != header)
            reader.setScaledSize(target);
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return Error(reader.errorString().toStdString())
            .context("Image data is damaged or incomplete")
            .with_payload(ImageDecodeFailure::Corrupt);
    }
    // Readers that cannot tell the size up front are held to the limits afterwards.
    if (!header.isValid() && !within(limits, image.width(), image.height()))
        return too_large(limits);

    if (!as_stored && image.colorSpace().isValid() &&
        image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));

    const QSize target = bounded(image.size(), options.max_output_side);
    if (target != image.size()) {
        // Scaled premultiplied, so transparent pixels lend no colour to their neighbours.
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                    .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return to_image_data(image);
}

}  // namespace

Result<std::shared_ptr<const ImageData>> decode_image(std::span<const uint8_t> bytes,
                                                      const ImageDecodeOptions& options) {
    auto image = decode_straight(bytes, options);
    if (!image.ok() || options.alpha == ImageAlpha::Straight || (*image)->premultiplied)
        return image;
    return premultiplied(**image);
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
    if (!in)
        return unreadable(errno ? errno : ENOENT);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return unreadable(errno ? errno : EIO);
    if (uint64_t(size) > options.limits.max_bytes)
        return too_many_bytes(options.limits);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return unreadable(errno ? errno : EIO);
    return decode_image(std::span<const uint8_t>(bytes), options);
}

Result<std::string> encode_png(const ImageData& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.bgra.size() != size_t(image.width) * size_t(image.height) * 4)
        return Error("Cannot encode an empty or inconsistent image");
    // B, G, R, A in memory is ARGB32 on little-endian hosts and RGBA8888 reversed on big-endian
    // ones; going through RGBA bytes explicitly holds on both.
    QImage rgba(
        image.width, image.height,
        image.premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = image.bgra.data() + size_t(y) * size_t(image.width) * 4;
        uchar* dst = rgba.scanLine(y);
        for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
    if (image.premultiplied)
        rgba = rgba.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(rgba))
        return Error("Cannot encode PNG: " + writer.errorString().toStdString());
    return std::string(out.constData(), size_t(out.size()));
}

}  // namespace gui
