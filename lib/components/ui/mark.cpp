/*
 * Draws the coloured tiles, switch and colour swatches. Colours are worked out in integer RGB,
 * channel by channel, and become HSLA only when handed to an element. Mark builds on the other
 * helpers: a coloured mark is a selected workspace tile, an uncoloured one is a neutral tile given
 * a shadow and bevel. Lengths called rem scale with the window, while rem_size is the number of
 * pixels in one rem and is used where shadows and bevels need pixels.
 */
#include "components/ui/mark.h"

#include <algorithm>

#include "components/button/button.h"
#include "components/icon.h"
#include "components/theme/roles.h"

namespace zephrin::ui {
namespace {

// Applies f to red, green and blue alone and drops the bits above them. The result of f must stay
// within 0 to 255, or it would spill into the next channel.
uint32_t map_channels(uint32_t rgb, uint32_t (*f)(uint32_t)) {
    uint32_t r = f((rgb >> 16) & 0xFF), g = f((rgb >> 8) & 0xFF), b = f(rgb & 0xFF);
    return (r << 16) | (g << 8) | b;
}

gui::Hsla with_alpha(uint32_t rgb, float a) {
    return gui::rgb(rgb).opacity(a);
}

}  // namespace

uint32_t selected_tint(uint32_t rgb) {
    // Scales by about 110/255 with a multiply and a shift: 255 becomes 110 (0x6E) and 128 becomes
    // 55. The largest product, 255 * 3618670, still fits in 32 bits.
    return map_channels(rgb, [](uint32_t c) { return (c * 3618670u) >> 23; });
}
uint32_t selected_gradient_top(uint32_t rgb) {
    // Maps 0..255 onto 56..255, a mix of about 22% toward white: 128 gives 99 + 56 = 155.
    // Multiplying before dividing keeps the precision.
    return map_channels(rgb, [](uint32_t c) { return c * 199u / 255u + 56u; });
}
uint32_t selected_gradient_bottom(uint32_t rgb) {
    return map_channels(rgb, [](uint32_t c) { return c * 231u / 255u; });
}

// The tile is 2 * size_rem rem wide, so a size_rem of 1.125 gives 2.25 rem. The text colour is set
// on the tile for content the caller adds.
gui::Div workspace_mark(uint32_t rgb, bool selected, float size_rem, float rem_size) {
    rgb &= 0xFFFFFF;
    uint32_t tint = selected ? selected_tint(rgb) : rgb;
    auto tile = gui::div()
                    .items_center()
                    .justify_center()
                    .relative()
                    .flex_shrink(0)
                    .w(gui::rems(2 * size_rem))
                    .h(gui::rems(2 * size_rem))
                    .rounded(gui::abs_rems(0.56f * size_rem))
                    .text_color(gui::rgb(tint));
    if (selected) {
        // The shadow is given in pixels: at a 16 px rem it sits 1 px down with a 2 px blur. A
        // selected tile returns here and so has no hover change.
        return std::move(tile)
            .bg(gui::LinearGradient{180,
                                    {gui::rgb(selected_gradient_top(rgb)), 0},
                                    {gui::rgb(selected_gradient_bottom(rgb)), 1}})
            .shadow({gui::BoxShadow{role::mark_shadow, {0, rem_size / 16}, rem_size / 8, 0}});
    }
    // Unselected tiles are a translucent wash of the colour, stronger while hovered. The colour is
    // captured by value because the hover callback runs after this function has returned.
    return std::move(tile)
        .bg(gui::LinearGradient{180, {with_alpha(rgb, 0.24f), 0}, {with_alpha(rgb, 0.15f), 1}})
        .hover([rgb](gui::Style& s) {
            s.background =
                gui::LinearGradient{180, {with_alpha(rgb, 0.32f), 0}, {with_alpha(rgb, 0.22f), 1}};
        });
}

gui::Div ui_drop_shadow(gui::Div element, float rem_size, float corner_radius) {
    // One unit is 1 px at a 14 px rem. corner_radius is in pixels too and should match the
    // element's own corners. The bevel becomes a child here, so children added afterwards come
    // after it.
    float unit = rem_size / 14;
    return std::move(element)
        .relative()
        .shadow({gui::BoxShadow{role::bevel_shadow, {0, unit}, rem_size / 7, 0}})
        .child(components::button::Button::bevel_layer(false, corner_radius, unit));
}

gui::AnyElement Mark::render(float rem_size) const {
    gui::Div tile;
    gui::Hsla icon_color;
    // Both branches give a 2.25 rem tile with corners of 0.63 rem, so marks with and without a
    // colour line up.
    if (color) {
        tile = workspace_mark(*color, true, 1.125f, rem_size);
        icon_color = gui::rgb(selected_tint(*color & 0xFFFFFF));
    } else {
        tile = ui_drop_shadow(
            gui::div()
                .items_center()
                .justify_center()
                .flex_shrink(0)
                .size(gui::rems(2.25f))
                .rounded(gui::abs_rems(0.63f))
                .bg(gui::LinearGradient{
                    180, {gui::rgb(role::mark_top), 0}, {gui::rgb(role::mark_bottom), 1}}),
            rem_size, rem_size * 0.625f);
        icon_color = gui::rgb(role::text);
    }
    tile = std::move(tile).mb(gui::rems(0.875f));
    if (icon) {
        tile = std::move(tile).child(
            components::icon_base()
                .path(*icon)
                .size(components::ComponentSize::custom_size(gui::abs_rems(1.125f)))
                .color(icon_color));
    }
    return tile;
}

// The knob moves by justification alone: 0.875 rem of height less two 0.125 rem paddings fits the
// 0.625 rem knob exactly, and the width leaves it 0.75 rem of travel. This only draws the state;
// no click handler is attached.
gui::AnyElement Switch::render() const {
    auto knob = gui::div()
                    .size(gui::rems(0.625f))
                    .rounded(gui::abs_rems(0.125f))
                    .bg(on ? gui::rgb(role::panel) : gui::rgb(role::muted_text));
    return gui::div()
        .id("switch")
        .flex_row()
        .items_center()
        .flex_shrink(0)
        .w(gui::rems(1.625f))
        .h(gui::rems(0.875f))
        .p(gui::rems(0.125f))
        .rounded(gui::abs_rems(0.25f))
        .when(
            on,
            [](gui::Div d) { return std::move(d).justify_end().bg(gui::rgb(role::light_surface)); })
        .when(!on,
              [](gui::Div d) {
                  return std::move(d).justify_start().bg(gui::rgba(role::switch_track_fill));
              })
        .child(std::move(knob));
}

// The callback is called without a check, so it must not be empty.
gui::AnyElement color_swatch(gui::ElementId id, uint32_t color, bool selected, float size_px,
                             std::function<void(gui::Window&, gui::App&)> on_click) {
    const float radius = 0.28f * size_px;
    auto swatch =
        gui::div()
            .id(std::move(id))
            .size(gui::px(size_px))
            .flex_none()
            .rounded(gui::abs_px(radius))
            .cursor_pointer()
            .on_click([on_click = std::move(on_click)](const gui::ClickEvent&, gui::Window& w,
                                                       gui::App& a) { on_click(w, a); });
    if (!selected)
        return std::move(swatch).bg(gui::rgb(color));
    // The chosen colour is a ring around a smaller dot of the same colour, so it still reads as
    // the colour itself while standing out from its neighbours.
    const float ring = size_px / 12;
    // The border and the gap each take one ring on both sides, hence four. At 24 px the ring is 2
    // and the dot 16; the dot's corner is 6.72 - 4 = 2.72, and the floor of 1 px matters only for
    // swatches below about 9 px.
    const float core = size_px - 4 * ring;
    return std::move(swatch)
        .border(ring)
        .border_color(gui::rgb(color))
        .p(gui::px(ring))
        .child(gui::div()
                   .size(gui::px(core))
                   .flex_none()
                   .rounded(gui::abs_px(std::max(radius - 2 * ring, 1.f)))
                   .bg(gui::rgb(color)));
}

}  // namespace zephrin::ui
