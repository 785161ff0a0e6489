#pragma once

// The horizontal tab bar that stands across the content when the tabs are not in the sidebar:
// the compact controls (new tab, the file sidebar's and the tab sidebar's toggles), one slot per
// tab of the active workspace with the pinned ones first, and "New tab". Slots shed their close
// control, then their title, as the bar fills; a dragged slot moves along the bar while the
// others make room.

#include "gui/element/element.h"
#include "tab_strip/elements.h"
#include "tab_strip/tab_strip.h"

namespace zephrin::tab_strip {

// Refreshes the bar's tab list and drag state, and builds the bar in `ctx.bar_area`.
gui::AnyElement render_tab_bar(const workbench::Workbench& wb, TabStripState& state,
                               const SidebarContext& ctx, const Emit& emit, const Update& update,
                               gui::Window& window);

// The button that puts the tabs in the sidebar or takes them out, highlighted while `shown`.
gui::AnyElement toggle_tab_sidebar_button(const SidebarContext& ctx, bool shown);

}  // namespace zephrin::tab_strip
