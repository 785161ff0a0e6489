#pragma once

// The small label that names a workspace beside a row of another view (the home page's lists,
// the alerts): the workspace's glyph and name on a tint of its colour, cut with "…" past 10 rem.

#include <cstdint>
#include <optional>
#include <string>

#include "app_state/session_state.h"
#include "components/theme/roles.h"
#include "gui/element/element.h"

namespace zephrin::workbench {

struct Chip {
    std::string name;
    std::optional<std::string> icon;
    uint32_t color{role::accent};
    // With a soft shadow and the raised bevel.
    bool raised{false};

    static Chip of(const app_state::Workspace& w);
    // The background: the colour at 40/255 over the dark surface.
    uint32_t background() const;
    gui::AnyElement render(float rem_size) const;
};

}  // namespace zephrin::workbench
