#pragma once

// The one application-wide style object: fonts, sizes, the dark palette, the glass material of
// floating surfaces, the button colour sets and the syntax colours. Built in code, installed as a
// global at launch and read by every view on every render (nothing caches it across frames), so
// a re-applied palette or a zoom shows at the next frame.
// The palette's values come from the colour roles in roles.h, which views also read directly.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "gui/core/color.h"

namespace gui {
class App;
}

namespace zephrin::components::theme {

// Display mode of a scrollbar that sets none of its own.
enum class ScrollbarShow : uint8_t { Scrolling = 0, Hover = 1, Always = 2 };

// Backgrounds and label of one button variant; which state uses which is the button's business.
struct ButtonColors {
    gui::Hsla rest;
    gui::Hsla pressed;
    gui::Hsla label;
    gui::Hsla hover;
    friend bool operator==(const ButtonColors&, const ButtonColors&) = default;
};

// The frosted-glass material: handed whole, after the consumer's own corner radius, to the
// framework's backdrop-blur surface.
struct Glass {
    float blur_radius{0};
    gui::Hsla tint;
    std::array<gui::Hsla, 4> layers{};
    friend bool operator==(const Glass&, const Glass&) = default;
};

// Capture name to colour. Shared: a reader may keep the one it took while a re-applied palette
// installs a new one.
struct SyntaxTheme {
    std::string name;
    std::unordered_map<std::string, gui::Hsla> styles;
};

class Theme {
public:
    // The installed theme; reading it before launch installed it is a broken invariant.
    static const Theme& global(const gui::App& app);
    static Theme& global_mut(gui::App& app);
    // Installs a theme with the construction values (fonts, sizes; palette zero).
    static void install(gui::App& app);
    // Writes every palette colour, the glass and a fresh syntax theme; fonts and sizes stay.
    static void apply_palette(gui::App& app);
    static std::shared_ptr<const SyntaxTheme> build_syntax_map();

    // Fonts and metrics (px).
    std::string font_family{".SystemUIFont"};
    std::string prose_font_family{".SystemUIFont"};
    std::string mono_font_family{"Menlo"};
    float text_size{16};
    float font_size{16};
    float mono_text_size{13};
    float radius{6};
    ScrollbarShow scrollbar_show{ScrollbarShow::Scrolling};

    Glass glass;
    std::shared_ptr<const SyntaxTheme> syntax{std::make_shared<SyntaxTheme>()};

    // Palette, in the order views document it.
    gui::Hsla selected_background;
    gui::Hsla selected_foreground;
    gui::Hsla background;
    gui::Hsla border;
    gui::Hsla accent;
    ButtonColors button_danger;
    gui::Hsla foreground;
    gui::Hsla input_border;
    gui::Hsla strong_foreground;
    gui::Hsla highlight_background;
    gui::Hsla text_accent;
    gui::Hsla active_background;
    gui::Hsla row_border;
    gui::Hsla hover_background;
    gui::Hsla surface;
    gui::Hsla muted_foreground;
    gui::Hsla popover_background;
    gui::Hsla popover_foreground;
    ButtonColors button_primary;
    gui::Hsla focus_ring;
    gui::Hsla scrollbar_track;
    gui::Hsla scrollbar_thumb;
    gui::Hsla scrollbar_thumb_hover;
    ButtonColors button_secondary;
    gui::Hsla selection_background;
    gui::Hsla skeleton;
    gui::Hsla slider_fill;
    gui::Hsla slider_thumb;

private:
    void write_palette(bool transparent);
};

// The fonts, sizes and scroller behaviour a launch gives the theme: the Geist fonts at 13 px, and
// scrollers shown on hover, since Linux has no system preference for overlay scrollers. Tests that
// draw widgets set the same, so they see what a user sees.
void apply_launch_defaults(Theme& theme);

// Chat messages use their own text style: body text relative to the window's rem size, and
// headings scaled by level in place of the rich text view's default scale.
float chat_body_text_size(float rem_size);
float chat_heading_size(int level, float body_text_size);

}  // namespace zephrin::components::theme
