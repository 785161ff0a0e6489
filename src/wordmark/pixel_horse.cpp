/*
 * Builds one grey picture of the horse in memory, recolours it for each tint asked for, and shows
 * it with a whole number of device pixels per art pixel. The grey art is made once and shared by
 * all threads, while the tinted images are cached per thread and stay there until the thread ends.
 * Rendering picks the pixel scale, fetches the image for its colour and converts the size back to
 * logical pixels.
 */
#include "wordmark/pixel_horse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "gui/core/color.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::wordmark {
namespace {

// The art's mid tone: a tint is laid at this lightness of the art.
constexpr float kMidLightness = 0.6137255f;

// `lightness` counts only where `opaque` is true.
struct ArtPixel {
    float lightness{};
    bool opaque{};
};

bool in_ellipse(float x, float y, float cx, float cy, float rx, float ry) {
    float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
}

// The horse, drawn from a few shapes facing right: body, neck, head, ear, four legs with
// hooves, mane and tail, lit from above.
std::vector<ArtPixel> horse_art() {
    // Each pixel starts as not opaque, so whatever no shape covers stays transparent.
    std::vector<ArtPixel> art(kHorseWidth * kHorseHeight);
    auto at = [&](int x, int y) -> ArtPixel& {
        return art[static_cast<size_t>(y * kHorseWidth + x)];
    };
    // Drops points outside the grid, because `at` indexes without a check.
    auto set = [&](int x, int y, float l) {
        if (x >= 0 && x < kHorseWidth && y >= 0 && y < kHorseHeight)
            at(x, y) = {l, true};
    };
    constexpr float kBody = kMidLightness, kLight = 0.74f, kShade = 0.5f, kDark = 0.36f,
                    kEye = 0.12f;
    // Later shapes overwrite earlier ones, so the order of the tests is the stacking order: the
    // tail lies behind the body and the muzzle on top of the head. Shapes are sampled at pixel
    // centres.
    for (int y = 0; y < kHorseHeight; ++y) {
        for (int x = 0; x < kHorseWidth; ++x) {
            float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            if (in_ellipse(px, py, 11, 24, 3.5f, 10))
                set(x, y, kDark);  // tail
            if (in_ellipse(px, py, 30, 24, 17, 9))
                set(x, y, py < 19 ? kLight : py > 29 ? kShade : kBody);
            if (in_ellipse(px, py, 46, 15, 6, 11) && py < 26)
                set(x, y, px < 43 ? kDark : kBody);  // neck, mane
            if (in_ellipse(px, py, 53, 9, 8, 5))
                set(x, y, py < 7 ? kLight : kBody);  // head
            if (in_ellipse(px, py, 59.5f, 11, 3, 3))
                set(x, y, kShade);  // muzzle
        }
    }
    for (int y = 1; y < 5; ++y)
        for (int x = 48; x < 48 + (5 - y); ++x)
            set(x, y, kBody);  // ear
    const std::array<int, 4> legs{17, 22, 40, 45};
    for (int leg : legs) {
        // One leg of each pair is darker, which sets it behind the other.
        bool far = leg == 22 || leg == 45;
        for (int y = 29; y < 49; ++y)
            for (int x = leg; x < leg + 3; ++x)
                set(x, y, y >= 46 ? kDark : far ? kShade : kBody);
    }
    set(54, 8, kEye);
    set(55, 8, kEye);
    return art;
}

// Clamping comes first so that the cast cannot wrap. Rounding sends 0.5 (127.5) to 128.
uint8_t channel(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255));
}

}  // namespace

std::shared_ptr<const gui::ImageData> tinted_horse(uint32_t tint) {
    thread_local std::unordered_map<uint32_t, std::shared_ptr<const gui::ImageData>> cache;
    auto found = cache.find(tint);
    if (found != cache.end())
        return found->second;
    static const std::vector<ArtPixel> art = horse_art();
    gui::Hsla hsl = gui::rgb(tint);
    std::vector<uint8_t> bgra(art.size() * 4, 0);
    for (size_t i = 0; i < art.size(); ++i) {
        // Skipped pixels keep their four zero bytes, alpha included.
        if (!art[i].opaque)
            continue;
        // The stored pixel is grey, so its lightness is its value.
        float l = std::clamp(hsl.l + art[i].lightness - kMidLightness, 0.f, 1.f);
        // With a white tint, lightness 1, a shade pixel of 0.5 becomes about 0.886 (226 of 255),
        // while a 0.74 highlight is clamped to 1.
        gui::Rgba c = gui::Hsla{hsl.h, hsl.s, l, 1}.to_rgba();
        bgra[i * 4 + 0] = channel(c.b);
        bgra[i * 4 + 1] = channel(c.g);
        bgra[i * 4 + 2] = channel(c.r);
        bgra[i * 4 + 3] = 255;
    }
    auto image = gui::ImageData::from_bgra(kHorseWidth, kHorseHeight, std::move(bgra));
    cache.emplace(tint, image);
    return image;
}

// Scale 2, size 64 and a 20 px rem give 160 device pixels, or 2.5 per art pixel, which rounds to
// 3. The floor of 1 keeps a small size from rounding to nothing.
int horse_pixel_scale(float scale_factor, float size, float rem_size) {
    return std::max(
        static_cast<int>(std::lround(scale_factor * size * rem_size / 16 / kHorseWidth)), 1);
}

gui::AnyElement PixelHorse::render(gui::Window& window, gui::App&) const {
    float scale = window.native().scale_factor();
    // The drawn width follows `k`, not `size_`: at scale 1.5, size 32 and a 16 px rem, `k` is 1
    // and the horse is 64 / 1.5, about 42.7 logical pixels wide.
    int k = horse_pixel_scale(scale, size_, window.rem_size());
    return gui::img(tinted_horse(color_.value_or(kDefaultAccent)))
        .w(gui::px(static_cast<float>(kHorseWidth * k) / scale))
        .h(gui::px(static_cast<float>(kHorseHeight * k) / scale));
}

}  // namespace zephrin::wordmark
