/*
 * Turns two settings flags into timed slides and the slides into pixel geometry. A settings change
 * retargets the motions in the global; chrome_inputs samples them at the stamped frame time and
 * compute_chrome_insets, which depends on nothing but its inputs, lays out the window. Positions
 * come from frame_time and not the clock, so the root view has to stamp a frame before anything
 * reads its geometry.
 */
#include "chrome/sidebar_motion.h"

#include <algorithm>
#include <cmath>

#include "gui/element/animation.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::chrome {
namespace {

constexpr float kRail = 48;
constexpr float kMinContent = 126;

float eased(gui::TimePoint started, gui::TimePoint now) {
    if (now <= started)
        return 0;
    // The cap at 1 holds the end position once the slide is over. Halfway, at 70 ms, t is 0.5 and
    // the result is 1 − 0.5^5 = 0.96875.
    float t = std::chrono::duration<float>(now - started).count() /
              std::chrono::duration<float>(kSidebarSlide).count();
    return gui::ease_out_quint(std::min(t, 1.f));
}

}  // namespace

float Motion::position(gui::TimePoint now) const {
    float to = target ? 1.f : 0.f;
    return from + eased(started, now) * (to - from);
}

bool Motion::moving(gui::TimePoint now) const {
    float to = target ? 1.f : 0.f;
    // A change of settings can start a motion later than the last stamped frame time. Counting
    // that as moving keeps `animating` true, so further frames are requested. A motion whose start
    // equals its end never moves.
    return from != to && (now < started || now - started < kSidebarSlide);
}

void Motion::retarget(bool open, gui::TimePoint now) {
    if (open == target)
        return;
    // Must come first: position reads the old target and start time, and the sidebar would jump if
    // either were replaced before it.
    from = position(now);
    target = open;
    started = now;
}

SidebarMotion SidebarMotion::at_rest(bool vertical_tabs, bool file_tree_visible,
                                     gui::TimePoint now) {
    // A start one full slide ago makes the motion finished already at `now`.
    gui::TimePoint past = now - kSidebarSlide;
    return SidebarMotion{Motion{past, vertical_tabs ? 1.f : 0.f, vertical_tabs},
                         Motion{past, file_tree_visible ? 1.f : 0.f, file_tree_visible}, now};
}

void SidebarMotion::update(gui::App& app) {
    const settings::Config& config = settings::current_config(app);
    gui::TimePoint now = app.now();
    tabs.retarget(config.vertical_tabs, now);
    file_tree.retarget(config.file_tree_visible, now);
}

ChromeInsets compute_chrome_insets(const ChromeInputs& in) {
    ChromeInsets out;
    float s = in.zoom_font_size / 16;
    float b = in.viewport.width;
    float h = in.viewport.height;
    float f = in.tabs;
    float o = in.file_tree;
    float min_w = 220 * s;
    float max_w = 360 * s;

    // The window's cap on the sidebar, kept within the scaled minimum and maximum. At scale 1 a
    // 500 px window gives 500 − 1 − 220 − 126 = 153, raised to 220, so the minimum wins over the
    // room for content.
    float limit = std::clamp(b - 1 - min_w - kMinContent, min_w, max_w);
    float tab_full =
        std::max(std::min(limit, std::max(s * in.tab_sidebar_width, min_w)), kRail * s);
    // Slides between rail and full width: at scale 1, halfway to 220 is 48 + 0.5 × 172 = 134. The
    // 1 added below is the divider's pixel.
    float g = kRail * s + f * (tab_full - kRail * s);
    float bar = std::max(32 * s, 32.f);
    float i = g + 1;
    float j = bar + 1;

    out.scale = s;
    out.tabs_progress = f;
    out.window_width = b;
    out.bar_height = bar;
    // Stays true while the sidebar slides shut after the setting is off; the bottom bar below
    // waits until that slide is over.
    out.vertical = in.vertical_tabs || f > 0;
    out.tab_bar_bottom = in.tab_bar_on_bottom && f == 0 && !in.vertical_tabs;
    out.file_tree_on_left = in.file_tree_on_left;
    out.tab_sidebar_width = g;
    out.tab_sidebar_full_width = tab_full;

    float left = 0;
    float top_target = 0;
    // With the file tree on the left the tab sidebar stands on the right, so content starts at 0
    // and stays below the top bar. Otherwise it starts after the sidebar and rises to the window's
    // top as vertical tabs open.
    if (out.vertical && !in.file_tree_on_left) {
        left = i;
        top_target = 0;
    } else {
        left = in.file_tree_on_left ? 0 : i;
        top_target = j;
    }
    float m = std::max(b - i, 0.f);
    out.available_width = m;

    float content_x = left;
    float p = m;
    // Either condition is enough, so a closing tree is still laid out until its slide ends.
    if (o > 0 || in.file_tree_visible) {
        float tree_full = std::min(std::clamp(m - kMinContent, min_w, max_w),
                                   std::max(s * in.file_tree_width, min_w));
        float q = o * tree_full;
        // The position `o` also serves as the divider's width, growing from 0 to 1 px with the
        // tree. With 1151 px available and a 300 px tree half open, 1151 − 150 − 0.5 = 1000.5 px
        // are left.
        p = std::max(m - q - o, 0.f);
        out.file_tree_shown = true;
        out.file_tree_full_width = tree_full;
        out.file_tree_width = q;
        if (in.file_tree_on_left) {
            content_x = left + q + o;
            out.file_tree_divider_x = left + q;
            out.file_tree_x = left;
            // Shifts the full-width tree left by its hidden part, −150 for a 300 px tree half
            // open, so it enters from the window's edge.
            out.file_tree_slide = -(tree_full - q);
        } else {
            out.file_tree_x = left + m - q;
            out.file_tree_divider_x = out.file_tree_x - 1;
            out.file_tree_slide = 0;
        }
    }
    out.content_left = content_x;
    out.content_width = p;

    float u = j + f * (top_target - j);
    // The bottom row gives its height back gradually as the vertical tabs open.
    float bottom = in.tab_bar_on_bottom ? j * (1 - f) : 0;
    float w = std::max(h - u - bottom, 0.f);
    out.content_top = u;
    out.content_height = w;

    if (in.file_tree_on_left) {
        out.tab_sidebar_x = b - g;
        out.tab_divider_x = b - g - 1;
    } else {
        out.tab_sidebar_x = 0;
        out.tab_divider_x = g;
    }

    // Margins are at most half the area, so the pane size can't go negative: a height of 10 gets
    // margins of 5 and leaves 0.
    float mx = std::min(p / 2, 8.f);
    float my = std::min(w / 2, 8.f);
    out.pane_area = {{content_x + mx, u + my}, {p - 2 * mx, w - 2 * my}};
    out.animating = in.animating;
    return out;
}

void install_sidebar_motion(gui::App& app) {
    const settings::Config& config = settings::current_config(app);
    // Set before the observer is added, so the motions start at rest and do not slide at launch.
    app.set_global(
        SidebarMotion::at_rest(config.vertical_tabs, config.file_tree_visible, app.now()));
    app.observe_global<settings::Settings>([](gui::App& a) {
           if (a.has_global<SidebarMotion>())
               a.update_global<SidebarMotion>([](SidebarMotion& m, gui::App& ua) { m.update(ua); });
       })
        .detach();
}

void stamp_frame_time(gui::App& app) {
    if (!app.has_global<SidebarMotion>())
        return;
    gui::TimePoint now = app.now();
    app.update_global<SidebarMotion>([now](SidebarMotion& m, gui::App&) { m.frame_time = now; });
}

ChromeInsets chrome_insets(const gui::Window& window, const gui::App& app) {
    return compute_chrome_insets(chrome_inputs(window, app));
}

ChromeInputs chrome_inputs(const gui::Window& window, const gui::App& app) {
    const settings::Config& config = settings::config_or_defaults(app);
    ChromeInputs in;
    in.zoom_font_size = window.rem_size();
    in.viewport = window.viewport_size();
    if (const SidebarMotion* m = app.try_global<SidebarMotion>()) {
        in.tabs = m->tabs.position(m->frame_time);
        in.file_tree = m->file_tree.position(m->frame_time);
        in.animating = m->tabs.moving(m->frame_time) || m->file_tree.moving(m->frame_time);
    } else {
        // Without the global the sidebars stand at their end positions and `animating` stays
        // false.
        in.tabs = config.vertical_tabs ? 1 : 0;
        in.file_tree = config.file_tree_visible ? 1 : 0;
    }
    in.tab_sidebar_width = config.tab_sidebar_width;
    in.file_tree_width = config.file_tree_width;
    in.vertical_tabs = config.vertical_tabs;
    in.file_tree_visible = config.file_tree_visible;
    in.tab_bar_on_bottom = config.tab_bar_on_bottom;
    in.file_tree_on_left = config.file_tree_on_left;
    return in;
}

}  // namespace zephrin::chrome
