#pragma once

// The interface's base text size (the zoom), and per-pane zoom of terminals and file trees. The
// base, the `font_size` setting and the theme's base text size always hold the same value; every
// settings change goes through the update rule, so a step that changes nothing writes nothing.

#include <cstdint>

namespace gui {
class App;
}

namespace zephrin::zoom {

inline constexpr float kDefaultFontSize = 16;
inline constexpr float kTerminalReference = 13;
inline constexpr float kFileTreeReference = 16;

// A size below 8 becomes 8, then one above 40 becomes 40.
float clamp_size(float size);
// The size a terminal or file tree without a size of its own shows at base `base`.
float derived_terminal_size(float base);
float derived_file_tree_size(float base);

struct Zoom {
    uint64_t reset_generation{0};
    float font_size{kDefaultFontSize};
    bool independent{false};

    // Creates the global from the settings and gives the theme its base size (launch, after the
    // settings and the theme).
    static void install(gui::App& app);
    static const Zoom& global(const gui::App& app);
    // Sets the base size (clamped) in the zoom, the theme and the settings; windows redraw.
    static void set_font_size(gui::App& app, float size);
};

// The interface size against the default 16: what web pages are zoomed by (1 without a zoom).
float page_scale(const gui::App& app);

// One zoom step of a focused terminal (`is_file_tree` false) or file tree to `size`: without
// per-pane zoom it moves the base instead; with it, the pane's own `field` and its kind's start
// setting change.
void zoom_pane_font(float& field, bool is_file_tree, gui::App& app, float size);
void toggle_independent_zoom(gui::App& app);
// Base 16, per-pane settings to their defaults, and every pane back to its derived size.
void reset_all_zoom(gui::App& app);

// What a terminal or file tree that follows the zoom shows after a notification: its own size is
// kept only while per-pane zoom is on and no reset-all came since it last looked.
struct PaneZoom {
    float size{0};
    uint64_t seen_generation{0};
    // Returns whether the size changed.
    bool follow(const Zoom& zoom, bool is_file_tree);
};

// The application-level handlers of the zoom actions (bubble phase).
void register_zoom_handlers(gui::App& app);

}  // namespace zephrin::zoom
