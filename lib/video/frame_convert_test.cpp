/*
 * Checks convert_picture, which turns a decoder's picture into BGRA pixels, on tiny pictures whose
 * colours are known beforehand. The tests fill byte vectors, point a Picture's planes at them, set
 * format and strides, and compare the result through expect_pixel. A Picture holds bare pointers,
 * so the vectors have to outlive the conversions made from it. Several tests reuse one Picture and
 * change just the fields that differ, so the order of their assignments matters.
 */
#include "video/frame_convert.h"

#include <gtest/gtest.h>

#include <vector>

namespace zephrin::video {
namespace {

// One colour as Y, U, V samples in limited range BT.601, and the RGB it stands for.
struct Sample {
    uint8_t y, u, v;
    uint8_t r, g, b;
};
// For red, 1.164 × (81 − 16) is about 76 and 1.596 × (240 − 128) about 179, together about 254,
// within the tolerance of expect_pixel.
constexpr Sample kRed{81, 90, 240, 255, 0, 0};
constexpr Sample kWhite{235, 128, 128, 255, 255, 255};
constexpr Sample kBlack{16, 128, 128, 0, 0, 0};

// Rows are taken to be packed without padding: in an image 2 wide, pixel (1, 1) starts at byte (1
// × 2 + 1) × 4 = 12. Colours may be off by 3 for rounding, but alpha must be exact.
void expect_pixel(const gui::ImageData& image, int x, int y, const Sample& s) {
    const uint8_t* p = image.bgra.data() + (static_cast<size_t>(y) * image.width + x) * 4;
    EXPECT_NEAR(p[2], s.r, 3) << x << "," << y;
    EXPECT_NEAR(p[1], s.g, 3) << x << "," << y;
    EXPECT_NEAR(p[0], s.b, 3) << x << "," << y;
    EXPECT_EQ(p[3], 255);
}

TEST(FrameConvert, PlanarAndSemiPlanarPicturesGiveTheSameColours) {
    // A 2×2 picture of one colour in each layout.
    for (const Sample& s : {kRed, kWhite, kBlack}) {
        // In 4:2:0 four pixels share one U and one V, so 2×2 pixels need four luma bytes and a
        // single chroma pair.
        std::vector<uint8_t> y(4, s.y), u(1, s.u), v(1, s.v), uv{s.u, s.v}, vu{s.v, s.u};
        // Packed 4:2:2 spends 4 bytes on two pixels, hence the stride of 4 below.
        std::vector<uint8_t> uyvy{s.u, s.y, s.v, s.y, s.u, s.y, s.v, s.y};
        std::vector<uint8_t> yuyv{s.y, s.u, s.y, s.v, s.y, s.u, s.y, s.v};
        std::vector<Picture> pictures;
        Picture p{};
        p.width = 2;
        p.height = 2;
        p.format = PictureFormat::Yuv420P;
        p.planes = {y.data(), u.data(), v.data()};
        p.strides = {2, 1, 1};
        pictures.push_back(p);
        p.format = PictureFormat::Nv12;
        p.planes = {y.data(), uv.data(), nullptr};
        p.strides = {2, 2, 0};
        pictures.push_back(p);
        // The strides set for Nv12 still hold, as just the order of U and V differs.
        p.format = PictureFormat::Nv21;
        p.planes = {y.data(), vu.data(), nullptr};
        pictures.push_back(p);
        p.format = PictureFormat::Uyvy;
        p.planes = {uyvy.data(), nullptr, nullptr};
        p.strides = {4, 0, 0};
        pictures.push_back(p);
        p.format = PictureFormat::Yuyv;
        p.planes = {yuyv.data(), nullptr, nullptr};
        pictures.push_back(p);
        for (const Picture& picture : pictures) {
            auto image = convert_picture(picture);
            ASSERT_TRUE(image) << static_cast<int>(picture.format);
            EXPECT_TRUE(image->premultiplied);
            for (int i = 0; i < 4; ++i)
                expect_pixel(*image, i % 2, i / 2, s);
        }
    }
}

TEST(FrameConvert, FullRangeSamplesUseTheWholeScale) {
    std::vector<uint8_t> y(4, 255), u(1, 128), v(1, 128);
    Picture p{};
    p.width = 2;
    p.height = 2;
    p.planes = {y.data(), u.data(), v.data()};
    p.strides = {2, 1, 1};
    p.range = ColorRange::Full;
    expect_pixel(*convert_picture(p), 0, 0, kWhite);
    // Read as full range, 235 would stay a light grey and miss 255 by 20.
    y.assign(4, 235);
    p.range = ColorRange::Limited;
    expect_pixel(*convert_picture(p), 1, 1, kWhite);
}

TEST(FrameConvert, PackedRgbKeepsItsColoursWhateverTheByteOrder) {
    struct Case {
        PictureFormat format;
        std::vector<uint8_t> bytes;  // one pure red pixel
    };
    // Rgba and Abgr get identical bytes here, so the format alone decides which 255 is red and
    // which is alpha.
    for (const Case& c :
         {Case{PictureFormat::Bgra, {0, 0, 255, 255}}, Case{PictureFormat::Rgba, {255, 0, 0, 255}},
          Case{PictureFormat::Argb, {255, 255, 0, 0}},
          Case{PictureFormat::Abgr, {255, 0, 0, 255}}}) {
        Picture p{};
        p.format = c.format;
        p.width = 1;
        p.height = 1;
        p.planes = {c.bytes.data(), nullptr, nullptr};
        p.strides = {4, 0, 0};
        expect_pixel(*convert_picture(p), 0, 0, kRed);
    }
}

TEST(FrameConvert, RotatedPicturesComeOutUpright) {
    // A 2×1 picture: red on the left, white on the right.
    std::vector<uint8_t> bgra{0, 0, 255, 255, 255, 255, 255, 255};
    Picture p{};
    p.format = PictureFormat::Bgra;
    p.width = 2;
    p.height = 1;
    p.planes = {bgra.data(), nullptr, nullptr};
    p.strides = {8, 0, 0};
    p.quarter_turns = 1;  // clockwise: left goes to the top
    // A quarter turn swaps the sides: 2×1 becomes 1×2.
    auto turned = convert_picture(p);
    ASSERT_EQ(turned->width, 1);
    ASSERT_EQ(turned->height, 2);
    expect_pixel(*turned, 0, 0, kRed);
    expect_pixel(*turned, 0, 1, kWhite);
    // A half turn keeps the 2×1 size and reverses the row.
    p.quarter_turns = 2;
    auto flipped = convert_picture(p);
    expect_pixel(*flipped, 0, 0, kWhite);
    expect_pixel(*flipped, 1, 0, kRed);
}

TEST(FrameConvert, RefusesPicturesWithoutPlanesOrSize) {
    std::vector<uint8_t> y(4);
    Picture p{};
    p.width = 2;
    p.height = 2;
    p.planes = {y.data(), nullptr, nullptr};
    p.strides = {2, 0, 0};
    EXPECT_FALSE(convert_picture(p));  // planar without its chroma planes
    // Bgra needs no chroma planes, so the width of 0 is what is left to refuse.
    p.format = PictureFormat::Bgra;
    p.width = 0;
    EXPECT_FALSE(convert_picture(p));
}

}  // namespace
}  // namespace zephrin::video
