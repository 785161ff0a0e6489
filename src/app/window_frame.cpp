/*
 * Turns the chrome's insets into one frame's rectangles: the tabs page mostly copies them, while
 * other pages get a layout worked out around the rail. The overload taking a sidebar setting
 * builds insets for one vertical tab and follows the same path. A separate helper turns a divider
 * drag into an unscaled width.
 */
#include "app/window_frame.h"

#include <algorithm>

#include "chrome/sidebar_motion.h"
#include "tab_strip/tab_strip.h"

namespace zephrin::app {

using workbench::Page;

float dragged_sidebar_width(float pointer_x, float grab, float window_width, float scale) {
    const float least = tab_strip::kMinSidebarWidth * scale;
    // The cap is itself kept at or above `least`, since std::clamp is undefined when its upper
    // bound is below its lower one; in a narrow window the two meet and the width is pinned to
    // `least`.
    float cap =
        std::clamp(window_width - 1 - least - 126, least, tab_strip::kMaxSidebarWidth * scale);
    return std::clamp(pointer_x - grab, least, cap) / scale;
}

Frame window_frame(const chrome::ChromeInsets& in, float height, Page page) {
    Frame f;
    f.width = in.window_width;
    f.height = height;
    f.sidebar_on_right = in.file_tree_on_left;
    f.top_bar_height = in.bar_height;
    f.scale = in.scale;
    if (page != Page::Tabs) {
        // Home and settings show the rail alone, beside the content and below the top bar.
        const float rail = tab_strip::kRailWidth * in.scale;
        const float top = in.bar_height + 1;
        f.with_tabs = false;
        f.sidebar_width = rail;
        f.sidebar_x = f.sidebar_on_right ? f.width - rail : 0;
        f.divider_x = f.sidebar_on_right ? f.width - rail - 1 : rail;
        // One unit goes to the divider: with width 1000 and a rail of 50 on the left, the divider
        // is at 50 and the content runs from 51 for 949; on the right, content fills 0 to 949.
        f.content = {f.sidebar_on_right ? 0 : rail + 1, top, std::max(f.width - rail - 1, 0.0f),
                     std::max(height - top, 0.0f)};
        f.pane_rect = f.content;
        return f;
    }
    f.sidebar_x = in.tab_sidebar_x;
    f.sidebar_width = in.tab_sidebar_width;
    f.divider_x = in.tab_divider_x;
    f.bar = !in.vertical;
    f.content = {in.content_left, in.content_top, in.available_width, in.content_height};
    f.pane_rect = {in.pane_area.origin.x, in.pane_area.origin.y, in.pane_area.size.width,
                   in.pane_area.size.height};
    if (f.bar) {
        const float left = f.sidebar_on_right ? 0 : in.tab_sidebar_width + 1;
        // A bottom bar 32 high in a window 800 high starts at 768.
        f.bar_rect = {left, in.tab_bar_bottom ? height - in.bar_height : 0, in.available_width,
                      in.bar_height};
    }
    return f;
}

Frame window_frame(float width, float height, Page page, float sidebar_setting) {
    chrome::ChromeInputs in;
    in.viewport = {width, height};
    in.tabs = 1;
    in.vertical_tabs = true;
    in.tab_sidebar_width = sidebar_setting;
    return window_frame(chrome::compute_chrome_insets(in), height, page);
}

}  // namespace zephrin::app
