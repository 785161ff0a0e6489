/*
 * Converts 0xRRGGBB colours to HSLA or to a relit hex value, and turns time points into the
 * progress of an open/close transition. Apart from the thread's transparency flag nothing is
 * remembered between calls; relighting and the opaque conversion ignore that flag. Progress and
 * reversal rest on the same elapsed fraction and the same easing, and the reversal undoes that
 * easing by hand, so a change to the curve must be made in both or a reversed transition jumps.
 */
#include "components/theme/colors.h"

#include <algorithm>
#include <cmath>

namespace zephrin::components::theme {
namespace {

thread_local bool t_transparent_background = false;

float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float v) {
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.f / 2.4f) - 0.055f;
}

uint32_t encode_channel(float linear) {
    float v = linear_to_srgb(std::clamp(linear, 0.f, 1.f)) * 255.f;
    // Halves go up: every value here is non-negative.
    return static_cast<uint32_t>(std::min(255.f, std::floor(v + 0.5f)));
}

// Each frame of a theme transition: the fifth power multiplied out, as the shared easing does.
float eased(float t) {
    const float u = 1.f - t;
    return 1.f - u * u * u * u * u;
}

// Elapsed fraction of the transition, and whether the start lies in the future.
float elapsed_fraction(gui::TimePoint start, gui::TimePoint now, bool& future) {
    future = start > now;
    if (future)
        return 0.f;
    double seconds = std::chrono::duration<double>(now - start).count();
    // The 0.3 is kTransitionDuration in seconds and has to change together with it. The cap at 1
    // holds a finished transition at its end value.
    return static_cast<float>(std::min(seconds / 0.3, 1.0));
}

}  // namespace

bool transparent_background_active() {
    return t_transparent_background;
}
void set_transparent_background_active(bool active) {
    t_transparent_background = active;
}

gui::Hsla hsla_from_rgb_hex_opaque(uint32_t hex) {
    float r = static_cast<float>((hex >> 16) & 0xff) / 255.f;
    float g = static_cast<float>((hex >> 8) & 0xff) / 255.f;
    float b = static_cast<float>(hex & 0xff) / 255.f;
    float max = std::max({r, g, b});
    float min = std::min({r, g, b});
    float l = (max + min) * 0.5f;
    float d = max - min;
    float s = 0.f;
    // At lightness 0 or 1 the divisor below would be 0, so black and white keep a saturation of 0.
    if (l != 0.f && l != 1.f)
        s = l < 0.5f ? d / (2.f * l) : d / (2.f - 2.f * l);
    float h = 0.f;
    // A grey has no spread between its channels; its hue stays 0 and the divisions by d are
    // avoided.
    if (d != 0.f) {
        if (max == r) {
            // g and b lie within d of each other, so the sector is already in [-1, 1].
            float x = (g - b) / d;
            if (x < 0)
                x += 6.f;
            h = x / 6.f;
        } else if (max == g) {
            h = ((b - r) / d + 2.f) / 6.f;
        } else {
            h = ((r - g) / d + 4.f) / 6.f;
        }
    }
    return {h, s, l, 1.f};
}

gui::Hsla hsla_from_rgb_hex(uint32_t hex) {
    if (transparent_background_active())
        return gui::transparent_black();
    return hsla_from_rgb_hex_opaque(hex);
}

// Works in linear light: the channels become OKLab a and b, the given lightness replaces the old
// one, and the way back ends in sRGB. Scaling a and b by one factor changes the chroma but keeps
// the hue.
uint32_t oklab_relight(uint32_t hex, float lightness, float chroma_scale) {
    float r = srgb_to_linear(static_cast<float>((hex >> 16) & 0xff) / 255.f);
    float g = srgb_to_linear(static_cast<float>((hex >> 8) & 0xff) / 255.f);
    float b = srgb_to_linear(static_cast<float>(hex & 0xff) / 255.f);

    float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    float a = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
    float bb = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;

    float L = lightness;
    a *= chroma_scale;
    bb *= chroma_scale;

    float l_ = L + 0.3963377774f * a + 0.2158037573f * bb;
    float m_ = L - 0.1055613458f * a - 0.0638541728f * bb;
    float s_ = L - 0.0894841775f * a - 1.2914855480f * bb;
    float l3 = l_ * l_ * l_, m3 = m_ * m_ * m_, s3 = s_ * s_ * s_;
    float ro = 4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3;
    float go = -1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3;
    float bo = -0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3;
    // encode_channel limits each channel to 0 to 255, so no channel spills into its neighbour's
    // bits.
    return (encode_channel(ro) << 16) | (encode_channel(go) << 8) | encode_channel(bo);
}

bool transition_running(gui::TimePoint start, gui::TimePoint now) {
    if (start > now)
        return true;
    return now - start < kTransitionDuration;
}

float transition_progress(bool open, gui::TimePoint start, gui::TimePoint now) {
    bool future = false;
    float t = elapsed_fraction(start, now, future);
    float e = future ? 0.f : eased(t);
    return open ? e : 1.f - e;
}

gui::TimePoint transition_reversed_start(gui::TimePoint start, gui::TimePoint now) {
    bool future = false;
    float t = elapsed_fraction(start, now, future);
    if (future)
        return now - kTransitionDuration;
    float e = eased(t);
    // Closing shows (1 - t)^5, so the fraction at which it equals e is 1 - e^(1/5). Halfway
    // through, e is 0.96875, its fifth root is about 0.9937, and the new start lies about 1.9 ms
    // before now.
    double back = (1.0 - std::pow(static_cast<double>(e), 1.0 / 5.0)) * 0.3;
    return now - std::chrono::duration_cast<gui::Duration>(std::chrono::duration<double>(back));
}

}  // namespace zephrin::components::theme
