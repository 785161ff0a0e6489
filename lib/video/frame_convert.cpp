/*
 * Turns one decoded picture into an opaque, tightly packed BGRA image. The entry point checks size
 * and planes first, since the pixel loops index the planes without checking anything. It then
 * converts in stored orientation into a buffer of four bytes a pixel. YUV layouts differ only in a
 * small fetch lambda that finds one pixel's samples; lookup tables built per call do the colour
 * math. RGB layouts just reorder bytes. A picture that needs a turn or mirror gets a second pass
 * into another buffer; otherwise the first buffer is handed on as it is.
 */
#include "video/frame_convert.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zephrin::video {

namespace {

// YCbCr to RGB in 16.16 fixed point, one table per sample: the luma term (scale and offset, with
// the rounding half) and each chroma weight with the chroma's own range scale folded in.
struct Coefficients {
    std::array<int, 256> luma{};
    std::array<int, 256> b_u{};
    std::array<int, 256> g_u{};
    std::array<int, 256> g_v{};
    std::array<int, 256> r_v{};
};

// Any matrix other than the two tested below falls back to the BT.601 weights.
Coefficients coefficients(ColorMatrix matrix, ColorRange range) {
    // Kr·V, Kg·U, Kg·V, Kb·U of each matrix (ITU-R BT.601, BT.709, BT.2020).
    double rv = 1.402, gu = 0.344136, gv = 0.714136, bu = 1.772;
    if (matrix == ColorMatrix::Bt709) {
        rv = 1.5748, gu = 0.187324, gv = 0.468124, bu = 1.8556;
    } else if (matrix == ColorMatrix::Bt2020) {
        rv = 1.4746, gu = 0.164553, gv = 0.571353, bu = 1.8814;
    }
    const bool limited = range == ColorRange::Limited;
    // Limited range puts luma in 16..235 and chroma in 16..240, so 219 and 224 steps are stretched
    // over 255.
    const double y_scale = limited ? 255.0 / 219.0 : 1.0;
    const double c_scale = limited ? 255.0 / 224.0 : 1.0;
    const int y_off = limited ? 16 : 0;
    // The cast truncates toward zero, so the half added takes the sign of the value to round to
    // nearest on both sides.
    auto fixed = [](double v) { return static_cast<int>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); };
    Coefficients k;
    for (int i = 0; i < 256; ++i) {
        // Chroma 128 is neutral: its entries are all 0, which leaves blue, green and red equal to
        // the luma.
        const double c = i - 128;
        // Each channel adds the luma term exactly once, so a single half (32768) here rounds the
        // whole sum when it is shifted down by 16.
        k.luma[static_cast<size_t>(i)] = fixed((i - y_off) * y_scale) + 32768;
        k.b_u[static_cast<size_t>(i)] = fixed(bu * c_scale * c);
        k.g_u[static_cast<size_t>(i)] = fixed(gu * c_scale * c);
        k.g_v[static_cast<size_t>(i)] = fixed(gv * c_scale * c);
        k.r_v[static_cast<size_t>(i)] = fixed(rv * c_scale * c);
    }
    return k;
}

// Needed because valid samples can still land outside 0..255 after the matrix, such as limited
// luma below 16 or above 235.
inline uint8_t clamp8(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The samples index 256-entry tables, so they must be 0..255. With BT.601 limited, y 81, u 90, v
// 240 gives blue -0.97, green -0.48 and red 254.44 before rounding, stored as 0, 0, 254.
inline void put_yuv(uint8_t* out, int y, int u, int v, const Coefficients& k) {
    const int luma = k.luma[static_cast<size_t>(y)];
    out[0] = clamp8((luma + k.b_u[static_cast<size_t>(u)]) >> 16);
    out[1] = clamp8((luma - k.g_u[static_cast<size_t>(u)] - k.g_v[static_cast<size_t>(v)]) >> 16);
    out[2] = clamp8((luma + k.r_v[static_cast<size_t>(v)]) >> 16);
    // Full alpha makes premultiplied and straight colour the same, so the result fits the
    // premultiplied image built at the end.
    out[3] = 255;
}

// Samples of one pixel: `fetch(row, column, y, u, v)`.
template <typename Fetch>
void convert_yuv(const Picture& p, const Coefficients& k, uint8_t* out, Fetch fetch) {
    for (int r = 0; r < p.height; ++r) {
        uint8_t* row = out + static_cast<size_t>(r) * p.width * 4;
        for (int c = 0; c < p.width; ++c) {
            int y, u, v;
            fetch(r, c, y, u, v);
            put_yuv(row + c * 4, y, u, v, k);
        }
    }
}

// The byte positions of blue, green and red in a packed 32-bit RGB pixel.
template <int B, int G, int R>
void convert_rgb(const Picture& p, uint8_t* out) {
    for (int r = 0; r < p.height; ++r) {
        // Strides are in bytes and may include padding; the output rows have none.
        const uint8_t* in = p.planes[0] + static_cast<size_t>(r) * p.strides[0];
        uint8_t* row = out + static_cast<size_t>(r) * p.width * 4;
        for (int c = 0; c < p.width; ++c, in += 4, row += 4) {
            row[0] = in[B];
            row[1] = in[G];
            row[2] = in[R];
            row[3] = 255;
        }
    }
}

// Counts the planes that must be present for a format; the packed ones use just the first.
int planes_needed(PictureFormat format) {
    switch (format) {
        case PictureFormat::Yuv420P:
        case PictureFormat::Yuv422P:
            return 3;
        case PictureFormat::Nv12:
        case PictureFormat::Nv21:
        case PictureFormat::P010:
            return 2;
        default:
            return 1;
    }
}

void convert_native(const Picture& p, uint8_t* out) {
    // Built once per picture, which keeps floating point out of the pixel loops.
    const Coefficients k = coefficients(p.matrix, p.range);
    const uint8_t* p0 = p.planes[0];
    const uint8_t* p1 = p.planes[1];
    const uint8_t* p2 = p.planes[2];
    const size_t s0 = p.strides[0], s1 = p.strides[1], s2 = p.strides[2];
    switch (p.format) {
        case PictureFormat::Yuv420P:
            convert_yuv(p, k, out, [&](int r, int c, int& y, int& u, int& v) {
                y = p0[r * s0 + c];
                // Each 2x2 block shares one chroma sample. Halving rounds down, so a width of 5
                // reads chroma columns 0 to 2 and the planes must hold the rounded-up half.
                u = p1[(r / 2) * s1 + c / 2];
                v = p2[(r / 2) * s2 + c / 2];
            });
            break;
        case PictureFormat::Yuv422P:
            convert_yuv(p, k, out, [&](int r, int c, int& y, int& u, int& v) {
                y = p0[r * s0 + c];
                u = p1[r * s1 + c / 2];
                v = p2[r * s2 + c / 2];
            });
            break;
        case PictureFormat::Nv12:
        case PictureFormat::Nv21: {
            // Offset of U within the interleaved pair; V sits at the other offset.
            const int first = p.format == PictureFormat::Nv12 ? 0 : 1;
            convert_yuv(p, k, out, [&](int r, int c, int& y, int& u, int& v) {
                y = p0[r * s0 + c];
                // Halving and doubling rounds the column down to the start of its pair: column 5
                // reads bytes 4 and 5.
                const uint8_t* uv = p1 + (r / 2) * s1 + (c / 2) * 2;
                u = uv[first];
                v = uv[1 - first];
            });
            break;
        }
        case PictureFormat::P010:
            convert_yuv(p, k, out, [&](int r, int c, int& y, int& u, int& v) {
                const uint8_t* yp = p0 + r * s0 + c * 2;
                // A chroma pair takes four bytes here, two per sample, and serves two columns.
                const uint8_t* uv = p1 + (r / 2) * s1 + (c / 2) * 4;
                y = yp[1];  // little-endian: the high byte is the second
                u = uv[1];
                v = uv[3];
            });
            break;
        case PictureFormat::Uyvy:
            convert_yuv(p, k, out, [&](int r, int c, int& y, int& u, int& v) {
                // Four bytes carry two pixels, so with an odd width the last pixel still needs its
                // full group in the row. Column 3 uses the group at byte 4 and takes its luma from
                // byte 3 of it.
                const uint8_t* pair = p0 + r * s0 + (c / 2) * 4;
                u = pair[0];
                y = pair[1 + (c & 1) * 2];
                v = pair[2];
            });
            break;
        case PictureFormat::Yuyv:
            convert_yuv(p, k, out, [&](int r, int c, int& y, int& u, int& v) {
                const uint8_t* pair = p0 + r * s0 + (c / 2) * 4;
                y = pair[(c & 1) * 2];
                u = pair[1];
                v = pair[3];
            });
            break;
        case PictureFormat::Bgra:
            convert_rgb<0, 1, 2>(p, out);
            break;
        case PictureFormat::Rgba:
            convert_rgb<2, 1, 0>(p, out);
            break;
        case PictureFormat::Argb:
            convert_rgb<3, 2, 1>(p, out);
            break;
        case PictureFormat::Abgr:
            convert_rgb<1, 2, 3>(p, out);
            break;
    }
}

}  // namespace

std::shared_ptr<const gui::ImageData> convert_picture(const Picture& picture) {
    const int w = picture.width;
    const int h = picture.height;
    // 16384 a side is far beyond any video the decoders hand out; past it the sizes overflow.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    // Only the planes the format reads are checked, so the others may stay null. Zero and negative
    // strides are refused.
    for (int i = 0; i < planes_needed(picture.format); ++i)
        if (!picture.planes[static_cast<size_t>(i)] || picture.strides[static_cast<size_t>(i)] <= 0)
            return nullptr;
    std::vector<uint8_t> native(static_cast<size_t>(w) * h * 4);
    convert_native(picture, native.data());

    // The remainder keeps the sign in C++, so 4 is added before the second one: -1 becomes 3, and
    // 5 becomes 1.
    const int turns = ((picture.quarter_turns % 4) + 4) % 4;
    if (turns == 0 && !picture.mirrored)
        return gui::ImageData::from_premultiplied_bgra(w, h, std::move(native));
    // Upright: each output pixel reads the source pixel that the turn brings there.
    const int ow = turns % 2 ? h : w;
    // An odd number of turns swaps the sides: 1920x1080 becomes 1080x1920.
    const int oh = turns % 2 ? w : h;
    std::vector<uint8_t> upright(native.size());
    // Moving whole 32-bit pixels keeps their byte order intact.
    const auto* src = reinterpret_cast<const uint32_t*>(native.data());
    auto* dst = reinterpret_cast<uint32_t*>(upright.data());
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            int sx = x, sy = y;
            switch (turns) {
                case 1:  // clockwise: the output's row y is the source's column y from the bottom
                    sx = y;
                    // Output (0, 0) reads the source's bottom-left pixel, which a clockwise turn
                    // brings to the top left.
                    sy = h - 1 - x;
                    break;
                case 2:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 3:
                    // Three turns clockwise equal one the other way: output (0, 0) reads the
                    // source's top-right pixel.
                    sx = w - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            // The flip works on the source column, after the turn is resolved, so the mirror acts
            // on the picture before it is turned. Flipping x instead would mirror the turned
            // image, a different result for odd turns.
            if (picture.mirrored)
                sx = w - 1 - sx;
            dst[static_cast<size_t>(y) * ow + x] = src[static_cast<size_t>(sy) * w + sx];
        }
    }
    return gui::ImageData::from_premultiplied_bgra(ow, oh, std::move(upright));
}

}  // namespace zephrin::video
