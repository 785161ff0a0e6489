/*
 * Keeps one base text size in step across the Zoom global, the theme and the settings, and derives
 * terminal and file tree sizes from it. `Zoom::install` must run before the other zoom functions
 * read the global; `page_scale` alone copes without it. Base changes write all three places and
 * then refresh the windows, while a pane picks up its new size through `PaneZoom::follow`. The
 * action handlers go through these same functions, so the clamping holds for them too.
 */
#include "zoom/zoom.h"

#include <algorithm>

#include "common/actions.h"
#include "components/theme/theme.h"
#include "gui/app/app.h"
#include "gui/input/key_dispatch.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::zoom {
namespace {

void redraw_windows(gui::App& app) {
    for (gui::Window* window : gui::windows(app))
        window->refresh();
}

void set_theme_size(gui::App& app, float size) {
    components::theme::Theme::global_mut(app).font_size = size;
}

void update_settings(gui::App& app, const std::function<void(settings::Config&)>& change) {
    settings::update_settings(app, change);
}

}  // namespace

float clamp_size(float size) {
    if (!(size >= 8))  // NaN also lands at the bottom
        size = 8;
    return std::min(size, 40.0f);
}

float derived_terminal_size(float base) {
    // 0.0625 is 1/16, the share of the default base: 20 gives 20 / 16 * 13 = 16.25. Base 8 would
    // give 6.5, which the clamp raises to 8.
    return clamp_size(base * 0.0625f * kTerminalReference);
}

float derived_file_tree_size(float base) {
    return clamp_size(base * 0.0625f * kFileTreeReference);
}

void Zoom::install(gui::App& app) {
    const auto& config = app.global<settings::Settings>().config();
    Zoom zoom;
    // A setting out of range is clamped for the zoom and the theme only; install does not write it
    // back.
    zoom.font_size = clamp_size(config.font_size);
    zoom.independent = config.independent_zoom;
    set_theme_size(app, zoom.font_size);
    app.set_global(zoom);
}

const Zoom& Zoom::global(const gui::App& app) {
    return app.global<Zoom>();
}

void Zoom::set_font_size(gui::App& app, float size) {
    float clamped = clamp_size(size);
    app.update_global<Zoom>([clamped](Zoom& z, gui::App&) { z.font_size = clamped; });
    set_theme_size(app, clamped);
    update_settings(app, [clamped](settings::Config& c) { c.font_size = clamped; });
    redraw_windows(app);
}

void zoom_pane_font(float& field, bool is_file_tree, gui::App& app, float size) {
    if (!Zoom::global(app).independent) {
        float reference = is_file_tree ? kFileTreeReference : kTerminalReference;
        // Inverts the derivation, so the pane lands on `size`: a terminal asked for 14 moves the
        // base to about 17.23. The clamp acts on the base, so a terminal asked for 33 needs 40.6,
        // gets 40 and shows 32.5. `field` is left for `follow` to update.
        Zoom::set_font_size(app, size * 16.0f / reference);
        return;
    }
    float clamped = clamp_size(size);
    field = clamped;
    update_settings(app, [clamped, is_file_tree](settings::Config& c) {
        (is_file_tree ? c.file_tree_font_size : c.terminal_font_size) = clamped;
    });
}

void toggle_independent_zoom(gui::App& app) {
    const Zoom& zoom = Zoom::global(app);
    // The old values are copied out first: both updates below must work from the same state, and
    // `zoom` refers to the global that the second one changes.
    bool on = zoom.independent;
    float base = zoom.font_size;
    update_settings(app, [on, base](settings::Config& c) {
        c.independent_zoom = !on;
        // Turning per-pane zoom on seeds the start sizes from the current base; turning it off
        // leaves them stored. The tree takes the base as it is, since its reference is 16.
        if (!on) {
            c.terminal_font_size = derived_terminal_size(base);
            c.file_tree_font_size = base;
        }
    });
    app.update_global<Zoom>([on](Zoom& z, gui::App&) { z.independent = !on; });
    redraw_windows(app);
}

void reset_all_zoom(gui::App& app) {
    app.update_global<Zoom>([](Zoom& z, gui::App&) {
        z.font_size = kDefaultFontSize;
        // The new generation makes `follow` drop a pane's own size even though `independent` stays
        // as it was.
        ++z.reset_generation;
    });
    set_theme_size(app, kDefaultFontSize);
    update_settings(app, [](settings::Config& c) {
        c.font_size = kDefaultFontSize;
        c.terminal_font_size = kTerminalReference;
        c.file_tree_font_size = kFileTreeReference;
    });
    redraw_windows(app);
}

bool PaneZoom::follow(const Zoom& zoom, bool is_file_tree) {
    bool reset = zoom.reset_generation != seen_generation;
    // Recorded before the early return, so a pane reacts to a reset once and later keeps its own
    // size again.
    seen_generation = zoom.reset_generation;
    if (!reset && zoom.independent)
        return false;
    float derived = is_file_tree ? derived_file_tree_size(zoom.font_size)
                                 : derived_terminal_size(zoom.font_size);
    // A reset that leaves the size as it was also returns false.
    if (derived == size)
        return false;
    size = derived;
    return true;
}

void register_zoom_handlers(gui::App& app) {
    auto& listeners = app.default_global<gui::GlobalActionListeners>();
    // The listeners keep this pointer and use it on later actions, so the app must outlive them.
    gui::App* a = &app;
    listeners.add<::zoom::ZoomIn>([a](const ::zoom::ZoomIn&, gui::ActionPropagation&) {
        Zoom::set_font_size(*a, Zoom::global(*a).font_size + 1);
    });
    listeners.add<::zoom::ZoomOut>([a](const ::zoom::ZoomOut&, gui::ActionPropagation&) {
        Zoom::set_font_size(*a, Zoom::global(*a).font_size - 1);
    });
    listeners.add<::zoom::ResetZoom>([a](const ::zoom::ResetZoom&, gui::ActionPropagation&) {
        // Moves the base only; with per-pane zoom on, panes keep their own sizes, unlike after
        // `reset_all_zoom`.
        Zoom::set_font_size(*a, kDefaultFontSize);
    });
    listeners.add<ToggleIndependentZoom>(
        [a](const ToggleIndependentZoom&, gui::ActionPropagation&) {
            toggle_independent_zoom(*a);
        });
}

float page_scale(const gui::App& app) {
    return app.has_global<Zoom>() ? Zoom::global(app).font_size / 16.f : 1.f;
}

}  // namespace zephrin::zoom
