#pragma once

// The drawing of one tab's panes: each pane in its rectangle of the split layout, a divider per
// split that can be dragged, and, while a divider is dragged, a layer over the whole group that
// follows the pointer. The group's model is changed only through the handlers.

#include <functional>
#include <optional>
#include <string>

#include "gui/element/element.h"
#include "layout/split_tree.h"
#include "pane_group/pane_group.h"

namespace gui {
class Window;
}

namespace zephrin::pane_group {

struct DividerDrag {
    uint32_t split{0};
    float grab{0};  // the pointer's offset inside the divider when the drag began
    layout::Axis axis{layout::Axis::Vertical};
};

// What a pane drag carries: the group it started in (`PaneGroup::uid`) and the dragged pane.
struct PaneDrag {
    uint64_t group{0};
    uint32_t pane{0};
};

// What a dragged tab row carries: the tab, whether it is pinned and its title (for the rows it
// passes and its preview), its pane group (`PaneGroup::uid`), and whether its panes may be
// dropped into another tab.
struct TabDrag {
    uint32_t tab{0};
    bool pinned{false};
    std::string title;
    uint64_t group{0};
    bool may_drop{false};
};

struct PaneGroupHandlers {
    // A press of any button on a pane: it becomes the active one and the tab counts as used.
    std::function<void(uint32_t pane)> activate_pane;
    // The pane was used without a press (scrolled): the tab counts as used.
    std::function<void()> pane_activity;
    // A left press on a pane that nothing inside it took: the pane's content gets the keys.
    std::function<void(uint32_t pane, gui::Window& window)> press_pane;
    // A menu item or button asks the group for an action on a pane; the window runs it after the
    // click, through `PaneGroup::run_pane_action`.
    std::function<void(uint32_t pane, PaneAction action, uint8_t argument)> pane_action;
    // The pointer unfolded (a pane) or left (none) a pane's controls.
    // `pointer` is where the pointer stands when it unfolds the controls by resting on them;
    // none for a reveal by click or for a press that only ends the pointer's reveal.
    std::function<void(std::optional<uint32_t> pane, std::optional<gui::Point<>> pointer)>
        hover_controls;
    // A right press on a pane at a window position, and a click on its convert button.
    std::function<void(uint32_t pane, gui::Point<> position)> open_pane_menu;
    std::function<void(uint32_t pane, gui::Point<> position)> open_convert_menu;
    // The placeholder of a popped-out pane: raise its window, or bring the pane back.
    std::function<void(uint32_t pane)> show_popout;
    std::function<void(uint32_t pane)> return_popout;
    // A press on a divider starts its drag; the active pane keeps the keys meanwhile.
    std::function<void(DividerDrag, gui::Window& window)> begin_drag;
    // The pointer's position along the dragged split's axis, in window pixels.
    std::function<void(float position)> drag_to;
    std::function<void()> end_drag;
    // A pane of this group dragged onto `target`: the two trade places.
    std::function<void(uint32_t dragged, uint32_t target)> drop_pane;
    // A pane of this group dropped onto a browser pane: it moves to the side nearer the pointer.
    std::function<void(uint32_t dragged, TabDropPlace place)> move_pane;
    // A dragged tab moved over `pane`: where it would land, or none.
    std::function<void(uint32_t pane, std::optional<TabDropPlace> place)> track_tab_drop;
    // A dragged tab dropped onto a pane of this group.
    std::function<void(uint32_t tab, TabDropPlace place)> drop_tab;
    // A document pane's Save button: the pane becomes the active one with the keys, and its
    // document saves (or asks for a file name).
    std::function<void(uint32_t pane, gui::Window& window)> save_document;
    // A document pane's switch between its text and its rendered form.
    std::function<void(uint32_t pane)> toggle_preview;
    // A diff pane's options button, clicked at a window position, and its open-file button.
    std::function<void(uint32_t pane, gui::Point<> position)> open_diff_options;
    std::function<void(uint32_t pane)> open_diff_file;
    // A key pressed inside the group, and whether Control was held.
    std::function<void(bool command)> key_down;
};

// What follows the pointer while a pane is dragged.
gui::AnyElement pane_drag_preview();

// The layout of `group` in `rect` (the pane area of the window) at zoom `scale`, which sizes
// what the panes need at least.
layout::LayoutBounds pane_group_bounds(const PaneGroup& group, layout::Rect rect, float scale);

// A divider drag step on `group` laid out in `rect`; returns whether the ratio was rewritten.
// The divider stops where a pane beside it reaches what it needs at least.
bool drag_pane_divider(PaneGroup& group, layout::Rect rect, float scale, const DividerDrag& drag,
                       float position);

// What a pane shows: its live view, or the placeholder of a kind without one.
gui::AnyElement render_pane_content(const PaneItem& item, gui::Window& window);

gui::AnyElement render_pane_group(const PaneGroup& group, layout::Rect rect, float scale,
                                  const std::optional<DividerDrag>& drag,
                                  PaneGroupHandlers handlers, gui::Window& window);

}  // namespace zephrin::pane_group
