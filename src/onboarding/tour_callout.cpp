/*
 * Builds the tour's callout as an element tree to be hung on a control. The render function picks
 * the text by step, puts arrow and bubble in a row or column, animates that row and wraps it in an
 * anchored overlay pinned to a zero-size box on the control's edge. The side decides the order of
 * the parts, the arrow's turn, the bob's direction and the anchor point, so these choices must
 * change together. No state is kept here: the close button only dispatches an action.
 */
#include "onboarding/tour_callout.h"

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

#include "common/actions.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "gui/element/anchored.h"
#include "gui/element/animation.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::onboarding {

namespace {

// Indexed by step number, so the order must match the step constants in the header; index 6,
// kTourOver, is already past the end.
constexpr std::array<std::string_view, 6> kStepTexts = {
    "Create a workspace", "Pick an icon and color",      "Choose your project's folder",
    "Open a tab",         "Change the model or harness", "Send a message to start a chat",
};

// How far the arrow tucks under the bubble, so the two read as one shape.
constexpr float kArrowOverlap = 0.1765625f;
constexpr auto kBobCycle = std::chrono::milliseconds(1400);

// The unturned triangle points up, as a callout below its control needs; a quarter turn either way
// serves the other two sides.
gui::AnyElement arrow(TourSide side) {
    float turn = 0;
    if (side == TourSide::Right)
        turn = -std::numbers::pi_v<float> / 2;
    else if (side == TourSide::Left)
        turn = std::numbers::pi_v<float> / 2;
    auto box = gui::div()
                   .size(gui::px(14))
                   .flex_none()
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .child(gui::svg()
                              .path("icons/triangle-fill.svg")
                              .size(gui::rems(0.75f))
                              .color(gui::rgb(role::light_surface))
                              .rotate(turn));
    // The negative margin goes on the edge that faces the bubble. At 16 px per rem it pulls the
    // two together by about 2.8 px, of which 1 px is the gap between the 12 px icon and its 14 px
    // box.
    switch (side) {
        case TourSide::Right:
            return std::move(box).mr(gui::rems(-kArrowOverlap));
        case TourSide::Left:
            return std::move(box).ml(gui::rems(-kArrowOverlap));
        case TourSide::Below:
            break;
    }
    return std::move(box).mb(gui::rems(-kArrowOverlap)).ml(gui::rems(0.4375f));
}

gui::AnyElement bubble(uint8_t step) {
    auto close =
        gui::div()
            .id("skip-tour")
            .flex()
            .p(gui::rems(0.1875f))
            .rounded(gui::abs_rems(0.375f))
            .cursor_pointer()
            .hover([](gui::Style& s) { s.background = gui::rgba(role::ink_hover_fill); })
            // A press here must not move the focus: the composer's callouts show only
            // while its input holds it.
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.prevent_default(); })
            .on_click([](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                // The control under the callout must not take the click too.
                w.stop_propagation();
                w.dispatch_action(SkipTour{});
            })
            .child(gui::svg()
                       .path("icons/close-line.svg")
                       .size(gui::rems(0.75f))
                       .color(gui::rgb(role::ink)));
    // The text stays on one line, so the height is fixed; the side offsets in render_tour_callout
    // are half of this 1.875 rem and must follow it.
    return gui::div()
        .flex_row()
        .items_center()
        .h(gui::rems(1.875f))
        .pl(gui::rems(0.75f))
        .pr(gui::rems(0.3125f))
        .gap(gui::rems(0.375f))
        .rounded(gui::abs_rems(0.5f))
        .bg(gui::rgb(role::light_surface))
        .shadow({gui::BoxShadow{role::card_shadow, {0, 10}, 15, -3},
                 gui::BoxShadow{role::card_shadow, {0, 4}, 6, -4}})
        .font_family("Geist")
        .text_size(gui::abs_rems(0.8125f))
        .font_weight(gui::FontWeight::Medium)
        .text_color(gui::rgb(role::ink))
        .whitespace_nowrap()
        .child(std::string(tour_step_text(step)))
        .child(std::move(close));
}

}  // namespace

std::string_view tour_step_text(uint8_t step) {
    return step < kStepTexts.size() ? kStepTexts[step] : std::string_view();
}

// The cosine starts and ends each cycle at 0 with no speed, so the repeat shows no jump. At p =
// 0.25 on the left side: (1 - 0) * 1.5 * 0.0625 = 0.09375 rem.
float tour_bob_offset(TourSide side, float p) {
    const float k = side == TourSide::Left ? 0.0625f : -0.0625f;
    return (1 - std::cos(2 * std::numbers::pi_v<float> * p)) * 1.5f * k;
}

gui::AnyElement render_tour_callout(uint8_t step, TourSide side, gui::Window& window) {
    const float rem = window.rem_size();
    // A web view under the bubble would draw over it: the callout covers native views, and shows
    // itself only once they have stepped aside, never half hidden under one.
    const float opacity = window.native_views_uncovered() ? 1.f : 0.f;
    // At opacity 0 the row is still laid out and still covers, which is what lets a native view
    // step aside; leaving the row out instead would keep it hidden for good. The relative position
    // lets the bob's insets shift it.
    auto row =
        gui::div().id("tour-callout").relative().opacity(opacity).child(popup::cover_self_layer());
    if (side == TourSide::Below)
        row = std::move(row).flex_col().items_start().child(arrow(side)).child(bubble(step));
    else if (side == TourSide::Right)
        row = std::move(row).flex_row().items_center().child(arrow(side)).child(bubble(step));
    else
        row = std::move(row).flex_row().items_center().child(bubble(step)).child(arrow(side));
    auto bobbing = gui::with_animation(
        "tour-bob", std::move(row), gui::Animation(kBobCycle).repeating(),
        [side](gui::Div d, float p) {
            const auto inset = gui::rems(tour_bob_offset(side, p));
            return side == TourSide::Below ? std::move(d).top(inset) : std::move(d).left(inset);
        });
    // Below, at 16 px per rem, the arrow's centre is 7 + 7 = 14 px into the row and the offset is
    // -13 px, so it lands 1 px from the control's middle.
    gui::Point<> offset{-0.8125f * rem, 0.375f * rem};
    if (side == TourSide::Right)
        offset = {0.375f * rem, -0.9375f * rem};
    else if (side == TourSide::Left)
        offset = {-0.375f * rem, -0.9375f * rem};
    // Pinning the right corner on the left side makes longer text grow away from the control.
    auto overlay = gui::anchored()
                       .anchor(side == TourSide::Left ? gui::AnchorCorner::TopRight
                                                      : gui::AnchorCorner::TopLeft)
                       .offset(offset)
                       .child(std::move(bobbing));
    // Absolute and without size, the box takes no room in the control's own layout; deferring the
    // overlay paints it above later siblings.
    auto anchor = gui::div()
                      .absolute()
                      .size(gui::px(0))
                      .child(gui::deferred(std::move(overlay)).priority(1500));
    // The fractions are of the control's size: the middle of its right or left edge, or of its
    // bottom edge after the switch.
    switch (side) {
        case TourSide::Right:
            return std::move(anchor).left(gui::fraction(1)).top(gui::fraction(0.5f));
        case TourSide::Left:
            return std::move(anchor).right(gui::fraction(1)).top(gui::fraction(0.5f));
        case TourSide::Below:
            break;
    }
    return std::move(anchor).top(gui::fraction(1)).left(gui::fraction(0.5f));
}

}  // namespace zephrin::onboarding
