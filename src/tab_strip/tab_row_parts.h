#pragma once

// What a tab's row in the sidebar and its slot in the horizontal bar share: the icon cell, the
// inline rename field, and the pointer handling (activate, rename or keep, close with the middle
// button, the tab menu, dragging).

#include "gui/element/div.h"
#include "tab_strip/elements.h"
#include "tab_strip/tab_strip.h"

namespace zephrin::tab_strip {

gui::AnyElement icon_cell(const TabRowModel& row, uint32_t tint, bool image_logos);
// The row's end: close, a busy or unsaved mark, or for chats the two-step trash.
gui::AnyElement close_controls(const TabRowModel& row, const TabStripState& state,
                               const Emit& emit, const Update& update);
gui::AnyElement rename_field(const RenameEditor& editor, float size_px, const Emit& emit,
                             const Update& update);
// Without `with_preview` nothing follows the pointer but the dragged element itself.
gui::Div tab_interactions(gui::Div el, const TabRowModel& row, const workbench::Tab& t,
                          const Emit& emit, bool with_preview);

}  // namespace zephrin::tab_strip
