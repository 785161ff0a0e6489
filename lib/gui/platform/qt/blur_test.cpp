#include "gui/platform/qt/blur.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace gui {
namespace {

// The blur written plainly, one pixel and one channel at a time, as the definition to match:
// three box passes each way, a box of 2 r + 1 pixels averaging with rounding, edge pixels
// repeated beyond the ends.
QImage plain_blur(const QImage& source, float sigma) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    const float ideal = std::sqrt(12.f * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const float m_ideal =
        (12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.f * lower - 4);
    const int m = int(std::lround(m_ideal));
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
    auto pass = [&](int r, bool rows) {
        std::vector<uint32_t> out(px.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t pixel = 0;
                for (int c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (int k = -r; k <= r; ++k) {
                        const int sx = rows ? std::clamp(x + k, 0, w - 1) : x;
                        const int sy = rows ? y : std::clamp(y + k, 0, h - 1);
                        sum += (px[size_t(sy) * w + sx] >> (8 * c)) & 0xff;
                    }
                    const uint32_t window = uint32_t(2 * r + 1);
                    pixel |= ((sum + window / 2) / window) << (8 * c);
                }
                out[size_t(y) * w + x] = pixel;
            }
        }
        px = std::move(out);
    };
    for (int i = 0; i < 3; ++i) {
        const int r = ((i < m ? lower : lower + 2) - 1) / 2;
        pass(r, true);
        pass(r, false);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(image.scanLine(y))[x] = px[size_t(y) * w + x];
    return image;
}

// Stripes, a gradient and translucent specks: every channel varies, at every scale.
QImage busy_picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int a = (x / 3 + y) % 5 == 0 ? int(seed >> 24) : 255;
            const int r = (x * 255 / std::max(1, w - 1)) * a / 255;
            const int g = ((x + y) % 7 < 3 ? 255 : 0) * a / 255;
            const int b = int((seed >> 16) & 0xff) * a / 255;
            image.setPixel(x, y, qRgba(r, g, b, a));
        }
    }
    return image;
}

// The blur gives the plain definition's pixels exactly, for small and large radii and for
// pictures narrower or lower than a box.
TEST(BlurImage, MatchesThePlainBoxBlurExactly) {
    struct Case {
        int w, h;
        float sigma;
    } cases[] = {
        {64, 48, 0.6f},                   // the smallest boxes
        {64, 48, 4},                      // a pane header's glass
        {120, 90, 8},                     // the onboarding card's
        {3, 40, 6},                       // narrower than a box
        {40, 2, 6},                       // lower than one
        {1, 1, 3},        {200, 30, 40},  // a box larger than the picture both ways
        {37, 29, 1.5f},                   // a modal's backdrop, an odd size
        {9, 7, 1200},                     // boxes over 4,095 pixels
        {520, 401, 1.5f},                 // a window's backdrop: blurred in bands
        {300, 700, 6},                    // in bands that reach further
    };
    for (const auto& c : cases) {
        const QImage source = busy_picture(c.w, c.h);
        QImage blurred = source;
        blur_image(blurred, c.sigma);
        EXPECT_TRUE(blurred == plain_blur(source, c.sigma))
            << c.w << "x" << c.h << " sigma " << c.sigma;
    }
}

// A blurred copy is the same blur as a new picture, in bands or not, the source left as it was;
// a picture of another format is blurred as its premultiplied form.
TEST(BlurImage, ABlurredCopyLeavesItsSourceAlone) {
    for (auto [w, h, sigma] : {std::tuple{64, 48, 4.f}, std::tuple{520, 401, 1.5f}}) {
        const QImage source = busy_picture(w, h);
        const QImage kept = source.copy();
        const QImage blurred = blurred_copy(source, sigma);
        EXPECT_TRUE(blurred == plain_blur(source, sigma)) << w << "x" << h;
        EXPECT_TRUE(source == kept);
    }
    const QImage straight = busy_picture(30, 20).convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(blurred_copy(straight, 2) == plain_blur(straight, 2));
    EXPECT_TRUE(blurred_copy(straight, 0) == straight);
}

// A blurred copy of an area is the blur of that area's copy, and what it read is that copy: for
// an area in bands or not, inside a larger picture, cut at its edge, in another format.
TEST(BlurImage, ABlurredAreaIsTheBlurOfItsCopy) {
    struct Case {
        const char* what;
        QRect area;
        float sigma;
        QImage::Format format{QImage::Format_ARGB32_Premultiplied};
    } cases[] = {
        {"a small area", {13, 9, 61, 47}, 4},
        {"a window's backdrop, in bands", {7, 3, 530, 410}, 1.5f},
        {"in bands that reach further", {0, 0, 301, 420}, 8},
        {"past the picture's edge", {500, 400, 100, 100}, 3},
        {"a picture not premultiplied", {5, 5, 40, 30}, 2, QImage::Format_ARGB32},
    };
    const QImage whole = busy_picture(560, 440);
    for (const auto& c : cases) {
        const QImage source = whole.convertToFormat(c.format);
        const QImage kept = source.copy();
        QImage read;
        const QImage blurred = blurred_copy(source, c.area, c.sigma, read);
        const QImage copy = source.copy(c.area.intersected(source.rect()));
        EXPECT_TRUE(read == copy) << c.what;
        EXPECT_TRUE(blurred == plain_blur(copy, c.sigma)) << c.what;
        EXPECT_EQ(blurred.devicePixelRatio(), 1) << c.what;
        EXPECT_TRUE(source == kept) << c.what;
    }
}

// A picture whose rows do not lie end to end (a view of a larger buffer) blurs the same as its
// copy, and the bytes between its rows are left alone.
TEST(BlurImage, BlursAPictureWithPaddedRows) {
    const int w = 23, h = 17, stride = w + 5;
    const QImage source = busy_picture(w, h);
    std::vector<uint32_t> buffer(size_t(stride) * h, 0xdeadbeefu);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            buffer[size_t(y) * stride + x] =
                reinterpret_cast<const uint32_t*>(source.constScanLine(y))[x];
    QImage padded(reinterpret_cast<uchar*>(buffer.data()), w, h, stride * 4,
                  QImage::Format_ARGB32_Premultiplied);
    blur_image(padded, 3);
    EXPECT_TRUE(padded == plain_blur(source, 3));
    for (int y = 0; y < h; ++y)
        for (int x = w; x < stride; ++x)
            EXPECT_EQ(buffer[size_t(y) * stride + x], 0xdeadbeefu) << x << "," << y;
}

// Blurring again around what changed gives the whole blur of the new picture, wherever the
// change lies: in the middle, on an edge, in a corner, all over.
TEST(BlurImage, ReblurringTheChangesEqualsAWholeBlur) {
    struct Case {
        const char* where;
        QRect changed;
    } cases[] = {
        {"middle", {60, 30, 5, 3}},    {"left edge", {0, 20, 2, 10}},   {"corner", {118, 58, 2, 2}},
        {"one pixel", {33, 33, 1, 1}}, {"everything", {0, 0, 120, 60}},
    };
    for (float sigma : {1.f, 4.f, 9.f}) {
        for (const auto& c : cases) {
            const QImage before = busy_picture(120, 60);
            QImage after = before;
            for (int y = c.changed.top(); y <= c.changed.bottom(); ++y)
                for (int x = c.changed.left(); x <= c.changed.right(); ++x)
                    after.setPixel(x, y, qRgba(255 - x % 256, y % 256, 90, 255));
            QImage blurred = before;
            blur_image(blurred, sigma);
            ASSERT_TRUE(reblur_changes(before, after, blurred, sigma));
            QImage whole = after;
            blur_image(whole, sigma);
            EXPECT_TRUE(blurred == whole) << c.where << " sigma " << sigma;
        }
    }
    // Pictures of another size are refused, the blur untouched.
    QImage blurred = busy_picture(10, 10);
    const QImage kept = blurred;
    EXPECT_FALSE(reblur_changes(busy_picture(10, 10), busy_picture(11, 10), blurred, 2));
    EXPECT_TRUE(blurred == kept);
}

}  // namespace
}  // namespace gui
