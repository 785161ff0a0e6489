#pragma once

// What a tab's row in the sidebar and its slot in the horizontal bar share: the icon cell, the
// inline rename field, and the pointer handling (activate, rename or keep, close with the middle
// button, the tab menu, dragging).

#include "gui/element/div.h"
#include "tab_strip/elements.h"
#include "tab_strip/tab_strip.h"

namespace zephrin::tab_strip {

// The opaque colour under the second icon of a split tab's icon cell.
uint32_t badge_background(const TabRowModel& row, bool sidebar);
// The icon cell: 16 px in the sidebar, 14 px in the bar, where a busy tab spins in its place.
gui::AnyElement icon_cell(const TabRowModel& row, uint32_t tint, bool image_logos, bool sidebar,
                          gui::Window& window);
// The title, shimmering while the tab works; the bar and the drag preview lead a stale tab's
// title with a clock.
gui::AnyElement title_label(const TabRowModel& row, bool clock, float size_px, gui::Window& window);
// The row's end: close, a busy or unsaved mark, or for chats in the sidebar the two-step trash.
gui::AnyElement close_controls(const TabRowModel& row, const TabStripState& state, const Emit& emit,
                               const Update& update, bool sidebar, gui::Window& window);
gui::AnyElement rename_field(const RenameEditor& editor, float size_px, const Emit& emit,
                             const Update& update);
// The rounded frame of a bar slot and of the drag preview, filled as the row's state asks.
gui::Div tab_pill(const TabRowModel& row, bool image_logos, gui::Window& window);
// Without `with_preview` nothing follows the pointer but the dragged element itself.
gui::Div tab_interactions(gui::Div el, const TabRowModel& row, const workbench::Tab& t,
                          const Emit& emit, bool with_preview, bool image_logos);

}  // namespace zephrin::tab_strip
