#pragma once

// Small stateless components of the shared UI:
// - `workspace_mark`: the rounded colour tile of a workspace (the rail, dialogs, the onboarding
//   mock window);
// - `Mark`: the tile above a dialog's title, in a workspace colour or neutral grey, with an icon;
// - `Switch`: an on/off track and knob; its user handles clicks on the surrounding row;
// - `ui_drop_shadow`: the raised look of rail buttons (one soft shadow and the bevel);
// - `color_swatch`: one colour choice of a row of them (workspace colours, annotation inks).
// Each is built during its user's render and turned into elements once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gui/element/div.h"

namespace zephrin::ui {

// Every channel of `rgb` scaled by 0.43138, as the icon tint of a selected tile.
uint32_t selected_tint(uint32_t rgb);
// The top and bottom colours of a selected tile's gradient.
uint32_t selected_gradient_top(uint32_t rgb);
uint32_t selected_gradient_bottom(uint32_t rgb);

// A tile 2 × `size_rem` rem square in colour `rgb`: opaque gradient and a shadow when selected,
// translucent (stronger while hovered) otherwise. Its text colour tints icons placed inside.
gui::Div workspace_mark(uint32_t rgb, bool selected, float size_rem, float rem_size);

// One soft shadow for a radius of `rem_size` and the raised bevel with `corner_radius` (px).
gui::Div ui_drop_shadow(gui::Div element, float rem_size, float corner_radius);

struct Mark {
    std::optional<uint32_t> color;
    std::optional<std::string> icon;

    gui::AnyElement render(float rem_size) const;
};

struct Switch {
    bool on{false};

    gui::AnyElement render() const;
};

// A colour choice `size_px` square: filled, or when selected a ring around a smaller core.
gui::AnyElement color_swatch(gui::ElementId id, uint32_t color, bool selected, float size_px,
                             std::function<void(gui::Window&, gui::App&)> on_click);

}  // namespace zephrin::ui
