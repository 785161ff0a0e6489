#pragma once

// The motion of the wordmark's letters ("Zephrin" as an animated logotype): when it first shows,
// the letters rise into place one after another (the intro curve, 450 ms a letter, 70 ms apart);
// each time the pointer enters it they hop in a wave (480 ms a letter, 90 ms apart). Also the
// shared fade-and-rise of elements that appear.

#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/element/div.h"
#include "wordmark/pixel_horse.h"

namespace zephrin::wordmark {

struct LetterPose {
    float offset_y{0};  // px, positive moves down
    float opacity{1};
    float tint{0};  // how strongly the accent covers the base colour
    friend bool operator==(const LetterPose&, const LetterPose&) = default;
};

// Letters rise from 6 px below and fade in, in three steps over 450 ms.
LetterPose wordmark_intro_curve(float ms);
// A 3 px hop with a flash of the accent, in half-steps over 480 ms.
LetterPose wordmark_wave_curve(float ms);
inline constexpr LetterPose wordmark_letters{0, 1, 0};

// The time letter `index` is posed at when a staggered animation of `curve_ms` per letter has
// run for `progress` (0..1) of its whole length over `letters` letters.
float letter_time(float progress, size_t index, size_t letters, float curve_ms, float stagger_ms);

// The element with opacity `x` that slides up by half a rem while it fades in.
gui::Div fade_rise(gui::Div element, float x);

inline constexpr std::string_view kWordmarkText = "Zephrin";
inline constexpr float kIntroCurveMs = 450;
inline constexpr float kIntroStaggerMs = 70;
inline constexpr float kWaveCurveMs = 480;
inline constexpr float kWaveStaggerMs = 90;

// The name beside the horse. Its letters rise in when it is first shown and hop in a wave each
// time the pointer enters it (a new wave restarts the animation).
class Wordmark {
public:
    Wordmark&& color(uint32_t rgb) && {
        color_ = rgb;
        return std::move(*this);
    }
    gui::AnyElement render(gui::Window& window, gui::App& app) const;

private:
    std::optional<uint32_t> color_;
};

// `base` with `accent` laid over it at strength `tint` (0..1).
gui::Hsla tinted(gui::Hsla base, gui::Hsla accent, float tint);

}  // namespace zephrin::wordmark
