#pragma once

// Colour helpers shared across views: hex to HSLA (honouring the transparent background), the
// OKLab relight that derives tints of a workspace colour, and the timing of the 0.3 s
// open/close transition the chat views run.

#include <cstdint>

#include "gui/core/color.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::components::theme {

// Whether the window background is transparent. One flag per thread: only the main thread sets
// or reads it, so a colour made elsewhere sees false.
bool transparent_background_active();
void set_transparent_background_active(bool active);

// 0xRRGGBB (higher bits ignored) as opaque HSLA; fully transparent while the transparent
// background is on.
gui::Hsla hsla_from_rgb_hex(uint32_t hex);
// The same conversion without the transparent-background step, for colours that must stay.
gui::Hsla hsla_from_rgb_hex_opaque(uint32_t hex);

// Sets the colour's OKLab lightness to `lightness` and scales its chroma; returns 0xRRGGBB.
uint32_t oklab_relight(uint32_t hex, float lightness, float chroma_scale);

inline constexpr gui::Duration kTransitionDuration = std::chrono::milliseconds(300);

// The transition helpers take "now" explicitly so views pass their window's clock.
bool transition_running(gui::TimePoint start, gui::TimePoint now);
// 0..1 with ease-out quint; `open` false runs it backwards.
float transition_progress(bool open, gui::TimePoint start, gui::TimePoint now);
// The start that continues a running transition in the other direction from where it is.
gui::TimePoint transition_reversed_start(gui::TimePoint start, gui::TimePoint now);

}  // namespace zephrin::components::theme
