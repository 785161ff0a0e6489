#pragma once

// One frame's geometry of the main window, from the chrome's insets: the tab sidebar (the rail
// alone on the home and settings pages, and beside a horizontal tab bar), the content and the
// panes. Every part of the window draws itself from it.

#include "layout/split_tree.h"
#include "workbench/workbench.h"

namespace zephrin::chrome {
struct ChromeInsets;
}

namespace zephrin::app {

struct Frame {
    float width{0};
    float height{0};
    float sidebar_x{0};
    float sidebar_width{0};
    float divider_x{0};
    bool with_tabs{true};
    // The tabs stand in a horizontal bar at `bar_rect` rather than in the sidebar.
    bool bar{false};
    layout::Rect bar_rect;
    bool sidebar_on_right{false};
    float top_bar_height{32};
    float scale{1};  // the zoom's font size over 16
    layout::Rect content;
    layout::Rect pane_rect;
};
Frame window_frame(const chrome::ChromeInsets& insets, float height, workbench::Page page);
// The frame with the tabs in the sidebar at the default zoom, the sidebar `sidebar_setting` wide.
Frame window_frame(float width, float height, workbench::Page page, float sidebar_setting);
// The `tab_sidebar_width` setting a divider drag asks for: the dragged width kept within its
// limits for the window's width at `scale`, stored unscaled so a zoom change keeps the sidebar's
// proportion.
float dragged_sidebar_width(float pointer_x, float grab, float window_width, float scale);

}  // namespace zephrin::app
