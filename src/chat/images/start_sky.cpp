#include "chat/images/start_sky.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <utility>

namespace zephrin::chat {

// The motif kept between pictures. A picture depends only on each pixel's shown alpha (0 to
// 40), and across the soft sky that changes by at most one level from a pixel to the next along
// a row almost everywhere (98 % of pixels): so a pixel is kept as two bits, its step from its
// left neighbour, and the few larger steps (a row's first pixel among them) take the next byte
// of `literals`. It is held for the whole session, in about a quarter of the plain table's bytes.
struct SkyMotif {
    // Four pixels a byte, row by row, the first in the lowest bits.
    std::vector<uint8_t> steps;
    std::vector<uint8_t> literals;
};

namespace {

// A smooth pseudo-random field: hashed lattice values, bilinearly blended with a smoothstep.
float lattice(int x, int y, uint32_t seed) {
    uint32_t h =
        static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float value_noise(float x, float y, uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    float fx = x - x0;
    float fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = lattice(x0, y0, seed), b = lattice(x0 + 1, y0, seed);
    const float c = lattice(x0, y0 + 1, seed), d = lattice(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// One row of the motif's alpha. The sky is soft: one motif pixel per 4 × 4 block of the picture
// loses nothing, and the painter's smooth enlargement blends the blocks as the picture would.
// Each motif pixel is the field sampled at its block's centre.
void motif_row(int my, uint8_t* out) {
    const float py = my * kSkyMotifStep + kSkyMotifStep / 2.0f;
    // Clouds gather towards the bottom of the sky, like a horizon haze.
    const float height = py / kSkyHeight;
    for (int mx = 0; mx < kSkyMotifWidth; ++mx) {
        const float px = mx * kSkyMotifStep + kSkyMotifStep / 2.0f;
        const float x = px / 240.0f;
        const float y = py / 160.0f;
        float n = 0, amp = 0.55f, freq = 1;
        for (int octave = 0; octave < 4; ++octave) {
            n += amp * value_noise(x * freq, y * freq * 1.6f, 17u + octave);
            amp *= 0.5f;
            freq *= 2.1f;
        }
        const float cloud = std::clamp((n - 0.42f) * 2.4f, 0.0f, 1.0f);
        const float value =
            std::clamp(cloud * (0.35f + 0.65f * height) + 0.25f * height * height, 0.0f, 1.0f);
        out[mx] = static_cast<uint8_t>(std::lround(value * 255.0f));
    }
}

// The steps a packed pixel takes from its left neighbour (a row's first from none).
enum Step : uint8_t { kSame = 0, kUp = 1, kDown = 2, kLiteral = 3 };
static_assert(kSkyMotifWidth % 4 == 0, "every row starts a byte of steps");

SkyMotif pack_motif() {
    SkyMotif motif;
    motif.steps.assign(static_cast<size_t>(kSkyMotifWidth) * kSkyMotifHeight / 4, 0);
    // Made a row at a time: the plain table is never held whole, not even while packing.
    std::array<uint8_t, kSkyMotifWidth> row{};
    size_t i = 0;
    for (int y = 0; y < kSkyMotifHeight; ++y) {
        motif_row(y, row.data());
        int previous = 0;
        for (int x = 0; x < kSkyMotifWidth; ++x, ++i) {
            const int shown = sky_pixel_alpha(row[x]);
            Step step = kLiteral;
            if (shown == previous)
                step = kSame;
            else if (shown == previous + 1)
                step = kUp;
            else if (shown == previous - 1)
                step = kDown;
            else
                motif.literals.push_back(static_cast<uint8_t>(shown));
            motif.steps[i / 4] |= static_cast<uint8_t>(step << (2 * (i % 4)));
            previous = shown;
        }
    }
    motif.literals.shrink_to_fit();
    return motif;
}

// Calls `emit(shown_alphas)` for each row of the motif from `first_row` on, in order.
template <typename Emit>
void unpack_rows(const SkyMotif& motif, int first_row, Emit&& emit) {
    std::array<uint8_t, kSkyMotifWidth> row{};
    size_t i = 0;
    size_t literal = 0;
    for (int y = 0; y < kSkyMotifHeight; ++y) {
        int shown = 0;
        for (int x = 0; x < kSkyMotifWidth; ++x, ++i) {
            switch ((motif.steps[i / 4] >> (2 * (i % 4))) & 3) {
                case kSame:
                    break;
                case kUp:
                    ++shown;
                    break;
                case kDown:
                    --shown;
                    break;
                default:
                    shown = motif.literals[literal++];
                    break;
            }
            row[x] = static_cast<uint8_t>(shown);
        }
        if (y >= first_row)
            emit(row.data());
    }
}

// Most recently used first; the main thread's own, so no lock. The pictures are only looked
// up here: the start views that draw them (through the scene and the renderer) hold them, so a
// picture goes as soon as no start view shows it, and is made again the same when one does.
struct SkyKey {
    uint32_t tint;
    SkyCrop crop;
    friend bool operator==(const SkyKey&, const SkyKey&) = default;
};
thread_local std::list<std::pair<SkyKey, std::weak_ptr<const gui::ImageData>>> t_sky_cache;

int round_up_to_step(int motif_pixels) {
    return (motif_pixels + kSkyCropStep - 1) / kSkyCropStep * kSkyCropStep;
}

void forget_undrawn() {
    t_sky_cache.remove_if([](const auto& entry) { return entry.second.expired(); });
}

}  // namespace

const SkyMotif& sky_alpha() {
    static const SkyMotif motif = pack_motif();
    return motif;
}

std::vector<uint8_t> make_sky_alpha() {
    std::vector<uint8_t> alpha(static_cast<size_t>(kSkyMotifWidth) * kSkyMotifHeight);
    for (int y = 0; y < kSkyMotifHeight; ++y)
        motif_row(y, &alpha[static_cast<size_t>(y) * kSkyMotifWidth]);
    return alpha;
}

uint8_t sky_pixel_alpha(uint8_t alpha) {
    return static_cast<uint8_t>(std::min(255.0f, static_cast<float>(alpha) * 0.16f));
}

std::shared_ptr<const gui::ImageData> sky_image(uint32_t tint, SkyCrop crop) {
    crop.width = std::clamp(crop.width, 1, kSkyMotifWidth);
    crop.height = std::clamp(crop.height, 1, kSkyMotifHeight);
    const SkyKey key{tint, crop};
    forget_undrawn();
    for (auto it = t_sky_cache.begin(); it != t_sky_cache.end(); ++it) {
        if (it->first == key) {
            t_sky_cache.splice(t_sky_cache.begin(), t_sky_cache, it);
            return it->second.lock();
        }
    }
    const SkyMotif& motif = sky_alpha();
    const auto r = static_cast<uint8_t>(tint & 0xFF);
    const auto g = static_cast<uint8_t>((tint >> 8) & 0xFF);
    const auto b = static_cast<uint8_t>((tint >> 16) & 0xFF);
    // Made premultiplied, as it is drawn, so the renderer needs no converted copy of it. The
    // motif has few shown alphas: each one's pixel is worked out once.
    constexpr int kMostShown = 40;  // sky_pixel_alpha(255)
    std::array<std::array<uint8_t, 4>, kMostShown + 1> shades{};
    for (int shown = 0; shown <= kMostShown; ++shown) {
        auto times = [shown](uint8_t c) { return static_cast<uint8_t>((c * shown + 127) / 255); };
        shades[shown] = {times(b), times(g), times(r), static_cast<uint8_t>(shown)};
    }
    // The crop's rows are the motif's last ones, its columns the first.
    std::vector<uint8_t> bgra(static_cast<size_t>(crop.width) * crop.height * 4);
    uint8_t* out = bgra.data();
    unpack_rows(motif, kSkyMotifHeight - crop.height, [&](const uint8_t* row) {
        for (int x = 0; x < crop.width; ++x, out += 4)
            std::copy_n(shades[row[x]].data(), 4, out);
    });
    auto image = gui::ImageData::from_premultiplied_bgra(crop.width, crop.height, std::move(bgra));
    t_sky_cache.emplace_front(key, image);
    // Tints come from panes; a long session cycles through many, so only the newest few are
    // looked up.
    while (t_sky_cache.size() > kSkyCacheLimit)
        t_sky_cache.pop_back();
    return image;
}

std::size_t sky_cache_size() {
    forget_undrawn();
    return t_sky_cache.size();
}

gui::Bounds<> sky_bounds(gui::Size<> viewport) {
    const float s = std::max({viewport.width / kSkyWidth, viewport.height / kSkyHeight, 1.0f});
    return {{0, viewport.height - kSkyHeight * s}, {kSkyWidth * s, kSkyHeight * s}};
}

SkyCrop sky_crop(gui::Size<> viewport) {
    // An enlarged picture is drawn whole: its scale is then no whole number, and a part of it
    // would not land on exactly the same pixels.
    if (viewport.width > kSkyWidth || viewport.height > kSkyHeight)
        return {};
    auto shown = [](float window_pixels) {
        return static_cast<int>(std::ceil(window_pixels / kSkyMotifStep)) + kSkyCropMargin;
    };
    return {std::min(kSkyMotifWidth, round_up_to_step(shown(viewport.width))),
            std::min(kSkyMotifHeight, round_up_to_step(shown(viewport.height)))};
}

gui::Bounds<> sky_crop_bounds(gui::Size<> viewport, SkyCrop crop) {
    const gui::Bounds<> whole = sky_bounds(viewport);
    const float scale = whole.size.width / kSkyMotifWidth;
    if (crop == SkyCrop{})
        return whole;
    return {{whole.origin.x, whole.origin.y + (kSkyMotifHeight - crop.height) * scale},
            {crop.width * scale, crop.height * scale}};
}

}  // namespace zephrin::chat
