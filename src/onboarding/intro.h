#pragma once

// The first page of the onboarding card: the sky drifting behind the wordmark, the tagline typed
// letter by letter with a blinking caret, and a white pixel horse galloping over moving ground
// lines. Everything is a function of the seconds since the intro appeared (its demo clock).

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "gui/element/element.h"
#include "gui/scene/primitives.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::onboarding::intro {

inline constexpr std::string_view kTagline = "Keep up with your agents.";
inline constexpr size_t kTaglineLength = 25;
// "agents" spans these character positions.
inline constexpr size_t kAccentStart = 18;
inline constexpr size_t kAccentEnd = 24;
inline constexpr int kGallopFrames = 9;
inline constexpr int kGallopWidth = 70;
inline constexpr int kGallopHeight = 54;

// How many tagline characters show at `t` seconds.
size_t typed_count(double t);
// Whether the caret shows at `t`.
bool caret_visible(double t);
// The gallop frame shown at `t`.
int gallop_frame(double t);
// The nine white gallop frames, drawn once per thread.
const std::array<std::shared_ptr<const gui::ImageData>, kGallopFrames>& gallop_frames();
// The device-independent size of one art pixel of the horse at `rem_size` and `scale_factor`.
float horse_art_pixel(float rem_size, float scale_factor);

// The tagline's caret: a 0-wide box holding a white bar, invisible but in place when hidden.
gui::AnyElement typing_caret(bool visible);

// Paints the speed streaks, the ground line and its moving dashes into `bounds` at `t`.
void paint_intro_ground(double t, gui::Bounds<> bounds, gui::Window& window);

class Intro {
public:
    Intro(float width, float height, float radius)
        : width_(width), height_(height), radius_(radius) {}
    gui::AnyElement render(gui::Window& window, gui::App& app) const;

private:
    float width_;
    float height_;
    float radius_;
};

}  // namespace zephrin::onboarding::intro
