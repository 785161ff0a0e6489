/*
 * Draws the opening page as a function of the seconds since it appeared. Intro::render reads the
 * demo clock once and hands that time to the typed tagline, the galloping horse, the moving ground
 * and the sky, so they stay in step. Only the sky's state and the horse pictures outlive a frame;
 * typing and streaks are worked out afresh from hashes, which must therefore give the same value
 * for the same input. The canvases paint after render returns, so their callbacks capture the time
 * or frame number by value.
 */
#include "onboarding/intro.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "onboarding/demo.h"
#include "onboarding/intro_sky.h"
#include "wordmark/wordmark.h"

namespace zephrin::onboarding::intro {
namespace {

constexpr double kTypingStart = 0.35;
constexpr double kBlinkPeriod = 1.1;
constexpr double kGallopCycle = 0.6;

// The divisor is 2^32, so a 32-bit hash lands in 0 up to but not including 1.
double unit_hash(uint32_t x) {
    return static_cast<double>(mix_hash(x)) / 4294967296.0;
}

// The pause after the j-th character (counted from 1).
double delay_after(size_t j) {
    // Once kAccentStart characters stand, the next one is the first of the accent, so this is the
    // long pause before it; the next case is the shorter one after it. Other pauses vary from
    // 0.038 to 0.093 s.
    if (j == kAccentStart)
        return 0.38;
    if (j == kAccentEnd)
        return 0.16;
    return 0.038 + 0.055 * unit_hash(static_cast<uint32_t>(j) * 374761393u + 382889545u);
}

float round_half_away(float v) {
    return std::round(v);
}

// One gallop frame: a horse facing right drawn from a few shapes, its legs swinging through the
// cycle, white with the shape as alpha.
std::shared_ptr<const gui::ImageData> draw_gallop_frame(int k) {
    std::vector<uint8_t> bgra(static_cast<size_t>(kGallopWidth) * kGallopHeight * 4, 0);
    auto set = [&](int x, int y) {
        // Shapes may reach past the picture's edge; without this test they would write outside the
        // buffer.
        if (x < 0 || y < 0 || x >= kGallopWidth || y >= kGallopHeight)
            return;
        uint8_t* p = &bgra[(static_cast<size_t>(y) * kGallopWidth + x) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
    };
    auto ellipse = [&](float cx, float cy, float rx, float ry, float turn) {
        float c = std::cos(turn), s = std::sin(turn);
        for (int y = 0; y < kGallopHeight; ++y)
            for (int x = 0; x < kGallopWidth; ++x) {
                // Tests the pixel's centre, turned into the ellipse's own axes. With y pointing
                // down, a positive turn is clockwise, which leans the neck towards the head on the
                // right.
                float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                float u = (dx * c + dy * s) / rx, v = (-dx * s + dy * c) / ry;
                if (u * u + v * v <= 1)
                    set(x, y);
            }
    };
    // Angles are measured from straight down: 0 lets the leg hang, a positive one swings it to the
    // right, the way the horse faces.
    auto limb = [&](float x0, float y0, float angle, float length, float thickness) {
        // Upper and lower leg, the knee bending back as the leg swings forward.
        float knee_x = x0 + std::sin(angle) * length * 0.5f;
        float knee_y = y0 + std::cos(angle) * length * 0.5f;
        // The lower leg turns 1.6 times as far from the vertical as the upper, to the same side:
        // 0.5 rad above gives 0.8 below.
        float bend = angle * 1.6f;
        float foot_x = knee_x + std::sin(bend) * length * 0.5f;
        float foot_y = knee_y + std::cos(bend) * length * 0.5f;
        auto segment = [&](float ax, float ay, float bx, float by) {
            // Half a leg is 10 px long, so 24 steps move less than half a pixel each and the
            // stamped squares leave no gaps.
            for (int i = 0; i <= 24; ++i) {
                float t = static_cast<float>(i) / 24;
                float px = ax + (bx - ax) * t, py = ay + (by - ay) * t;
                for (int oy = 0; oy < static_cast<int>(thickness); ++oy)
                    for (int ox = 0; ox < static_cast<int>(thickness); ++ox)
                        set(static_cast<int>(px) + ox - 1, static_cast<int>(py) + oy - 1);
            }
        };
        segment(x0, y0, knee_x, knee_y);
        segment(knee_x, knee_y, foot_x, foot_y);
    };
    // Frame k stands at k / kGallopFrames of a full turn, so the last frame leads back into the
    // first.
    const float phase = 2 * std::numbers::pi_v<float> * static_cast<float>(k) / kGallopFrames;
    // Two bounces per cycle, rounded to whole pixels so that body, neck, head and ear move without
    // changing shape.
    const float bob = std::round(1.5f * std::sin(phase * 2));
    ellipse(33, 25 + bob, 15, 7.5f, 0);                              // body
    ellipse(47, 17 + bob, 4.5f, 9, 0.6f);                            // neck
    ellipse(55, 10 + bob, 7, 3.8f, 0.35f);                           // head
    ellipse(51, 4 + bob, 1.2f, 2.6f, 0.2f);                          // ear
    ellipse(16, 22 + bob + std::sin(phase) * 1.5f, 7, 2.4f, -0.5f);  // tail
    // Gallop: the hind pair and the fore pair swing against each other, each leg a little after
    // its partner.
    const float swing = 0.75f;
    limb(45, 29 + bob, swing * std::sin(phase), 20, 3);
    limb(41, 29 + bob, swing * std::sin(phase + 0.7f), 20, 3);
    limb(24, 29 + bob, swing * std::sin(phase + std::numbers::pi_v<float>), 20, 3);
    limb(20, 29 + bob, swing * std::sin(phase + std::numbers::pi_v<float> + 0.7f), 20, 3);
    return gui::ImageData::from_bgra(kGallopWidth, kGallopHeight, std::move(bgra));
}

// Rises over the first 22% of the width and falls over the last: 0.11 gives 0.5, the middle 1.
// Positions outside 0..1 give 0, which also keeps the ground's quads from showing beyond the
// stage.
float edge_fade(float q) {
    return std::clamp(std::min(q / 0.22f, (1 - q) / 0.22f), 0.0f, 1.0f);
}

// The whole tagline is laid out from the start, its untyped part fully transparent, so the centred
// line keeps its width and does not shift while it is typed.
gui::AnyElement tagline(double t) {
    size_t n = typed_count(t);
    bool caret = caret_visible(t);
    // Cutting at `n` as well makes each piece either wholly typed or wholly hidden, and an `n`
    // inside the accent splits it in two. Duplicates are removed because `n` can equal another
    // cut, which would give an empty piece.
    std::vector<size_t> cuts = {0, kAccentStart, kAccentEnd, kTaglineLength, n};
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    auto row = gui::div()
                   .flex_row()
                   .whitespace_nowrap()
                   .font_family("Bricolage Grotesque")
                   .font_weight(gui::FontWeight::Medium)
                   .text_size(gui::abs_rems(3.125f))
                   .line_height(gui::rems(3.4375f));
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        size_t a = cuts[i], b = cuts[i + 1];
        if (a == n)
            row = std::move(row).child(typing_caret(caret));
        gui::Hsla color =
            (a >= kAccentStart && a < kAccentEnd) ? role::intro_accent_text : gui::rgb(role::white);
        if (b > n)
            color.a = 0;
        row = std::move(row).child(
            gui::div().text_color(color).child(std::string(kTagline.substr(a, b - a))));
    }
    // With everything typed, `n` is the last cut and starts no piece, so the loop has not placed
    // the caret.
    if (n == kTaglineLength)
        row = std::move(row).child(typing_caret(caret));
    return row;
}

}  // namespace

// Adds up the pauses until they pass the time typed so far. Before kTypingStart `u` is negative
// and the count is 0; at 0.35 s the first character appears at once. Reaching kTaglineLength ends
// the otherwise unbounded loop.
size_t typed_count(double t) {
    double u = t - kTypingStart;
    double sum = 0;
    for (size_t j = 1;; ++j) {
        if (u < sum)
            return j - 1;
        if (j == kTaglineLength)
            return kTaglineLength;
        sum += delay_after(j);
    }
}

bool caret_visible(double t) {
    if (typed_count(t) < kTaglineLength)
        return true;
    // The blink is counted from the start of typing, not its end, and shows the caret for the
    // first half of each 1.1 s. Once all is typed, 3.0 s is 2.41 periods, so it shows; 3.3 s is
    // 2.68, so it is hidden.
    double x = (t - kTypingStart) / kBlinkPeriod;
    return x - std::trunc(x) < 0.5;
}

// `t` must not be negative, as it is cast to an unsigned number; the clock returns 0 at the least.
// At 0.75 s, 1.25 cycles have passed and the picture is a quarter of the way through the set.
int gallop_frame(double t) {
    return static_cast<int>(static_cast<uint64_t>(t / kGallopCycle * kGallopFrames) %
                            kGallopFrames);
}

const std::array<std::shared_ptr<const gui::ImageData>, kGallopFrames>& gallop_frames() {
    // Drawn on the first call in each thread and then reused, so later frames pass on the same
    // image objects. The returned reference holds until the thread ends.
    thread_local const auto frames = [] {
        std::array<std::shared_ptr<const gui::ImageData>, kGallopFrames> out;
        for (int k = 0; k < kGallopFrames; ++k)
            out[static_cast<size_t>(k)] = draw_gallop_frame(k);
        return out;
    }();
    return frames;
}

// The side of one picture pixel in window px, chosen to cover a whole number of device pixels, at
// least one. With a rem of 16 and a scale of 1.5, 4.5 rounds to 5 device pixels, or 3.33 px.
float horse_art_pixel(float rem_size, float scale_factor) {
    return std::max(round_half_away(scale_factor * rem_size * 0.1875f), 1.0f) / scale_factor;
}

// The box has no width and the bar hangs out of it, so the caret moves through the text without
// pushing it. Hiding it by opacity keeps the layout the same.
gui::AnyElement typing_caret(bool visible) {
    return gui::div()
        .relative()
        .w(gui::px(0))
        .h(gui::rems(2.8125f))
        .flex_none()
        .child(gui::div()
                   .absolute()
                   .left(gui::rems(0.1875f))
                   .top(gui::rems(0.3125f))
                   .w(gui::rems(0.1875f))
                   .h(gui::rems(2.5625f))
                   .rounded(gui::abs_rems(0.0625f))
                   .bg(gui::rgb(role::white))
                   .opacity(visible ? 1.0f : 0.0f));
}

void paint_intro_ground(double t, gui::Bounds<> bounds, gui::Window& window) {
    // The ground is drawn in units of 1/316 of the width: 474 px gives 1.5 px per unit.
    const float unit = bounds.size.width / 316.0f;
    const float opacity = std::clamp(window.element_opacity(), 0.0f, 1.0f);
    auto quad = [&](float x, float y, float w, float h, float alpha) {
        if (alpha <= 0)
            return;
        gui::Quad q;
        q.bounds = {{bounds.origin.x + x * unit, bounds.origin.y + y * unit}, {w * unit, h * unit}};
        // Quads go straight into the scene, so the element's opacity is multiplied in here.
        q.background = gui::rgb(role::white).opacity(std::min(alpha, 1.0f) * opacity);
        window.scene().paint_quad(std::move(q));
    };
    auto hash = [](uint32_t x) { return static_cast<float>(unit_hash(x)); };
    // Each streak keeps its speed, 260 to 780 units a second, and its offset, as those hashes
    // leave out the cycle. Length, height and brightness mix in `g` and change with each pass.
    for (uint32_t c = 0; c < 22; ++c) {
        uint32_t k = c * 374761393u;
        double speed = 260 + 520 * hash(k + 668265263u);
        double pos = t * speed + 484 * hash(k + 1336530526u);
        auto cycle = static_cast<uint32_t>(static_cast<uint64_t>(pos / 484));
        uint32_t g = cycle * 668265263u;
        auto l = static_cast<float>(std::fmod(pos, 484.0));
        int count = static_cast<int>(18 * hash(c * 576930813u + g)) + 4;
        // A pass starts at or beyond the right edge and moves left by 484 units. By its end the
        // streak begins at -88 or further left, so the last of 21 squares is at -8 or less and the
        // change to new values is not seen.
        float x0 = 4 * std::round((80 * hash(k + 2004795789u + g) + 316 - l) / 4);
        float y = 4 * std::round((88 * hash(g - c * 1671637545u) + 10) / 4);
        float base = 0.08f + 0.3f * hash(c * 2075976385u + g);
        for (int i = 0; i < count; ++i) {
            // Squares 3 units wide on a grid of 4 leave gaps. The left end leads and is brightest:
            // in a streak of 4, square 2 has 0.5^1.5 = 0.35 of the base.
            float x = x0 + 4 * static_cast<float>(i);
            float alpha = base *
                          std::pow(1 - static_cast<float>(i) / static_cast<float>(count), 1.5f) *
                          edge_fade((x + 1.5f) / 316);
            quad(x, y, 3, 3, alpha);
        }
    }
    for (int x = 0; x <= 312; x += 4)
        quad(static_cast<float>(x), 112, 4, 1,
             0.16f * edge_fade((static_cast<float>(x) + 2) / 316));
    // Dashes repeat every 32 units, so wrapping the offset at 32 is not visible. At 0.02 s the
    // offset 12.4 snaps to 12 and the first dash starts at -12.
    float start = -4 * std::round(static_cast<float>(std::fmod(t * 620, 32.0)) / 4);
    for (float x = start; x < 316; x += 32)
        quad(x, 112, 12, 2, 0.6f * edge_fade((x + 6) / 316));
}

gui::AnyElement Intro::render(gui::Window& window, gui::App& app) const {
    demo::DemoTime time = demo::demo_clock("onboarding-intro", demo::kNoWrap, window, app);
    const double t = time.seconds;
    window.push_element_id(gui::ElementId("onboarding-sky"));
    Sky* sky = &window.element_state<Sky>();
    window.pop_element_id();
    // The state box outlives this frame's paint: the element state is dropped only at the end
    // of a frame that did not use it.
    const auto cols = static_cast<uint32_t>(std::ceil(width_ * 0.25f));
    // One sky cell covers 4 design px, rounded up so that a partial cell at the edge is covered
    // too: a height of 642 gives 161 rows.
    const auto rows = static_cast<uint32_t>(std::ceil(height_ * 0.25f));
    // The sky changes 12 times a second, while the rest follows each drawn frame.
    const auto frame = static_cast<uint32_t>(t * 12);
    const float radius = radius_;
    auto sky_canvas = gui::canvas({}, [sky, cols, rows, frame, radius](gui::Bounds<> b,
                                                                       gui::Window& w, gui::App&) {
                          intro_sky_pixels(*sky, cols, rows, frame, radius, b, w);
                      }).absolute_fill();
    gui::LinearGradient fade;
    fade.angle = 180;
    fade.from = {gui::rgb(role::sunken_well).opacity(0), 0};
    fade.to = {gui::rgb(role::sunken_well), 1};
    const float corner = radius_ / 16.0f;
    auto bottom_fade = gui::div()
                           .absolute()
                           .left(gui::px(0))
                           .right(gui::px(0))
                           .bottom(gui::px(0))
                           .h(gui::rems(0.22f * height_ / 16.0f))
                           .rounded(gui::Corners<gui::AbsoluteLength>{
                               {}, {}, gui::abs_rems(corner), gui::abs_rems(corner)})
                           .bg(fade);
    auto mark = gui::div()
                    .id("onboarding-wordmark")
                    .absolute()
                    .top(gui::rems(1.75f))
                    .left(gui::rems(2))
                    .child(wordmark::Wordmark().color(role::white).render(window, app));
    // Already derived from the rem size, so the horse's width and height are given in px, unlike
    // the rem lengths around it.
    const float art = horse_art_pixel(window.rem_size(), window.native().scale_factor());
    auto horse = gui::div()
                     .absolute()
                     .left(gui::px(0))
                     .right(gui::px(0))
                     .bottom(gui::rems(0.9375f))
                     .flex_row()
                     .justify_center()
                     .child(gui::img(gallop_frames()[static_cast<size_t>(gallop_frame(t))])
                                .w(gui::px(kGallopWidth * art))
                                .h(gui::px(kGallopHeight * art)));
    // The size is tied to paint_intro_ground: a unit is 0.09375 rem, so the stage is 316 by 124
    // units and the horse's picture ends 10 units above its bottom, at 114, just below the ground
    // line at 112. Change one and the others must follow.
    auto stage = gui::div()
                     .id("onboarding-stage")
                     .relative()
                     .w(gui::rems(29.625f))
                     .h(gui::rems(11.625f))
                     .child(gui::canvas({}, [t](gui::Bounds<> b, gui::Window& w,
                                                gui::App&) { paint_intro_ground(t, b, w); })
                                .absolute_fill())
                     .child(std::move(horse));
    auto column = gui::div()
                      .absolute()
                      .inset(gui::px(0))
                      .flex_col()
                      .items_center()
                      .justify_center()
                      .gap(gui::rems(1.75f))
                      .pb(gui::rems(3.5f))
                      .child(gui::div().id("onboarding-tagline").child(tagline(t)))
                      .child(std::move(stage));
    // The order is back to front: the sky, the fade over its lower edge, then the wordmark and
    // text. The ticker must be among the children or the intro stands still.
    return gui::div()
        .id("onboarding-intro")
        .relative()
        .size_full()
        .overflow_hidden()
        .child(std::move(time.ticker))
        .child(std::move(sky_canvas))
        .child(std::move(bottom_fade))
        .child(std::move(mark))
        .child(std::move(column));
}

}  // namespace zephrin::onboarding::intro
