#include "gui/platform/qt/blur.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace gui {
namespace {

// Widths of three box filters whose succession approximates a Gaussian of `sigma`.
void box_sizes(float sigma, int out[3]) {
    float ideal = std::sqrt(12.f * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    int upper = lower + 2;
    float m_ideal = (12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.f * lower - 4);
    int m = int(std::lround(m_ideal));
    for (int i = 0; i < 3; ++i)
        out[i] = i < m ? lower : upper;
}

// One box pass along a line of `count` pixels `stride` apart, from `src` into `dst`.
void box_line(const uint32_t* src, uint32_t* dst, int count, int stride, int radius) {
    if (radius <= 0) {
        for (int i = 0; i < count; ++i)
            dst[i * stride] = src[i * stride];
        return;
    }
    int window = 2 * radius + 1;
    uint32_t sum[4] = {0, 0, 0, 0};
    auto at = [&](int i) { return src[std::clamp(i, 0, count - 1) * stride]; };
    auto add = [&](uint32_t p, int sign) {
        for (int c = 0; c < 4; ++c)
            sum[c] += uint32_t(sign) * ((p >> (8 * c)) & 0xff);
    };
    for (int i = -radius; i <= radius; ++i)
        add(at(i), 1);
    for (int i = 0; i < count; ++i) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= ((sum[c] + window / 2) / window) << (8 * c);
        dst[i * stride] = out;
        add(at(i + radius + 1), 1);
        add(at(i - radius), -1);
    }
}

}  // namespace

void blur_image(QImage& image, float sigma) {
    if (sigma <= 0.f || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int w = image.width(), h = image.height();
    int boxes[3];
    box_sizes(sigma, boxes);
    std::vector<uint32_t> a(size_t(w) * h), b(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        std::copy(line, line + w, a.begin() + size_t(y) * w);
    }
    for (int pass = 0; pass < 3; ++pass) {
        int r = (boxes[pass] - 1) / 2;
        for (int y = 0; y < h; ++y)
            box_line(a.data() + size_t(y) * w, b.data() + size_t(y) * w, w, 1, r);
        for (int x = 0; x < w; ++x)
            box_line(b.data() + x, a.data() + x, h, w, r);
    }
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::copy(a.begin() + size_t(y) * w, a.begin() + size_t(y + 1) * w, line);
    }
}

}  // namespace gui
