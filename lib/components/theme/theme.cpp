/*
 * Fills and hands out the application-wide theme object, which lives as a global in the app.
 * Installing puts in a theme with its construction values; the launch defaults then set fonts and
 * sizes, and applying the palette overwrites the colours, the glass and the syntax map. Those two
 * steps touch separate fields, so either may come first, but both must follow the install, which
 * starts again from a new object. The chat size functions at the end are pure arithmetic and read
 * no theme.
 */
#include "components/theme/theme.h"

#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "gui/app/app.h"

namespace zephrin::components::theme {
namespace {

// Palette colours never depend on the transparent flag except the background, so they are made
// with the conversion that ignores it.
gui::Hsla hex(uint32_t value, float alpha = 1.f) {
    return hsla_from_rgb_hex_opaque(value).opacity(alpha);
}

// Takes alpha as a byte from 0 to 255 and does not clamp it. Dividing by 255.f keeps the fraction:
// 28 becomes about 0.11 and 255 becomes 1.
gui::Hsla hex255(uint32_t value, int alpha) {
    return hex(value, static_cast<float>(alpha) / 255.f);
}

struct SyntaxEntry {
    const char* capture;
    uint32_t color;
};

// Capture names must be unique here: build_syntax_map inserts with emplace, which keeps the first
// colour for a name and silently drops a later one.
constexpr SyntaxEntry kSyntax[] = {
    {"keyword", 0x70bdff},
    {"charset", 0x70bdff},
    {"import", 0x70bdff},
    {"keyframes", 0x70bdff},
    {"media", 0x70bdff},
    {"supports", 0x70bdff},
    {"operator", 0x9399a2},
    {"function", 0xc9adfd},
    {"function.builtin", 0xf589b6},
    {"function.macro", 0xf589b6},
    {"constructor", 0xf2c777},
    {"type", 0xf2c777},
    {"attribute", 0xf2c777},
    {"namespace", 0xf2c777},
    {"module", 0xf2c777},
    {"string", 0x6bdeb0},
    {"string.escape", 0xf589b6},
    {"string.special", 0xf589b6},
    {"string.special.key", 0xccd1d9},
    {"escape", 0xf589b6},
    {"number", 0xfa9075},
    {"boolean", 0xfa9075},
    {"constant", 0xfa9075},
    {"comment", 0x70757d},
    {"property", 0xccd1d9},
    {"variable", 0xdcdee2},
    {"variable.builtin", 0xf589b6},
    {"variable.special", 0xf589b6},
    {"label", 0xf589b6},
    {"tag", 0xf589b6},
    {"punctuation", 0x7c8088},
    {"punctuation.special", 0xf589b6},
    {"embedded", 0xdcdee2},
};
// Adding or removing an entry stops the build until this count is changed too, so the table cannot
// lose a capture unnoticed.
static_assert(std::size(kSyntax) == 33);

}  // namespace

const Theme& Theme::global(const gui::App& app) {
    return app.global<Theme>();
}

Theme& Theme::global_mut(gui::App& app) {
    // A missing theme panics inside global() before default_global could make one.
    (void)app.global<Theme>();
    return app.default_global<Theme>();
}

// The new theme has zero colours and an empty but non-null syntax map, so code that reads syntax
// before the palette is applied finds no styles rather than a null pointer.
void Theme::install(gui::App& app) {
    app.set_global(Theme{});
}

std::shared_ptr<const SyntaxTheme> Theme::build_syntax_map() {
    auto theme = std::make_shared<SyntaxTheme>();
    theme->name = "Zephrin";
    // Reserving for the whole table up front avoids rehashing while the loop inserts.
    theme->styles.reserve(std::size(kSyntax));
    for (const auto& entry : kSyntax)
        theme->styles.emplace(entry.capture, hex(entry.color));
    return theme;
}

// Works on whichever theme it is given, installed or not. font_size and radius are left alone, so
// font_size keeps its construction value of 16 while text_size drops from 16 to 13.
void apply_launch_defaults(Theme& theme) {
    theme.scrollbar_show = ScrollbarShow::Hover;
    theme.font_family = "Geist Mono";
    theme.mono_font_family = "Geist Mono";
    theme.prose_font_family = "Geist";
    theme.text_size = 13;
    theme.mono_text_size = 13;
}

void Theme::apply_palette(gui::App& app) {
    // The flag is read once, before the update, and captured by value, so the whole palette is
    // written from one answer. If the flag changes later, the background stays as it was until
    // this runs again.
    bool transparent = transparent_background_active();
    app.update_global<Theme>(
        [transparent](Theme& theme, gui::App&) { theme.write_palette(transparent); });
}

// The palette is written from the application's colour roles, so the components and the views
// show one set of colours.
void Theme::write_palette(bool transparent) {
    selected_background = hex255(role::white, 28);
    selected_foreground = hex(role::bright_text);
    // The only colour here that depends on the flag.
    background = transparent ? gui::transparent_black() : hex(role::window_background);
    border = hex(role::border);
    accent = hex(role::accent);
    // The order is rest, pressed, label, hover, as ButtonColors declares it. All four have the
    // same type, so a swapped pair would still compile.
    button_danger = {hex(role::danger_button), hex(role::danger_button_pressed),
                     hex(role::danger_button_text), hex(role::danger_button_hover)};
    foreground = hex(role::component_text);
    input_border = hex(role::surface);
    strong_foreground = hex(role::component_strong_text);
    highlight_background = hex255(role::accent, 56);
    text_accent = hex(role::component_accent_text);
    active_background = hex255(role::white, 20);
    row_border = gui::transparent_black();
    hover_background = hex255(role::white, 10);
    surface = hex(role::surface);
    muted_foreground = hex(role::muted_text);
    popover_background = hex(role::raised_surface);
    popover_foreground = hex(role::bright_text);
    button_primary = {hex(role::accent), hex(role::primary_button_active), hex(role::ink),
                      hex(role::primary_button_active)};
    focus_ring = hex(role::accent, 0.4f);
    scrollbar_track = gui::transparent_black();
    scrollbar_thumb = hex(role::scrollbar_thumb);
    scrollbar_thumb_hover = hex(role::scrollbar_thumb_hover);
    // Rest, pressed and hover are all white at 28 / 255, so this variant's background does not
    // change with its state.
    button_secondary = {hex255(role::white, 28), hex255(role::white, 28), hex(role::text),
                        hex255(role::white, 28)};
    selection_background = hex(role::selection);
    skeleton = hex255(role::white, 28);
    slider_fill = hex(role::text);
    slider_thumb = hex(role::bright_text);

    // Makes a new map on each call instead of editing the old one, which readers may still hold.
    syntax = build_syntax_map();

    glass.blur_radius = 16;
    glass.tint = hex(role::deep_surface, 0.62f);
    // Each layer is known only by its index, so the order matters. The shares equal those
    // roles_test.cpp states for glass_sheen_top, glass_sheen_bottom, hairline and glass_top_edge,
    // but they are written out here, so changing one of those roles does not change its layer.
    glass.layers = {hex(role::white, 0.08f), hex(role::white, 0.05f), hex(role::white, 0.045f),
                    hex(role::white, 0.07f)};
}

// A rem size of 16 gives 13.5.
float chat_body_text_size(float rem_size) {
    return rem_size * 0.84375f;
}

// With a body size of 13.5, level 1 gives 21.6, level 2 about 18.2 and level 3 about 15.5. Any
// other level, including 0 or a negative one, falls to the default and gets the body size.
float chat_heading_size(int level, float body_text_size) {
    switch (level) {
        case 1:
            return body_text_size * 1.6f;
        case 2:
            return body_text_size * 1.35f;
        case 3:
            return body_text_size * 1.15f;
        default:
            return body_text_size;
    }
}

}  // namespace zephrin::components::theme
