/*
 * Computes the pose of each letter from the time and builds the element that plays those poses
 * beside the horse. A single animation drives all letters: its progress goes through `letter_time`
 * to give each letter its own clock, and the intro or wave curve turns that into offset, opacity
 * and tint. The number of pointer entries selects the curve and is part of the wave's animation
 * id, so each entry leads to a fresh animation on the next layout.
 */
#include "wordmark/wordmark.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "components/theme/roles.h"
#include "gui/element/animation.h"
#include "gui/element/text.h"
#include "gui/window/window.h"

namespace zephrin::wordmark {
namespace {

// Has to equal `kIntroCurveMs`, which sizes the animation. If this were longer, the last letter
// would be cut off before its final pose.
constexpr float kIntroMs = 450;

}  // namespace

// A negative time means the letter's turn has not come, so it waits unseen at its starting offset.
LetterPose wordmark_intro_curve(float ms) {
    if (ms < 0)
        return {6, 0, 1};
    // `q` is 0, 1/3, 2/3 or 1. At 200 ms it is 1/3, giving an offset of 4 px and an opacity of
    // about 0.48. The tint stays full through 2/3 and drops to 0 only at the last step.
    float q = std::floor(3 * std::clamp(ms / kIntroMs, 0.f, 1.f)) / 3;
    return {(1 - q) * 6, std::min(q / 0.7f, 1.f), q <= 0.7f ? 1.f : (1 - q) / 0.3f};
}

// Before and after its hop a letter has the same resting pose, so waiting and finished letters
// look alike.
LetterPose wordmark_wave_curve(float ms) {
    if (ms < 0 || ms >= 480)
        return {0, 1, 0};
    if (ms < 180) {
        // `s` is only 0 or 0.5 here: at 100 ms the letter is 1.5 px up. The full 3 px arrives at
        // 180 ms, when the next branch starts.
        float s = std::floor(2 * ms / 180) / 2;
        return {-3 * s, 1, s};
    }
    if (ms < 300) {
        // The letter comes down while the accent stays full: at 250 ms `s` is 0.5, so it is 1.5 px
        // up with tint 1.
        float s = std::floor(2 * (ms - 180) / 120) / 2;
        return {-3 * (1 - s), 1, 1};
    }
    // Back in place, the letter keeps the full accent until 390 ms and half of it until 480 ms.
    return {0, 1, 1 - std::floor(2 * (ms - 300) / 180) / 2};
}

// The result may be negative or exceed `curve_ms`, and both curves accept that. Halfway through a
// wave of seven letters, 510 of 1020 ms have passed, so letter 3 is at 510 - 270 = 240 ms.
float letter_time(float progress, size_t index, size_t letters, float curve_ms, float stagger_ms) {
    // Zero letters is caught because `letters - 1` would wrap around.
    float total = curve_ms + stagger_ms * static_cast<float>(letters > 0 ? letters - 1 : 0);
    return progress * total - stagger_ms * static_cast<float>(index);
}

// Mixes in RGB, so the blend does not run through the hues between the two colours. The alpha
// stays that of `base`.
gui::Hsla tinted(gui::Hsla base, gui::Hsla accent, float tint) {
    gui::Rgba a = base.to_rgba(), b = accent.to_rgba();
    float t = std::clamp(tint, 0.f, 1.f);
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    return gui::Hsla::from_rgba({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), a.a});
}

namespace {

// The wordmark's element: its hover count lives in element state under its id, so it is read
// when the element is laid out rather than when it is built.
class WordmarkElement final : public gui::Element {
public:
    explicit WordmarkElement(uint32_t accent) : accent_(accent) {}

    // `prepaint` and `paint` use the content built here, so this has to run first.
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override {
        // The state holds a shared pointer so that the hover handler can keep the counter and
        // raise it after this call has returned.
        std::shared_ptr<uint64_t>& plays = window.element_state<std::shared_ptr<uint64_t>>();
        if (!plays)
            plays = std::make_shared<uint64_t>(0);
        content_ = build(*plays, plays, window, app);
        return content_.request_layout(window, app);
    }
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        content_.prepaint(bounds, window, app);
    }
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        content_.paint(bounds, window, app);
    }
    const std::optional<gui::ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override { return "wordmark"; }

private:
    gui::AnyElement build(uint64_t played, std::shared_ptr<uint64_t> plays, gui::Window& window,
                          gui::App& app) const {
        gui::Hsla accent = gui::rgb(accent_);
        float rem = window.rem_size();
        // The glow comes before the horse among the children, so the horse is painted over it.
        auto horse =
            gui::div()
                .relative()
                .child(gui::div()
                           .absolute()
                           .inset(gui::px(0))
                           .rounded(gui::abs_px(9999))
                           .shadow({gui::BoxShadow{
                               accent.opacity(0.22f), {0, 0.375f * rem}, 1.f * rem, -0.25f * rem}}))
                .child(PixelHorse().color(accent_).size(32).render(window, app));
        bool intro = played == 0;
        float curve = intro ? kIntroCurveMs : kWaveCurveMs;
        float stagger = intro ? kIntroStaggerMs : kWaveStaggerMs;
        size_t count = kWordmarkText.size();
        // Has to be the same total as in `letter_time`: 870 ms for the intro and 1020 ms for the
        // wave.
        float total = curve + stagger * static_cast<float>(count - 1);
        gui::ElementId id =
            intro ? gui::ElementId("wordmark-intro") : gui::ElementId("wordmark-wave", played);
        auto letters = gui::div()
                           .flex_row()
                           .font_family("Bricolage Grotesque")
                           .font_weight(static_cast<gui::FontWeight>(500))
                           .text_size(gui::abs_rems(1.1875f))
                           .line_height(gui::rems(1.1875f));
        auto animated = gui::with_animation(
            std::move(id), std::move(letters),
            gui::Animation(std::chrono::milliseconds(static_cast<int64_t>(total))),
            [intro, curve, stagger, count, accent](gui::Div d, float progress) {
                gui::Hsla base = gui::rgb(role::bright_text);
                for (size_t i = 0; i < count; ++i) {
                    float t = letter_time(progress, i, count, curve, stagger);
                    LetterPose pose = intro ? wordmark_intro_curve(t) : wordmark_wave_curve(t);
                    d = std::move(d).child(gui::div()
                                               .relative()
                                               .mr(gui::rems(-0.035625f))
                                               .top(gui::rems(pose.offset_y / 16))
                                               .opacity(pose.opacity)
                                               .text_color(tinted(base, accent, pose.tint))
                                               .child(gui::text(std::string(1, kWordmarkText[i]))));
                }
                return d;
            });
        return gui::div()
            .id("mark")
            .flex_row()
            .items_center()
            .gap(gui::rems(0.625f))
            .on_hover([plays](bool hovered, gui::Window& w, gui::App&) {
                // Leaving does not count, so a running wave plays to its end.
                if (!hovered)
                    return;
                ++*plays;
                // The new count takes effect only when the element is laid out again.
                w.refresh();
            })
            .child(std::move(horse))
            .child(std::move(animated));
    }

    uint32_t accent_;
    std::optional<gui::ElementId> id_{gui::ElementId("wordmark")};
    gui::AnyElement content_;
};

}  // namespace

gui::AnyElement Wordmark::render(gui::Window&, gui::App&) const {
    return WordmarkElement(color_.value_or(kDefaultAccent));
}

// The bottom margin goes from -0.5 rem at `x` 0 to none at 1; at 0.5 it is -0.25 rem.
gui::Div fade_rise(gui::Div element, float x) {
    return std::move(element).opacity(x).mb(gui::rems((x - 1) * 0.5f));
}

}  // namespace zephrin::wordmark
