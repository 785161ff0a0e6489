#pragma once

// The onboarding's units and colours. Its mock-ups are drawn in design px that are laid out as
// rem lengths of px / 16, so everything follows the card's rem size; their colours are fixed
// values, not theme colours, so the mock looks the same in every theme.

#include <cstdint>
#include <string>

#include "components/theme/roles.h"
#include "gui/core/color.h"
#include "gui/core/length.h"
#include "gui/element/div.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::onboarding {

// A design length.
inline gui::DefiniteLength dp(float px) {
    return gui::rems(px / 16.0f);
}
inline gui::AbsoluteLength dpa(float px) {
    return gui::abs_rems(px / 16.0f);
}
// A panel surface: fully transparent while the window background is transparent.
gui::Hsla panel_color(uint32_t rgb = role::window_background);

// The two soft shadows of the card, its panels and the mock menus.
std::vector<gui::BoxShadow> soft_shadows();

// A square icon button of the component library at `size` design px, highlighted (selected) or
// not, holding `icon` at 16 design px. `style` may add a position.
gui::AnyElement mock_icon_button(gui::ElementId id, std::string icon, float size, bool highlighted,
                                 gui::Window& window, gui::App& app,
                                 std::function<gui::Div(gui::Div)> style = {});

// A fixed-size icon.
gui::AnyElement mock_icon(std::string path, float size, std::optional<gui::Hsla> color = {});

// The file-icon theme's icon for `name` as a file (`folder` 0), a closed folder (1) or an open
// one (2), at `size` design px.
gui::AnyElement file_icon(const std::string& name, int folder, float size);

}  // namespace zephrin::onboarding
