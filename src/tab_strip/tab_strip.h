#pragma once

// The window's tab sidebar: the rail (home and one tile per workspace) and, beside it, the active
// workspace's name and its tabs, pinned first and the inactive ones last. It never changes the
// window model itself: every click goes out through a handler that the root view applies.

#include <functional>

#include "gui/element/element.h"
#include "tab_strip/time_labels.h"
#include "workbench/workbench.h"

namespace zephrin::tab_strip {

inline constexpr float kRailWidth = 48;
inline constexpr float kMinSidebarWidth = 220;
inline constexpr float kMaxSidebarWidth = 360;
inline constexpr float kTopBarHeight = 32;
inline constexpr float kTabRowHeight = 28;

struct TabStripHandlers {
    std::function<void(uint32_t tab)> activate_tab;
    std::function<void(uint32_t workspace)> activate_workspace;
    std::function<void()> show_home;
    std::function<void()> new_tab;
    // The rail's keyboard-shortcuts button; no button without it.
    std::function<void()> open_shortcuts;
};

// The times the labels of the active workspace's rows count from: inactive tabs and closed chats.
std::vector<WallClock> label_stamps(const workbench::Workbench& wb);

// The tabs of the active workspace as the sidebar lists them: pinned, live, then inactive.
std::vector<uint32_t> sidebar_tab_ids(const workbench::Workbench& wb);

// The rail alone (`width` == kRailWidth) or the rail with the tab list.
gui::AnyElement render_sidebar(const workbench::Workbench& wb, float width, bool with_tabs,
                               TabStripHandlers handlers);

}  // namespace zephrin::tab_strip
