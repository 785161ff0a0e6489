#pragma once

// MenuEntry: one entry of a popup menu as its owner describes it (label, icon, an optional
// keystroke that chooses it while the menu is open, what choosing it does), and the menu row it
// becomes.
//
//   std::vector<MenuEntry> entries = {
//       menu_keystroke(MenuEntry{"Commit", "icons/check-line.svg", commit}, "cmd-enter"),
//       MenuEntry{"Discard", "icons/delete-2-line.svg", discard}.destructive_entry(),
//   };
//   for (const auto& e : entries) menu.push(popup_menu_entry(e));

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/menu/popup_menu.h"
#include "gui/core/input_events.h"

namespace zephrin::popup {

using EntryHandler = std::function<void(gui::Window&, gui::App&)>;

struct MenuEntry {
    std::string label;
    std::string icon;
    std::shared_ptr<const EntryHandler> handler;
    std::optional<gui::Keystroke> keystroke;
    bool destructive{false};
    bool disabled{false};

    MenuEntry(std::string label, std::string icon, EntryHandler handler)
        : label(std::move(label)),
          icon(std::move(icon)),
          handler(std::make_shared<const EntryHandler>(std::move(handler))) {}
    MenuEntry destructive_entry() && {
        destructive = true;
        return std::move(*this);
    }
    MenuEntry disabled_entry(bool d = true) && {
        disabled = d;
        return std::move(*this);
    }
};

// The entry with `binding` ("cmd-shift-enter") as its keystroke, replacing an earlier one. The
// texts are the program's own: one that does not parse stops the process ("valid command key").
MenuEntry menu_keystroke(MenuEntry entry, std::string_view binding);

// Red of destructive entries, rgb(235, 129, 134).
gui::Hsla destructive_color();

// The popup menu row of `entry`: icon, label and, when set, the keystroke's label at the far end
// in grey. Clicking an enabled row runs the handler after the current event, in its window.
components::menu::PopupMenuItem popup_menu_entry(const MenuEntry& entry);

}  // namespace zephrin::popup
