#include "image_preview/image_load.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gui/platform/image_decoder.h"
#include "image_preview/svg_preview.h"

namespace zephrin::image_preview {
namespace {

std::string png_of(int width, int height, uint8_t value = 0x80) {
    auto png = gui::encode_png(*gui::ImageData::from_bgra(
        width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4, value)));
    EXPECT_TRUE(png.ok());
    return png.ok() ? *png : std::string();
}

// A PNG signature and header claiming `width` × `height`, with no pixels after it: the size is
// refused from the header alone.
std::string png_header_only(uint32_t width, uint32_t height) {
    std::string png = png_of(1, 1);
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The header chunk's CRC-32 over its type and data (bytes 12 to 29).
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= uint8_t(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

std::string error_of(std::string_view bytes) {
    auto loaded = load_image_with_limits(bytes);
    return loaded.ok() ? std::string("ok") : loaded.error().to_string();
}

TEST(LoadImageWithLimits, RefusesByBytesBeforeAnythingElse) {
    std::string exact(kMaxImageBytes, 'x');
    std::memcpy(exact.data(), "\x89PNG\r\n\x1a\n", 8);
    // Examined: a damaged PNG, not the size message.
    EXPECT_NE(error_of(exact), kImageTooManyBytes);
    EXPECT_EQ(error_of(std::string(kMaxImageBytes + 1, 'x')), kImageTooManyBytes);
}

TEST(LoadImageWithLimits, SignaturesDecideTheFormat) {
    struct Case {
        std::string bytes;
        ImageSignature expected;
    };
    const Case cases[] = {
        {"\x89PNG\r\n\x1a\n....", ImageSignature::Decodable},
        {"\xff\xd8\xff\xe0", ImageSignature::Decodable},
        {"GIF87a..", ImageSignature::Decodable},
        {std::string("RIFF\0\0\0\0WEBP", 12), ImageSignature::Decodable},
        {std::string("MM\0*", 4), ImageSignature::Decodable},
        {std::string("II*\0", 4), ImageSignature::Decodable},
        {"BM......", ImageSignature::Decodable},
        {std::string("\0\0\1\0\1\0", 6), ImageSignature::Refused},
        {"qoif....", ImageSignature::Refused},
        {"P6\n1 1\n255\n", ImageSignature::Refused},
        {"DDS ....", ImageSignature::Refused},
        {std::string("\0\0\0\x1c"
                     "ftypavif",
                     12),
         ImageSignature::Refused},
        {"farbfeld", ImageSignature::Refused},
        {"<svg/>", ImageSignature::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image_signature(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(error_of("qoif...."), kImageUnsupported);
    EXPECT_EQ(error_of(std::string("\0\0\1\0\1\0", 6)), kImageUnsupported);
}

TEST(LoadImageWithLimits, NonTextOfNoKnownFormatReportsItsUtf8Fault) {
    EXPECT_EQ(error_of("ab\xff"), "invalid utf-8 sequence of 1 bytes from index 2");
    EXPECT_EQ(error_of("a\xe2\x82"), "incomplete utf-8 byte sequence from index 1");
    EXPECT_EQ(error_of("\xe2\x82x"), "invalid utf-8 sequence of 2 bytes from index 0");
    EXPECT_EQ(utf8_error("h\xc3\xa9llo \xf0\x9f\x98\x80"), std::nullopt);
}

TEST(LoadImageWithLimits, PixelLimitsAreReadFromTheHeader) {
    EXPECT_EQ(error_of(png_header_only(16385, 1)), kImageTooLarge);
    EXPECT_EQ(error_of(png_header_only(4097, 4096)), kImageTooLarge);
    EXPECT_EQ(error_of(png_header_only(100000, 100000)), kImageTooLarge);
    auto kept = load_image_with_limits(png_of(4096, 4096));
    ASSERT_TRUE(kept.ok()) << kept.error().to_string();
    EXPECT_EQ((*kept)->width, 4096);
    EXPECT_EQ((*kept)->height, 4096);
    auto wide = load_image_with_limits(png_of(16384, 4, 0xFF));
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ((*wide)->width, 16384);
}

// A little-endian TIFF header for `side` × `side` pixels of four samples of `bits` each, `float`
// or unsigned; the strip it names is not there: the size is judged before any pixel is read.
std::string tiff_header(uint32_t side, uint16_t bits, bool floats) {
    std::string t("II*\0", 4);
    auto u16 = [&](uint16_t v) { t += char(v & 0xFF), t += char(v >> 8); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            t += char((v >> (8 * i)) & 0xFF);
    };
    u32(8);
    const uint16_t entries = 11;
    const uint32_t extra = 8 + 2 + entries * 12 + 4;  // the arrays after the directory
    u16(entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag), u16(type), u32(count), u32(value);
    };
    entry(256, 4, 1, side);        // width
    entry(257, 4, 1, side);        // height
    entry(258, 3, 4, extra);       // bits per sample, at `extra`
    entry(259, 3, 1, 1);           // no compression
    entry(262, 3, 1, 2);           // RGB
    entry(273, 4, 1, extra + 16);  // the strip (absent)
    entry(277, 3, 1, 4);           // samples per pixel
    entry(278, 4, 1, side);        // rows per strip
    entry(279, 4, 1, side * side * 4 * (bits / 8));
    entry(338, 3, 1, 2);          // unassociated alpha
    entry(339, 3, 4, extra + 8);  // sample format, at `extra` + 8
    u32(0);
    for (int i = 0; i < 4; ++i)
        u16(bits);
    for (int i = 0; i < 4; ++i)
        u16(floats ? 3 : 1);
    return t;
}

TEST(LoadImageWithLimits, DeepPicturesAreRefusedBeforeTheyAreDecoded) {
    EXPECT_EQ(error_of(tiff_header(4096, 32, true)), kImageMemoryLimit);
    // The same size in 8-bit samples passes the size checks (and then fails on the missing data).
    const std::string shallow = error_of(tiff_header(4096, 8, false));
    EXPECT_NE(shallow, kImageMemoryLimit);
    EXPECT_NE(shallow, kImageTooLarge);
}

TEST(LoadImageWithLimits, EachLoadIsANewPicture) {
    const std::string png = png_of(3, 2, 0x40);
    auto a = load_image_with_limits(png);
    auto b = load_image_with_limits(png);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE((*a)->id, (*b)->id);
    EXPECT_EQ((*a)->bgra, (*b)->bgra);
}

TEST(LoadImageWithLimits, SvgTextLoadsAtItsOwnSize) {
    auto loaded =
        load_image_with_limits(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                               R"(<rect width="20" height="10" fill="#ff0000"/></svg>)");
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    EXPECT_EQ((*loaded)->width, 20);
    EXPECT_EQ((*loaded)->height, 10);
    const uint8_t* px = &(*loaded)->bgra[(5 * 20 + 10) * 4];
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(error_of("<html xmlns=\"http://www.w3.org/1999/xhtml\"/>"), kSvgNotSvg);
}

}  // namespace
}  // namespace zephrin::image_preview
