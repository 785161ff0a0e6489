#include <algorithm>
#include <cmath>
#include <vector>

#include "chat/images/thumbnails.h"
#include "image_preview/image_load.h"

// The decoding half of the thumbnails, apart from the views so that it can be fed any bytes on
// its own (a pasted image is whatever another program put on the clipboard).

namespace zephrin::chat {

namespace {

// How much of each source pixel along one axis falls into each output pixel, when `from` pixels
// are averaged down to `to`.
struct AxisWeights {
    std::vector<size_t> first;                // the first source pixel of each output pixel
    std::vector<std::vector<float>> weights;  // the covered fraction of each of its source pixels
};

AxisWeights axis_weights(int from, int to) {
    AxisWeights axis;
    const double scale = static_cast<double>(from) / to;
    for (int o = 0; o < to; ++o) {
        const double start = o * scale;
        const double end = std::min<double>(from, (o + 1) * scale);
        const auto first = static_cast<size_t>(std::floor(start));
        std::vector<float> w;
        for (size_t i = first; static_cast<double>(i) < end; ++i)
            w.push_back(static_cast<float>(
                (std::min(end, i + 1.0) - std::max(start, static_cast<double>(i))) / scale));
        axis.first.push_back(first);
        axis.weights.push_back(std::move(w));
    }
    return axis;
}

}  // namespace

std::shared_ptr<const gui::ImageData> square_thumbnail(const gui::ImageData& source, int side) {
    const int m = std::min(source.width, source.height);
    const int n = std::min(m, side);
    if (n <= 0)
        return gui::ImageData::from_bgra(0, 0, {});
    const size_t x0 = static_cast<size_t>((source.width - m) / 2);
    const size_t y0 = static_cast<size_t>((source.height - m) / 2);
    const AxisWeights axis = axis_weights(m, n);
    const size_t stride = static_cast<size_t>(source.width) * 4;
    // Rows first: each source row of the crop averaged down to n pixels, then the columns.
    std::vector<float> rows(static_cast<size_t>(m) * n * 4, 0.f);
    for (size_t y = 0; y < static_cast<size_t>(m); ++y) {
        const uint8_t* line = source.bgra.data() + (y0 + y) * stride + x0 * 4;
        for (size_t o = 0; o < static_cast<size_t>(n); ++o)
            for (size_t k = 0; k < axis.weights[o].size(); ++k)
                for (size_t c = 0; c < 4; ++c)
                    rows[(y * n + o) * 4 + c] +=
                        axis.weights[o][k] * line[(axis.first[o] + k) * 4 + c];
    }
    std::vector<uint8_t> out(static_cast<size_t>(n) * n * 4);
    for (size_t oy = 0; oy < static_cast<size_t>(n); ++oy)
        for (size_t x = 0; x < static_cast<size_t>(n); ++x)
            for (size_t c = 0; c < 4; ++c) {
                float sum = 0;
                for (size_t k = 0; k < axis.weights[oy].size(); ++k)
                    sum += axis.weights[oy][k] * rows[((axis.first[oy] + k) * n + x) * 4 + c];
                out[(oy * n + x) * 4 + c] =
                    static_cast<uint8_t>(std::clamp(std::lround(sum), 0l, 255l));
            }
    return gui::ImageData::from_bgra(n, n, std::move(out));
}

Result<std::shared_ptr<const gui::ImageData>> decode_thumbnail(std::string_view bytes) {
    Result<std::shared_ptr<const gui::ImageData>> decoded =
        image_preview::load_image_with_limits(bytes);
    if (!decoded.ok())
        return decoded;
    return square_thumbnail(*decoded.value());
}

}  // namespace zephrin::chat
