#pragma once

// MouseContextMenu: an input's right-click menu (Cut, Copy, Paste, Select All), a compact popup
// menu whose items dispatch the ordinary input actions, so choosing one does exactly what its
// key does. It opens at the pointer and gives the focus back to its input when dismissed.

#include <vector>

#include "components/menu/popup_menu.h"
#include "gui/app/app.h"

namespace zephrin::components {

class InputState;

class MouseContextMenu {
public:
    MouseContextMenu(gui::WeakEntity<InputState> input, gui::Context<MouseContextMenu>& cx);

    // Rebuilds the items for the input's state and shows the menu at `position` (window px).
    void open_at(gui::Point<> position, bool can_edit, bool can_copy, bool can_paste,
                 const gui::FocusHandle& input_focus, gui::Context<MouseContextMenu>& cx);
    void close(gui::Context<MouseContextMenu>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<MouseContextMenu>& cx);

    gui::WeakEntity<InputState> input;
    gui::Entity<menu::PopupMenu> menu;
    gui::Point<> position;
    bool open{false};

private:
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::components
