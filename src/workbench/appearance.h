#pragma once

// How a workspace looks: one of seventeen glyphs (or none) and a colour (or the default accent).
// The symbol and the chooser panel that the workspace menu and dialog show.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app_state/session_state.h"
#include "components/theme/roles.h"
#include "gui/element/element.h"
#include "workbench/magnifier.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::workbench {

inline constexpr uint32_t kDefaultWorkspaceColor = role::accent;
inline constexpr uint64_t kWorkspaceIconCount = 17;
// The colour choices in the chooser's order; the first is "none" (the default colour).
inline constexpr std::array<std::optional<uint32_t>, 8> kWorkspaceColors{
    std::nullopt,
    role::workspace_choices[0],
    role::workspace_choices[1],
    role::workspace_choices[2],
    role::workspace_choices[3],
    role::workspace_choices[4],
    role::workspace_choices[5],
    role::workspace_choices[6]};

// The glyph of an icon position; none without an icon or for a position past the table (damaged
// saved state), which then shows no symbol.
std::optional<std::string_view> workspace_icon_asset(std::optional<uint64_t> icon);

// The colour a workspace is drawn in.
inline uint32_t workspace_color(const app_state::Workspace& w) {
    return w.color.value_or(kDefaultWorkspaceColor);
}

// The workspace's glyph `size_px` square in its colour; none without an icon.
std::optional<gui::AnyElement> render_workspace_symbol(const app_state::Workspace& w,
                                                       float size_px);

// The chooser's current choice, shared between the panel and its click handlers.
struct AppearanceSelection {
    std::optional<uint64_t> icon;
    std::optional<uint32_t> color;
    friend bool operator==(const AppearanceSelection&, const AppearanceSelection&) = default;
};

// The selection after a click on colour choice `index` (0 to 7) or icon cell `cell` (0 for no
// icon, else icon position cell − 1): one half changes, the other stays.
AppearanceSelection choose_color(AppearanceSelection s, size_t index);
AppearanceSelection choose_icon(AppearanceSelection s, size_t cell);

// The panel: a row of colour swatches that magnify under the pointer, over a grid of the no-icon
// cell and the seventeen glyphs. A click updates `selection` and hands the new choice to
// `on_choose`, which applies it; the panel shows the new selection at its next render.
using AppearanceChoice = std::function<void(const AppearanceSelection&, gui::Window&, gui::App&)>;
gui::AnyElement workspace_icon_chooser(std::shared_ptr<AppearanceSelection> selection,
                                       std::shared_ptr<Magnifier> magnifier,
                                       AppearanceChoice on_choose, gui::Window& window);

// A magnifier for the chooser's colour row.
std::shared_ptr<Magnifier> chooser_magnifier(gui::TimePoint now);

}  // namespace zephrin::workbench
