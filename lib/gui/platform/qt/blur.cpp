#include "gui/platform/qt/blur.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// (n + d / 2) / d, rounded down, by a multiply and a shift: exact while (n + d / 2) * d stays
// below 2^32, which a box of up to 4,096 pixels of 8-bit channels keeps (n <= 255 d).
class Average {
public:
    explicit Average(uint32_t window)
        : half_(window / 2),
          factor_((uint64_t(1) << 32) / window + 1),
          exact_(window < 4096),
          window_(window) {}
    uint32_t operator()(uint32_t sum) const {
        if (!exact_)
            return (sum + half_) / window_;
        return uint32_t((uint64_t(sum + half_) * factor_) >> 32);
    }

private:
    uint32_t half_;
    uint64_t factor_;
    bool exact_;
    uint32_t window_;
};

uint32_t channel(uint32_t pixel, int c) {
    return (pixel >> (8 * c)) & 0xff;
}

#if defined(__SSE2__)

// A pixel's four channels as four 32-bit lanes, and back (every lane at most 255).
__m128i unpack(uint32_t pixel) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), zero), zero);
}

uint32_t pack(__m128i lanes) {
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// `Average` on four lanes at once, the same arithmetic: (sum + half) * factor >> 32, for boxes
// of 2 to 4,095 pixels (the factor then fits in 32 bits and the result is exact).
class Average4 {
public:
    explicit Average4(uint32_t window)
        : half_(_mm_set1_epi32(int(window / 2))),
          factor_(_mm_set1_epi32(int(uint32_t((uint64_t(1) << 32) / window + 1)))),
          high_(_mm_set_epi32(-1, 0, -1, 0)) {}
    static bool handles(uint32_t window) { return window >= 2 && window < 4096; }
    __m128i operator()(__m128i sum) const {
        const __m128i n = _mm_add_epi32(sum, half_);
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, factor_), 32);
        const __m128i odd = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(n, 32), factor_), high_);
        return _mm_or_si128(even, odd);
    }

private:
    __m128i half_, factor_, high_;
};

// `Average` on eight 16-bit lanes (two pixels' channels): (sum + half) * factor >> (16 + shift),
// with shift = floor(log2 window) and factor = ceil(2^(16 + shift) / window), so that the factor
// fits in 16 bits. The result is exact for odd boxes of up to 127 pixels: with t = sum + half
// below 256 window, the factor's rounding up (by less than one) adds less than
// t / 2^(16 + shift) < 256 window / (32,768 window) = 1 / 128 to the quotient t / window, whose
// fraction is at most 1 - 1 / window, so it never reaches the next whole number. Sums of such
// boxes fit in 16 bits.
class Average8 {
public:
    explicit Average8(uint32_t window) : half_(_mm_set1_epi16(short(window / 2))) {
        int shift = 0;
        while ((2u << shift) <= window)
            ++shift;
        factor_ =
            _mm_set1_epi16(short(uint16_t(((uint32_t(1) << (16 + shift)) + window - 1) / window)));
        shift_ = _mm_cvtsi32_si128(shift);
    }
    static bool handles(uint32_t window) { return window >= 3 && window <= 127 && window % 2 == 1; }
    __m128i operator()(__m128i sum) const {
        return _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(sum, half_), factor_), shift_);
    }

private:
    __m128i half_, factor_, shift_;
};

// Up to four pixels from `p` (the lanes past `n` zero), and back.
__m128i load_pixels(const uint32_t* p, int n) {
    if (n == 4)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    alignas(16) uint32_t lanes[4] = {0, 0, 0, 0};
    std::copy(p, p + n, lanes);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}

void store_pixels(uint32_t* p, __m128i v, int n) {
    if (n == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        return;
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    std::copy(lanes, lanes + n, p);
}

// Boxes up to this radius along a row add their pixels up for each output: four outputs at
// once beat a sliding sum that must go one pixel after another.
constexpr int kDirectRowRadius = 3;

// One row of `w` pixels of a box of 2 R + 1 pixels, from `padded` (R edge pixels on each side).
// Four pixels' channels in two registers of 16-bit lanes, each box's pixels added up.
template <int R>
void direct_row(const uint32_t* padded, uint32_t* out, int w) {
    const Average8 average(2 * R + 1);
    const __m128i zero = _mm_setzero_si128();
    auto four = [&](int x, int n) {
        __m128i lo = zero, hi = zero;
        for (int k = 0; k <= 2 * R; ++k) {
            const __m128i v = load_pixels(padded + x + k, n);
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
        }
        store_pixels(out + x, _mm_packus_epi16(average(lo), average(hi)), n);
    };
    int x = 0;
    for (; x + 4 <= w; x += 4)
        four(x, 4);
    if (x < w)
        four(x, w - x);
}

// direct_row for a radius known only when the blur runs; false when it is over the limit.
bool direct_row(int r, const uint32_t* padded, uint32_t* out, int w) {
    switch (r) {
        case 1:
            direct_row<1>(padded, out, w);
            return true;
        case 2:
            direct_row<2>(padded, out, w);
            return true;
        case 3:
            direct_row<3>(padded, out, w);
            return true;
        default:
            return false;
    }
}
static_assert(kDirectRowRadius == 3, "direct_row has a case for every radius up to the limit");

#endif

// One box pass along each row of `w` pixels (`stride` apart in `src`, end to end in `dst`): a
// sliding sum over 2 r + 1 pixels, the edge pixels repeated beyond the ends. `padded` is scratch
// of w + 2 r + 1 pixels.
void box_rows(const uint32_t* src, size_t stride, uint32_t* dst, int w, int h, int r,
              std::vector<uint32_t>& padded) {
    padded.resize(size_t(w) + 2 * r + 1);
    for (int y = 0; y < h; ++y) {
        const uint32_t* in = src + size_t(y) * stride;
        uint32_t* out = dst + size_t(y) * w;
        std::fill(padded.begin(), padded.begin() + r, in[0]);
        std::copy(in, in + w, padded.begin() + r);
        std::fill(padded.begin() + r + w, padded.end(), in[w - 1]);
#if defined(__SSE2__)
        if (r <= kDirectRowRadius && direct_row(r, padded.data(), out, w))
            continue;
        if (Average4::handles(uint32_t(2 * r + 1))) {
            // The four channels side by side in one register: a move of the window is one add
            // and one subtract.
            const Average4 average(uint32_t(2 * r + 1));
            __m128i sum = _mm_setzero_si128();
            for (int i = 0; i <= 2 * r; ++i)
                sum = _mm_add_epi32(sum, unpack(padded[size_t(i)]));
            for (int x = 0; x < w; ++x) {
                out[x] = pack(average(sum));
                sum = _mm_add_epi32(sum, _mm_sub_epi32(unpack(padded[size_t(x) + 2 * r + 1]),
                                                       unpack(padded[size_t(x)])));
            }
            continue;
        }
#endif
        const Average average(uint32_t(2 * r + 1));
        uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = 0; i <= 2 * r; ++i)
            for (int c = 0; c < 4; ++c)
                sum[c] += channel(padded[size_t(i)], c);
        for (int x = 0; x < w; ++x) {
            uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel |= average(sum[c]) << (8 * c);
            out[x] = pixel;
            // The window moves on: the pixel 2 r + 1 ahead of its first comes, its first goes.
            const uint32_t in_px = padded[size_t(x) + 2 * r + 1], out_px = padded[size_t(x)];
            for (int c = 0; c < 4; ++c)
                sum[c] += channel(in_px, c) - channel(out_px, c);
        }
    }
}

// The same pass down the columns, all columns at once, a row at a time: memory is read in the
// order it lies. `sums` is scratch of 4 w.
void box_columns(const uint32_t* src, uint32_t* dst, int w, int h, int r,
                 std::vector<uint32_t>& sums) {
    sums.assign(size_t(w) * 4, 0);
    auto row = [&](int y) { return src + size_t(std::clamp(y, 0, h - 1)) * w; };
#if defined(__SSE2__)
    if (Average8::handles(uint32_t(2 * r + 1))) {
        // Four columns' sums in two registers of 16-bit lanes: 32 bytes for every four columns.
        sums.assign(size_t(w + 3) / 4 * 8, 0);
        const Average8 average(uint32_t(2 * r + 1));
        const __m128i zero = _mm_setzero_si128();
        auto* lanes = reinterpret_cast<__m128i*>(sums.data());
        auto load = [&](int i) { return _mm_loadu_si128(lanes + i); };
        auto store = [&](int i, __m128i v) { _mm_storeu_si128(lanes + i, v); };
        for (int y = -r; y <= r; ++y) {
            const uint32_t* in = row(y);
            for (int x = 0, i = 0; x < w; x += 4, i += 2) {
                const __m128i v = load_pixels(in + x, std::min(4, w - x));
                store(i, _mm_add_epi16(load(i), _mm_unpacklo_epi8(v, zero)));
                store(i + 1, _mm_add_epi16(load(i + 1), _mm_unpackhi_epi8(v, zero)));
            }
        }
        for (int y = 0; y < h; ++y) {
            uint32_t* out = dst + size_t(y) * w;
            const uint32_t* coming = row(y + r + 1);
            const uint32_t* going = row(y - r);
            for (int x = 0, i = 0; x < w; x += 4, i += 2) {
                const int n = std::min(4, w - x);
                const __m128i lo = load(i), hi = load(i + 1);
                store_pixels(out + x, _mm_packus_epi16(average(lo), average(hi)), n);
                const __m128i in = load_pixels(coming + x, n), gone = load_pixels(going + x, n);
                store(i, _mm_sub_epi16(_mm_add_epi16(lo, _mm_unpacklo_epi8(in, zero)),
                                       _mm_unpacklo_epi8(gone, zero)));
                store(i + 1, _mm_sub_epi16(_mm_add_epi16(hi, _mm_unpackhi_epi8(in, zero)),
                                           _mm_unpackhi_epi8(gone, zero)));
            }
        }
        return;
    }
    if (Average4::handles(uint32_t(2 * r + 1))) {
        // A column's four sums in one register.
        const Average4 average(uint32_t(2 * r + 1));
        auto* lanes = reinterpret_cast<__m128i*>(sums.data());
        auto load = [&](int x) { return _mm_loadu_si128(lanes + x); };
        auto store = [&](int x, __m128i v) { _mm_storeu_si128(lanes + x, v); };
        for (int y = -r; y <= r; ++y) {
            const uint32_t* in = row(y);
            for (int x = 0; x < w; ++x)
                store(x, _mm_add_epi32(load(x), unpack(in[x])));
        }
        for (int y = 0; y < h; ++y) {
            uint32_t* out = dst + size_t(y) * w;
            const uint32_t* coming = row(y + r + 1);
            const uint32_t* going = row(y - r);
            for (int x = 0; x < w; ++x) {
                const __m128i sum = load(x);
                out[x] = pack(average(sum));
                store(x, _mm_add_epi32(sum, _mm_sub_epi32(unpack(coming[x]), unpack(going[x]))));
            }
        }
        return;
    }
#endif
    const Average average(uint32_t(2 * r + 1));
    for (int y = -r; y <= r; ++y) {
        const uint32_t* in = row(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                sums[size_t(x) * 4 + c] += channel(in[x], c);
    }
    for (int y = 0; y < h; ++y) {
        uint32_t* out = dst + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel |= average(sums[size_t(x) * 4 + c]) << (8 * c);
            out[x] = pixel;
        }
        const uint32_t* coming = row(y + r + 1);
        const uint32_t* going = row(y - r);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                sums[size_t(x) * 4 + c] += channel(coming[x], c) - channel(going[x], c);
    }
}

// How far one pixel reaches through the three boxes, in pixels.
int reach(float sigma) {
    int boxes[3];
    box_sizes(sigma, boxes);
    int r = 0;
    for (int box : boxes)
        r += std::max(0, (box - 1) / 2);
    return r;
}

// The box around the pixels that differ, or an empty rectangle.
QRect differing(const QImage& a, const QImage& b) {
    const int w = a.width(), h = a.height();
    const size_t row_bytes = size_t(w) * 4;
    int top = -1, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y) {
        const auto* pa = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        if (std::memcmp(pa, pb, row_bytes) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x = 0;
        while (x < left && pa[x] == pb[x])
            ++x;
        left = std::min(left, x);
        x = w - 1;
        while (x > right && pa[x] == pb[x])
            --x;
        right = std::max(right, x);
    }
    if (top < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Pictures of at least this many pixels are blurred in bands, at most four at once.
constexpr size_t kBandedPixels = 128 * 1024;
constexpr int kMaxBands = 4;

// Blurs the w x h pixels at `src`, rows `stride` pixels apart, into `dst`, rows end to end, on
// the calling thread. `dst` may be `src` itself when stride is w.
void blur_pixels(const uint32_t* src, size_t stride, uint32_t* dst, int w, int h, float sigma) {
    int boxes[3];
    box_sizes(sigma, boxes);
    // Every pass writes each pixel before the next reads it: the buffer needs no clearing.
    const auto b = std::make_unique_for_overwrite<uint32_t[]>(size_t(w) * h);
    std::vector<uint32_t> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        int r = std::max(0, (boxes[pass] - 1) / 2);
        box_rows(pass == 0 ? src : dst, pass == 0 ? stride : size_t(w), b.get(), w, h, r, scratch);
        box_columns(b.get(), dst, w, h, r, scratch);
    }
}

// Copies rows y0 to y1 of the pixels at `src` (rows `stride` apart) into `dst`, rows end to end
// from its first.
void copy_rows(const uint32_t* src, size_t stride, uint32_t* dst, int w, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        std::memcpy(dst + size_t(y - y0) * w, src + size_t(y) * stride, size_t(w) * 4);
}

// The same, a large picture (a window's backdrop) in bands on threads of their own, each from
// the rows its pixels reach: a band's cut edge reaches only the rows within `reach` of it, so
// every band's own rows come out as the whole blur gives them. With `keep`, the pixels read are
// also copied there, rows end to end, each band its own rows.
void blur_into(const uint32_t* src, size_t stride, uint32_t* dst, int w, int h, float sigma,
               uint32_t* keep = nullptr) {
    const int k = reach(sigma);
    const int bands =
        size_t(w) * h < kBandedPixels
            ? 1
            : std::min({kMaxBands, int(std::max(1u, std::thread::hardware_concurrency())),
                        h / std::max(1, 8 * k)});
    if (bands <= 1) {
        if (keep)
            copy_rows(src, stride, keep, w, 0, h);
        blur_pixels(src, stride, dst, w, h, sigma);
        return;
    }
    // Into a picture of its own, each band writes its rows as soon as it has them; over its
    // source, only once every band has read all it needs.
    const bool in_place = dst == src;
    std::vector<std::unique_ptr<uint32_t[]>> pieces(static_cast<size_t>(bands));
    auto band = [&](int i) {
        const int y0 = h * i / bands, y1 = h * (i + 1) / bands;
        const int top = std::max(0, y0 - k), bottom = std::min(h, y1 + k);
        if (keep)
            copy_rows(src, stride, keep + size_t(y0) * w, w, y0, y1);
        auto& piece = pieces[size_t(i)];
        piece = std::make_unique_for_overwrite<uint32_t[]>(size_t(w) * (bottom - top));
        blur_pixels(src + size_t(top) * stride, stride, piece.get(), w, bottom - top, sigma);
        if (!in_place)
            copy_rows(piece.get(), size_t(w), dst + size_t(y0) * w, w, y0 - top, y1 - top);
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < bands; ++i)
        helpers.emplace_back(band, i);
    band(0);
    for (auto& helper : helpers)
        helper.join();
    if (!in_place)
        return;
    // Every band has read what it needs: `dst` may now be written where it is `src`.
    for (int i = 0; i < bands; ++i) {
        const int y0 = h * i / bands, y1 = h * (i + 1) / bands;
        const int top = std::max(0, y0 - k);
        copy_rows(pieces[size_t(i)].get(), size_t(w), dst + size_t(y0) * w, w, y0 - top, y1 - top);
    }
}

}  // namespace

bool reblur_changes(const QImage& before, const QImage& after, QImage& blurred, float sigma) {
    const auto format = QImage::Format_ARGB32_Premultiplied;
    if (before.size() != after.size() || blurred.size() != after.size() ||
        before.format() != format || after.format() != format || blurred.format() != format)
        return false;
    const QRect changed = differing(before, after);
    if (changed.isEmpty())
        return true;
    if (sigma <= 0.f || after.isNull()) {
        blurred = after;
        return true;
    }
    // What the change reaches, computed from a piece of `after` that holds everything those
    // pixels read: a cut edge of the piece repeats its pixels where the whole picture has others,
    // which only reaches the pixels within `reach` of it, none of those kept.
    const int k = reach(sigma);
    const QRect picture = after.rect();
    const QRect affected = changed.adjusted(-k, -k, k, k).intersected(picture);
    const QRect piece_rect = affected.adjusted(-k, -k, k, k).intersected(picture);
    QImage piece = after.copy(piece_rect);
    blur_image(piece, sigma);
    const QRect from = affected.translated(-piece_rect.topLeft());
    for (int y = 0; y < affected.height(); ++y) {
        const auto* src =
            reinterpret_cast<const uint32_t*>(piece.constScanLine(from.y() + y)) + from.x();
        auto* dst = reinterpret_cast<uint32_t*>(blurred.scanLine(affected.y() + y)) + affected.x();
        std::copy(src, src + affected.width(), dst);
    }
    return true;
}

void blur_image(QImage& image, float sigma) {
    if (sigma <= 0.f || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    const size_t stride = size_t(image.bytesPerLine()) / 4;
    if (stride == size_t(w)) {
        // The image's own pixels, rows end to end as a 32-bit image's are.
        auto* pixels = reinterpret_cast<uint32_t*>(image.bits());
        blur_into(pixels, stride, pixels, w, h, sigma);
        return;
    }
    std::vector<uint32_t> out(size_t(w) * h);
    blur_into(reinterpret_cast<const uint32_t*>(image.constBits()), stride, out.data(), w, h,
              sigma);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), out.data() + size_t(y) * w, size_t(w) * 4);
}

QImage blurred_copy(const QImage& source, const QRect& area, float sigma, QImage& read) {
    const QRect rect = area.intersected(source.rect());
    if (sigma <= 0.f || rect.isEmpty() || source.format() != QImage::Format_ARGB32_Premultiplied) {
        read = source.copy(rect);
        read.setDevicePixelRatio(1);
        QImage out = blurred_copy(read, sigma);
        out.setDevicePixelRatio(1);
        return out;
    }
    read = QImage(rect.size(), source.format());
    QImage out(rect.size(), source.format());
    if (read.isNull() || out.isNull())
        return out;
    const size_t stride = size_t(source.bytesPerLine()) / 4;
    const auto* origin = reinterpret_cast<const uint32_t*>(source.constBits()) +
                         size_t(rect.y()) * stride + size_t(rect.x());
    // New images' rows lie end to end.
    blur_into(origin, stride, reinterpret_cast<uint32_t*>(out.bits()), rect.width(), rect.height(),
              sigma, reinterpret_cast<uint32_t*>(read.bits()));
    return out;
}

QImage blurred_copy(const QImage& source, float sigma) {
    if (sigma <= 0.f || source.isNull())
        return source;
    const QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
                             ? source
                             : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(image.devicePixelRatio());
    if (out.isNull())
        return out;
    // A new image's rows lie end to end.
    blur_into(reinterpret_cast<const uint32_t*>(image.constBits()),
              size_t(image.bytesPerLine()) / 4, reinterpret_cast<uint32_t*>(out.bits()),
              image.width(), image.height(), sigma);
    return out;
}

}  // namespace gui
