#pragma once

// The main window's two sidebars (the tab sidebar, which collapses to a 48 px rail when tabs move
// into a horizontal bar, and the file tree) slide open and closed over 140 ms when their settings
// change. `SidebarMotion` (an application global) keeps both motions; `chrome_insets` turns the
// settings, the zoom, the window size and the motions into the window chrome's geometry, which
// the tab strip, the pane groups, the pane frames and the file sidebar all read, so they agree to
// the pixel.
//
//   // at launch
//   chrome::install_sidebar_motion(app);   // also follows every change of the settings
//   // each render of the root view
//   chrome::stamp_frame_time(app);
//   chrome::ChromeInsets in = chrome::chrome_insets(window, app);
//   if (in.animating) window.request_animation_frame();

#include "gui/app/app.h"
#include "gui/core/geometry.h"

namespace gui {
class Window;
}

namespace zephrin::chrome {

inline constexpr gui::Duration kSidebarSlide = std::chrono::milliseconds(140);

struct Motion {
    gui::TimePoint started;
    float from{0};
    bool target{false};

    // 0 closed .. 1 open at `now`, eased with 1 − (1 − t)^5 over 140 ms.
    float position(gui::TimePoint now) const;
    bool moving(gui::TimePoint now) const;
    // Heads for `open` from wherever the sidebar is at `now`; nothing when already heading there.
    void retarget(bool open, gui::TimePoint now);
};

struct SidebarMotion {
    Motion tabs;
    Motion file_tree;
    gui::TimePoint frame_time;

    // Both motions at rest where the settings are.
    static SidebarMotion at_rest(bool vertical_tabs, bool file_tree_visible, gui::TimePoint now);
    // Retargets the motions to the current settings.
    void update(gui::App& app);
};

struct ChromeInsets {
    bool file_tree_shown{false};
    float file_tree_x{0};
    float file_tree_width{0};
    float file_tree_divider_x{0};
    float file_tree_full_width{0};
    float file_tree_slide{0};
    float scale{1};
    float tabs_progress{0};
    float window_width{0};
    float bar_height{0};
    float tab_sidebar_x{0};
    float tab_sidebar_width{0};
    float tab_divider_x{0};
    float tab_sidebar_full_width{0};
    float content_left{0};
    float content_top{0};
    float available_width{0};
    // The width left to the panes beside the file sidebar (all of `available_width` without it).
    float content_width{0};
    float content_height{0};
    gui::Bounds<> pane_area;
    bool animating{false};
    bool vertical{false};
    bool tab_bar_bottom{false};
    bool file_tree_on_left{false};
};

// What the geometry is computed from.
struct ChromeInputs {
    float zoom_font_size{16};
    gui::Size<> viewport;
    float tabs{0};  // motion positions at the frame time
    float file_tree{0};
    bool animating{false};
    float tab_sidebar_width{220};
    float file_tree_width{240};
    bool vertical_tabs{false};
    bool file_tree_visible{false};
    bool tab_bar_on_bottom{false};
    bool file_tree_on_left{false};
};
ChromeInsets compute_chrome_insets(const ChromeInputs& in);

// Installs the global at rest and keeps it following the settings.
void install_sidebar_motion(gui::App& app);
// The root view stamps each frame's time, so every reader of one frame sees the same positions.
void stamp_frame_time(gui::App& app);
// What this frame's geometry follows: the settings, the zoom, the viewport and the motions.
ChromeInputs chrome_inputs(const gui::Window& window, const gui::App& app);
ChromeInsets chrome_insets(const gui::Window& window, const gui::App& app);

}  // namespace zephrin::chrome
