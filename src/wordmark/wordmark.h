#pragma once

// The motion of the wordmark's letters ("Zephrin" as an animated logotype): when it first shows,
// the letters rise into place one after another (the intro curve, 450 ms a letter, 70 ms apart);
// each time the pointer enters it they hop in a wave (480 ms a letter, 90 ms apart). Also the
// shared fade-and-rise of elements that appear.

#include <cstdint>
#include <optional>

#include "gui/element/div.h"

namespace zephrin::wordmark {

struct LetterPose {
    float offset_y{0};  // px, positive moves down
    float opacity{1};
    float tint{0};      // how strongly the accent covers the base colour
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

}  // namespace zephrin::wordmark
