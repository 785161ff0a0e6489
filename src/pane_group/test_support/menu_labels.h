#pragma once

// The entries of a popup menu as tests compare them: an item's label, a submenu's label with " >",
// a separator as "-".

#include <string>
#include <variant>
#include <vector>

#include "components/menu/popup_menu.h"
#include "gui/app/app.h"

namespace zephrin::pane_group::testing {

inline std::vector<std::string> menu_labels(gui::App& app,
                                            const gui::Entity<components::menu::PopupMenu>& m) {
    std::vector<std::string> out;
    for (const auto& item : app.read(m).items()) {
        if (const auto* i = std::get_if<components::menu::Item>(&item))
            out.push_back(i->label);
        else if (const auto* s = std::get_if<components::menu::Submenu>(&item))
            out.push_back(s->label + " >");
        else if (std::holds_alternative<components::menu::Separator>(item))
            out.push_back("-");
    }
    return out;
}

}  // namespace zephrin::pane_group::testing
