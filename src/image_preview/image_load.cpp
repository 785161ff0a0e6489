/*
 * Sorts raw bytes by their leading signature and turns them into a picture or an error. Loading
 * checks the byte count first and the signature next: a refused format stops there, a decodable
 * one goes to the platform decoder with a memory cap, and bytes without a signature must be valid
 * UTF-8 before the SVG parser sees them. No state is kept between calls.
 */
#include "image_preview/image_load.h"

#include <cstring>
#include <optional>
#include <string>

#include "gui/platform/image_decoder.h"
#include "image_preview/svg_preview.h"

namespace zephrin::image_preview {

namespace {

struct Signature {
    std::string_view bytes;
    size_t at = 0;
    // A second part further in ("WEBP" after the RIFF size, "ftypavif" after the box size).
    std::string_view then = {};
    size_t then_at = 0;
    ImageSignature outcome = ImageSignature::Decodable;
};

using namespace std::string_view_literals;

// In the order they are tried; the first match decides. Formats we recognise but do not draw are
// refused by name rather than tried as text.
constexpr Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n"sv},
    {"\xff\xd8\xff"sv},
    {"GIF89a"sv},
    {"GIF87a"sv},
    {"RIFF"sv, 0, "WEBP"sv, 8},
    {"MM\0*"sv},
    {"II*\0"sv},
    {"DDS "sv, 0, {}, 0, ImageSignature::Refused},
    {"BM"sv},
    {"\0\0\1\0"sv, 0, {}, 0, ImageSignature::Refused},
    {"#?RADIANCE"sv, 0, {}, 0, ImageSignature::Refused},
    {"ftypavif"sv, 4, {}, 0, ImageSignature::Refused},
    {"\x76\x2f\x31\x01"sv, 0, {}, 0, ImageSignature::Refused},
    {"qoif"sv, 0, {}, 0, ImageSignature::Refused},
    {"P1"sv, 0, {}, 0, ImageSignature::Refused},
    {"P2"sv, 0, {}, 0, ImageSignature::Refused},
    {"P3"sv, 0, {}, 0, ImageSignature::Refused},
    {"P4"sv, 0, {}, 0, ImageSignature::Refused},
    {"P5"sv, 0, {}, 0, ImageSignature::Refused},
    {"P6"sv, 0, {}, 0, ImageSignature::Refused},
    {"P7"sv, 0, {}, 0, ImageSignature::Refused},
    {"farbfeld"sv, 0, {}, 0, ImageSignature::Refused},
};

// The size test has to come first: substr throws for a position past the end, so a short input
// must answer false before it is reached. "WEBP" at 8 needs at least 12 bytes.
bool has_at(std::string_view bytes, std::string_view part, size_t at) {
    return bytes.size() >= at + part.size() && bytes.substr(at, part.size()) == part;
}

}  // namespace

ImageSignature image_signature(std::string_view bytes) {
    for (const Signature& s : kSignatures)
        if (has_at(bytes, s.bytes, s.at) && (s.then.empty() || has_at(bytes, s.then, s.then_at)))
            return s.outcome;
    return ImageSignature::None;
}

std::optional<std::string> utf8_error(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t width = 0;
        // These limits apply to the second byte alone. After E0 and F0 they shut out overlong
        // forms, after ED the surrogates D800 to DFFF, and after F4 anything beyond U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            width = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            width = 3;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            width = 4;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF cannot begin a sequence.
            return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
        }
        // The bytes that still fit a sequence: a bad one names how many were read before it.
        for (size_t k = 1; k < width; ++k) {
            // Running out of input is told apart from a wrong byte. In "a\xe2\x82" the sequence
            // starts at 1 with width 3, and k = 2 falls on the end, so it is incomplete rather
            // than invalid.
            if (i + k >= n)
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            const unsigned char next = b[i + k];
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi)
                return "invalid utf-8 sequence of " + std::to_string(k) + " bytes from index " +
                       std::to_string(i);
        }
        i += width;
    }
    return std::nullopt;
}

Result<std::shared_ptr<const gui::ImageData>> load_image_with_limits(std::string_view bytes) {
    // The limit is inclusive: exactly kMaxImageBytes still goes on to the signature check.
    if (bytes.size() > kMaxImageBytes)
        return Error(kImageTooManyBytes);
    switch (image_signature(bytes)) {
        case ImageSignature::Refused:
            return Error(kImageUnsupported);
        case ImageSignature::None: {
            // Checked before parsing, so binary data of no known format gets the index of its
            // first bad byte instead of a parser's message.
            if (auto bad = utf8_error(bytes))
                return Error(std::move(*bad));
            auto tree = ZTRY(svg_preview_parse(bytes));
            return svg_preview_rasterize(*tree, 1.0f);
        }
        case ImageSignature::Decodable:
            break;
    }
    gui::ImageDecodeOptions options;
    options.transform = gui::ImageTransform::AsStored;
    options.max_decoded_bytes = kMaxDecodedBytes;
    return gui::decode_image(bytes, options);
}

}  // namespace zephrin::image_preview
