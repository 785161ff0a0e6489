#pragma once

// The rail: home, the alerts bell, one tile per workspace (draggable into a new order), the
// new-workspace button, the update button and, at the bottom, the keyboard-shortcuts, history and
// settings buttons. Items grow like a dock under the pointer; beside a collapsed rail a hovered
// item's name floats in a label.

#include <cstdint>
#include <functional>
#include <optional>

#include "gui/app/entity_id.h"
#include "gui/element/element.h"
#include "tab_strip/elements.h"
#include "workbench/workbench.h"

namespace gui {
class Window;
}

namespace zephrin::tab_strip {

struct TabStripState;

// The rail's alerts bell, while the setting shows it: the newest alert's key, the unread count,
// whether the alerts panel is open, and what the bell does: a click opens the panel (or closes
// it when open), resting on it opens it too, and the pointer's moves (and whether they are over
// the tiles) decide when a panel the pointer opened goes away.
struct AlertsBell {
    bool show{false};
    std::optional<uint64_t> latest;
    uint64_t count{0};
    bool open{false};
    // An alerts panel exists (open, or closing), and it was opened by hovering the bell or is
    // closing: the bell stays magnified meanwhile.
    bool panel{false};
    bool panel_hovered_or_closing{false};
    std::function<void(gui::Window&)> toggle;
    std::function<void(gui::Window&)> hover;
    std::function<void(gui::Point<>, bool)> pointer;
};

struct RailContext {
    Emit emit;
    Update update;
    // The view whose render holds the rail: fading marks ask it to render again.
    gui::EntityId view;
    // The keyboard-shortcuts button; no button without it.
    std::function<void()> open_shortcuts;
    // The rail stands at the window's left edge (magnified items shift toward it).
    bool rail_on_left{true};
    // Hovered items name themselves in a floating label (no tab column beside the rail).
    bool labels{false};
    // The sidebar shows its own update entry.
    bool hide_update_button{false};
    AlertsBell alerts;
    // A context menu stands over the window: the tiles do not grow under the pointer.
    bool context_menu_open{false};
    // The in-app tour's step; at its first the new-workspace button carries the callout.
    uint8_t tour_step{onboarding::kTourOver};
};

gui::AnyElement render_rail(const workbench::Workbench& wb, TabStripState& state,
                            const RailContext& ctx, gui::Window& window);

// The label beside the rail for the hovered item, or nothing; it opens on the rail's inner side.
gui::AnyElement rail_hover_label(const workbench::Workbench& wb, const TabStripState& state,
                                 float rail_width, bool rail_on_left, gui::Window& window);

}  // namespace zephrin::tab_strip
