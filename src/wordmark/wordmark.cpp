#include "wordmark/wordmark.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zephrin::wordmark {
namespace {

constexpr float kIntroMs = 450;

}  // namespace

LetterPose wordmark_intro_curve(float ms) {
    if (ms < 0) return {6, 0, 1};
    float q = std::floor(3 * std::clamp(ms / kIntroMs, 0.f, 1.f)) / 3;
    return {(1 - q) * 6, std::min(q / 0.7f, 1.f), q <= 0.7f ? 1.f : (1 - q) / 0.3f};
}

LetterPose wordmark_wave_curve(float ms) {
    if (ms < 0 || ms >= 480) return {0, 1, 0};
    if (ms < 180) {
        float s = std::floor(2 * ms / 180) / 2;
        return {-3 * s, 1, s};
    }
    if (ms < 300) {
        float s = std::floor(2 * (ms - 180) / 120) / 2;
        return {-3 * (1 - s), 1, 1};
    }
    return {0, 1, 1 - std::floor(2 * (ms - 300) / 180) / 2};
}

float letter_time(float progress, size_t index, size_t letters, float curve_ms, float stagger_ms) {
    float total = curve_ms + stagger_ms * static_cast<float>(letters > 0 ? letters - 1 : 0);
    return progress * total - stagger_ms * static_cast<float>(index);
}

gui::Div fade_rise(gui::Div element, float x) { return std::move(element).opacity(x).mb(gui::rems((x - 1) * 0.5f)); }

}  // namespace zephrin::wordmark
