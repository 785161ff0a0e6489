/*
 * Tests decode_image, decode_image_file and encode_png against fixture files, images encoded on
 * the spot and hand-built headers. Pictures are made with noise() and encode(), while png_header()
 * assembles PNGs whose claimed size has no pixels behind it. Results are compared as B, G, R, A
 * bytes, and refusals by the ImageDecodeFailure that failure_of() takes from the error. Between
 * them the cases reach both the libpng path for plain PNGs and the QImageReader path for the other
 * formats.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "gui/platform/image_decoder.h"

namespace gui {
namespace {

using zephrin::testing::read_file;

// An empty name gives the testdata directory itself, which the test of unreadable files uses as a
// path that exists but is no regular file.
std::filesystem::path testdata(const std::string& name) {
    return std::filesystem::path(zephrin::testing::build_path("ZEPHRIN_SOURCE_DIR")) /
           "lib/gui/platform/qt/testdata" / name;
}

// A format Qt cannot write fails the test here, at its cause, though the function still returns
// and the caller goes on with whatever bytes there are.
std::string encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes.toStdString();
}

// A picture that compresses badly, so that cutting the file short cuts into its pixel data.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    // The fixed seed gives the same picture in every run. Alpha is random as well, so most pixels
    // are translucent unless the caller converts to an opaque format.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width * 4; ++x)
            line[x] = uchar(random());
    }
    return image;
}

ImageDecodeFailure failure_of(const zephrin::Result<std::shared_ptr<const ImageData>>& result) {
    EXPECT_FALSE(result.ok());
    if (result.ok())
        return ImageDecodeFailure::Unreadable;
    const auto* kind = result.error().find_payload<ImageDecodeFailure>();
    EXPECT_NE(kind, nullptr) << result.error().to_string();
    return kind ? *kind : ImageDecodeFailure::Unreadable;
}

// The CRC-32 that PNG chunks end with, worked out bit by bit. The customary check input
// "123456789" gives cbf43926. Without a matching checksum a reader would refuse the header as
// damaged before its size could be tested.
uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the high byte first: 64 becomes 00 00 00 40.
std::string big_endian(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, while the checksum covers the type and the data. An IHDR with
// 13 bytes of data therefore takes 4 + 4 + 13 + 4 = 25 bytes.
std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return big_endian(uint32_t(data.size())) + body + big_endian(crc32(body));
}

// A PNG whose valid header claims `width` × `height` pixels; with `pixels`, the start of an image
// data chunk follows (enough for a reader to report the size), else nothing.
std::string png_header(uint32_t width, uint32_t height, bool pixels = true) {
    // The explicit lengths matter for the header's last bytes: a plain C string would end at the
    // first zero. The header declares 8 bits per channel with alpha, which plain_png() accepts
    // once it meets an IDAT chunk.
    std::string out = std::string("\x89PNG\r\n\x1a\n", 8) +
                      png_chunk("IHDR", big_endian(width) + big_endian(height) +
                                            std::string("\x08\x06\x00\x00\x00", 5));
    // These two bytes open a compressed stream that never goes on. With them the file goes to
    // libpng; without them plain_png() runs off the end, finds no image data and leaves the file
    // to Qt.
    if (pixels)
        out += png_chunk("IDAT", std::string("\x78\x9c", 2));
    return out;
}

// The fixtures hold the same 4 × 2 picture: opaque primaries, a half-transparent white, a fully
// transparent pixel and a quarter-opaque orange, stored losslessly.
TEST(ImageDecoderTest, FixturesDecodeToStraightBgra) {
    // Row by row, each pixel as B, G, R, A: the orange is red 200, green 100, blue 50 with alpha
    // 64, hence {50, 100, 200, 64}.
    constexpr std::array<std::array<uint8_t, 4>, 8> kBgra{{
        {0, 0, 255, 255},
        {0, 255, 0, 255},
        {255, 0, 0, 255},
        {255, 255, 255, 128},
        {30, 20, 10, 255},
        {0, 0, 0, 0},
        {50, 100, 200, 64},
        {0, 255, 255, 255},
    }};
    for (const char* name : {"decode_pixels.png", "decode_pixels.webp"}) {
        SCOPED_TRACE(name);
        auto image = decode_image_file(testdata(name));
        ASSERT_TRUE(image.ok()) << image.error().to_string();
        ASSERT_EQ((*image)->width, 4);
        ASSERT_EQ((*image)->height, 2);
        for (size_t i = 0; i < kBgra.size(); ++i) {
            const uint8_t* px = (*image)->bgra.data() + i * 4;
            // Colour under zero alpha is never seen, so only the alpha is held to the table.
            if (kBgra[i][3] == 0) {
                EXPECT_EQ(px[3], 0) << "pixel " << i;
                continue;
            }
            EXPECT_EQ((std::array<uint8_t, 4>{px[0], px[1], px[2], px[3]}), kBgra[i])
                << "pixel " << i;
        }
    }
}

// PNGs in the layouts libpng reads alone (8-bit truecolour, palette with transparency, grey,
// interlaced) give the pixels Qt's own reader gives, in full and scaled as premultiplied pixels;
// those left to Qt (16-bit) too.
TEST(ImageDecoderTest, PngsDecodeAsQtReadsThem) {
    // Neither side is a multiple of the other or of 8, so a mix-up of width, height or row stride
    // shows up in the comparison. Bounded to 5, the picture becomes 5 × 2.
    QImage translucent = noise(13, 7);
    translucent.setPixel(0, 0, 0);  // fully transparent
    struct Case {
        const char* what;
        QImage image;
        bool interlaced = false;
        bool plain = true;
    };
    const Case cases[] = {
        {"rgba", translucent.convertToFormat(QImage::Format_ARGB32)},
        {"rgb", translucent.convertToFormat(QImage::Format_RGB32)},
        {"palette with alpha", translucent.convertToFormat(QImage::Format_Indexed8)},
        {"grey", translucent.convertToFormat(QImage::Format_Grayscale8)},
        {"interlaced", translucent.convertToFormat(QImage::Format_ARGB32), true},
        {"16 bits", translucent.convertToFormat(QImage::Format_RGBA64), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (c.interlaced)
            writer.setText("Interlace", "1");
        ASSERT_TRUE(writer.write(c.image));
        const std::string png = bytes.toStdString();
        // 0 sets no bound and compares the pixels at full size; 5 makes the decoder scale.
        for (int max_side : {0, 5}) {
            if (max_side && !c.plain)
                continue;  // Qt's reader scales such files itself
            ImageDecodeOptions options;
            options.max_output_side = max_side;
            auto ours = decode_image(png, options);
            ASSERT_TRUE(ours.ok()) << ours.error().to_string();
            QImage qt = QImage::fromData(bytes, "png");
            // The reference takes its size from our result, so this compares pixels only. Whether
            // that size is right is the business of BoundedOutputKeepsTheAspectRatio.
            if (max_side)
                qt = qt.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                         .scaled((*ours)->width, (*ours)->height, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
            qt = qt.convertToFormat(QImage::Format_RGBA8888);
            ASSERT_EQ((*ours)->width, qt.width());
            ASSERT_EQ((*ours)->height, qt.height());
            int worst = 0;
            for (int y = 0; y < qt.height(); ++y) {
                const uchar* q = qt.constScanLine(y);
                const uint8_t* o = (*ours)->bgra.data() + size_t(y) * qt.width() * 4;
                for (int x = 0; x < qt.width(); ++x, q += 4, o += 4) {
                    if (q[3] == 0 && o[3] == 0)
                        continue;
                    // Keeps the largest difference in any one channel. The reference is R, G, B, A
                    // and ours B, G, R, A, so indices 0 and 2 are crossed.
                    worst = std::max({worst, std::abs(q[2] - o[0]), std::abs(q[1] - o[1]),
                                      std::abs(q[0] - o[2]), std::abs(q[3] - o[3])});
                }
            }
            // Scaling rounds through premultiplied pixels of either byte order.
            EXPECT_LE(worst, max_side ? 1 : 0) << "max side " << max_side;
        }
    }
}

TEST(ImageDecoderTest, EncodedPngDecodesToTheSamePixels) {
    auto webp = decode_image_file(testdata("decode_pixels.webp"));
    ASSERT_TRUE(webp.ok()) << webp.error().to_string();
    auto png = encode_png(**webp);
    ASSERT_TRUE(png.ok()) << png.error().to_string();
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto back = decode_image(*png);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ((*back)->width, 4);
    EXPECT_EQ((*back)->height, 2);
    // Even the colour under the transparent pixel has to survive, since this compares all the
    // bytes.
    EXPECT_TRUE((*back)->bgra == (*webp)->bgra);

    // Premultiplied pixels are stored straight.
    auto premultiplied = ImageData::from_premultiplied_bgra(2, 1, {50, 100, 100, 128, 0, 0, 0, 0});
    auto straight = decode_image(*encode_png(*premultiplied));
    ASSERT_TRUE(straight.ok()) << straight.error().to_string();
    const std::vector<uint8_t>& px = (*straight)->bgra;
    // Dividing the alpha back out: 50 × 255 / 128 is about 100, and 100 × 255 / 128 about 199. The
    // tolerance of 1 is for rounding, while alpha itself is not touched and must match exactly.
    EXPECT_NEAR(px[0], 100, 1);
    EXPECT_NEAR(px[1], 199, 1);
    EXPECT_NEAR(px[2], 199, 1);
    EXPECT_EQ(px[3], 128);
    EXPECT_EQ(px[7], 0);

    EXPECT_FALSE(encode_png(ImageData{}).ok());
}

TEST(ImageDecoderTest, OtherFormatsDecodeFromBytes) {
    // Opaque, because JPEG holds no alpha. Only the size is checked below, as JPEG would not
    // return noise unchanged.
    const QImage source = noise(24, 16).convertToFormat(QImage::Format_RGB888);
    for (const char* format : {"PNG", "JPEG", "BMP", "TIFF"}) {
        SCOPED_TRACE(format);
        auto image = decode_image(encode(source, format));
        ASSERT_TRUE(image.ok()) << image.error().to_string();
        EXPECT_EQ((*image)->width, 24);
        EXPECT_EQ((*image)->height, 16);
    }
    // Qt writes no GIF: the fixture's colours, through a palette.
    auto gif = decode_image_file(testdata("decode_pixels.gif"));
    ASSERT_TRUE(gif.ok()) << gif.error().to_string();
    EXPECT_EQ((*gif)->width, 4);
    EXPECT_EQ((std::array<uint8_t, 4>{(*gif)->bgra[0], (*gif)->bgra[1], (*gif)->bgra[2],
                                      (*gif)->bgra[3]}),
              (std::array<uint8_t, 4>{0, 0, 255, 255}));
    // SVG has no fixed signature, so this also covers the fallback to Qt's own detection. The fill
    // #ff0000 comes back as 0, 0, 255, 255 in B, G, R, A order.
    auto svg = decode_image(std::string_view(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="6"><rect width="10" height="6" fill="#ff0000"/></svg>)"));
    ASSERT_TRUE(svg.ok()) << svg.error().to_string();
    EXPECT_EQ((*svg)->width, 10);
    EXPECT_EQ((std::array<uint8_t, 4>{(*svg)->bgra[0], (*svg)->bgra[1], (*svg)->bgra[2],
                                      (*svg)->bgra[3]}),
              (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST(ImageDecoderTest, BadInputIsRefusedWithItsReason) {
    const std::string png = encode(noise(64, 64), "PNG");
    // Screen 16000x1, one 1x1 frame at row 16000: a canvas of 16000x16001.
    const std::string gif_frame_too_large(
        "GIF89a\x80\x3e\x01\x00\x00\x00\x00"
        "\x2c\x00\x00\x80\x3e\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
        29);
    // The width is stored low byte first at offset 6: 2b f7 reads as 63275. gif_within() refuses
    // that from the screen size alone, before it walks any block. The explicit length keeps the
    // zero bytes inside the data.
    const std::string gif_on_wide_screen(
        "\x47\x49\x46\x38\x39\x61\x2b\xf7\xfa\x00\xf2\x00\x00\xff\x00\x00\xbf\x00\x40\x40\x00"
        "\xbf"
        "\x00\x00\xff\x80\x00\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x21\xf9\x04\x00\x00\x00"
        "\x00"
        "\x00\x2c\x00\x00\x00\x00\x07\x00\x05\x00\x00\x03\x0d\x08\xba\x10\xfe\x81\xc8\x49\x84"
        "\xbd"
        "\x62\xe8\x00\x12\x00\x3b",
        72);
    struct Case {
        const char* what;
        std::string bytes;
        ImageDecodeOptions options;
        ImageDecodeFailure expected;
    };
    // Lowers only the byte limit, so a PNG that decodes under the default limits is refused for
    // its length before its format is looked at.
    ImageDecodeOptions small_input;
    small_input.limits.max_bytes = 100;
    // The PNG sizes separate the checks: 16385 × 1 is one pixel over the side limit with a tiny
    // area, while 5000 × 5000 keeps both sides within it but has 25 million pixels. The icon is a
    // format Qt can write, yet it is missing from the decoder's own list and must be refused all
    // the same.
    const Case cases[] = {
        {"truncated pixel data", png.substr(0, png.size() / 2), {}, ImageDecodeFailure::Corrupt},
        {"header only", png_header(64, 64, false), {}, ImageDecodeFailure::Corrupt},
        {"no pixel data", png_header(64, 64), {}, ImageDecodeFailure::Corrupt},
        {"huge both ways", png_header(100000, 100000), {}, ImageDecodeFailure::TooLarge},
        {"one side too long", png_header(16385, 1), {}, ImageDecodeFailure::TooLarge},
        {"too many pixels", png_header(5000, 5000), {}, ImageDecodeFailure::TooLarge},
        {"empty", "", {}, ImageDecodeFailure::Unsupported},
        {"text", "hello, world", {}, ImageDecodeFailure::Unsupported},
        {"icon format", encode(noise(16, 16), "ICO"), {}, ImageDecodeFailure::Unsupported},
        {"input over the byte limit", png, small_input, ImageDecodeFailure::TooManyBytes},
        // A 7x5 frame on a logical screen 63275 pixels wide: the reader would draw it onto a
        // canvas of that screen and return a picture past the limits.
        {"a GIF's screen past the limits", gif_on_wide_screen, {}, ImageDecodeFailure::TooLarge},
        // Frames that reach past the limits on a screen within them.
        {"a GIF's frame past the limits", gif_frame_too_large, {}, ImageDecodeFailure::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure_of(decode_image(c.bytes, c.options)), c.expected);
    }
}

TEST(ImageDecoderTest, ErrorTextsNameTheLimits) {
    // 100000 × 3 is only 300000 pixels, so the side limit alone refuses it, but the message names
    // both limits.
    EXPECT_EQ(decode_image(png_header(100000, 3)).error().to_string(),
              "Image is too large (16 megapixels, 16384 pixels per side)");
    ImageDecodeOptions options;
    options.limits.max_bytes = 1u << 20;
    // The bytes are no image either. The size complaint wins because the length is checked before
    // the format.
    EXPECT_EQ(decode_image(std::string(2u << 20, 'x'), options).error().to_string(),
              "Image exceeds the 1 MB limit");
    // Three letters are too short for either GIF signature, so the data counts as unknown rather
    // than as a damaged GIF.
    EXPECT_EQ(decode_image(std::string_view("GIF")).error().to_string(),
              "Unsupported image format; use PNG, JPEG, GIF, WebP, TIFF, BMP or SVG");
}

TEST(ImageDecoderTest, BoundedOutputKeepsTheAspectRatio) {
    struct Case {
        int width, height, max_side, out_width, out_height;
    };
    // A picture already within the bound, 80 × 60, is not enlarged. For 1000 × 2 the height works
    // out as 2 × 100 / 1000, which rounds down to 0 and is raised to 1 so that the picture does
    // not vanish.
    const Case cases[] = {
        {400, 200, 100, 100, 50},
        {200, 400, 100, 50, 100},
        {80, 60, 100, 80, 60},
        {1000, 2, 100, 100, 1},
    };
    // The two formats scale in different places: JPEG can be reduced by its reader while decoding,
    // a plain PNG is scaled after it has been read in full.
    for (const char* format : {"PNG", "JPEG"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(c.width) + "x" +
                         std::to_string(c.height));
            QImage source(c.width, c.height, QImage::Format_RGB32);
            source.fill(QColor(40, 120, 200));
            ImageDecodeOptions options;
            options.max_output_side = c.max_side;
            auto image = decode_image(encode(source, format), options);
            ASSERT_TRUE(image.ok()) << image.error().to_string();
            EXPECT_EQ((*image)->width, c.out_width);
            EXPECT_EQ((*image)->height, c.out_height);
            // A flat colour stays that colour through the scaling (JPEG within its loss).
            const uint8_t* px = (*image)->bgra.data();
            EXPECT_NEAR(px[0], 200, 4);
            EXPECT_NEAR(px[1], 120, 4);
            EXPECT_NEAR(px[2], 40, 4);
            EXPECT_EQ(px[3], 255);
        }
    }
}

TEST(ImageDecoderTest, ScalingDoesNotBleedColourFromTransparentPixels) {
    // Left half invisible red, right half opaque blue: the scaled edge must not turn purple.
    QImage source(64, 8, QImage::Format_RGBA8888);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            source.setPixelColor(x, y, x < 32 ? QColor(255, 0, 0, 0) : QColor(0, 0, 255));
    ImageDecodeOptions options;
    // 64 columns become 16, so the border between the halves falls at output column 8.
    options.max_output_side = 16;
    auto image = decode_image(encode(source, "PNG"), options);
    ASSERT_TRUE(image.ok()) << image.error().to_string();
    for (int x = 0; x < (*image)->width; ++x) {
        // Reads the first row only; the source rows are all alike.
        const uint8_t* px = (*image)->bgra.data() + x * 4;
        // Averaging straight pixels would mix the hidden red 255 with red 0 to about 127 at the
        // border. Premultiplied, the transparent half has red 0 before any mixing, so a visible
        // pixel can carry no more than rounding error.
        if (px[3] > 0) {
            EXPECT_LE(px[2], 8) << "red leaked into column " << x;
        }
    }
}

TEST(ImageDecoderTest, FilesThatCannotBeReadAreReportedSo) {
    // A missing file and then a directory: both fail the regular-file check, before anything is
    // opened.
    EXPECT_EQ(failure_of(decode_image_file(testdata("no-such-image.png"))),
              ImageDecodeFailure::Unreadable);
    EXPECT_EQ(failure_of(decode_image_file(testdata(""))), ImageDecodeFailure::Unreadable);
}

TEST(ImageDecoderTest, DecodesOnSeveralThreadsAtOnce) {
    const std::string png = encode(noise(96, 96), "PNG");
    const std::string webp = read_file(testdata("decode_pixels.webp"));
    // Decoded on this thread before the others start, and only read by them afterwards.
    auto expected = decode_image(png);
    ASSERT_TRUE(expected.ok());
    std::vector<std::thread> threads;
    // One element per thread, so no two threads write the same object. A std::vector<bool> would
    // pack the flags into shared words and make these writes a data race.
    std::array<bool, 6> matched{};
    for (size_t t = 0; t < matched.size(); ++t) {
        // `t` is copied because the loop goes on changing it. The rest is captured by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            bool all = true;
            for (int i = 0; i < 10; ++i) {
                auto image = decode_image(png);
                all = all && image.ok() && (*image)->bgra == (*expected)->bgra;
                // WebP takes the QImageReader path, so its plugin is in use on several threads at
                // once too.
                all = all && decode_image(webp).ok();
            }
            matched[t] = all;
        });
    }
    // The results may be read only after the joins, which make each thread's write visible here.
    for (auto& thread : threads)
        thread.join();
    for (bool m : matched)
        EXPECT_TRUE(m);
}

}  // namespace
}  // namespace gui
