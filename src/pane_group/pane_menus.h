#pragma once

// The context menus of a pane: the header menu a right press opens, the pane actions it ends
// with, and the "Convert to" entries (also the convert button's menu). Menus are built fresh each
// time they open. No item changes the group inside its own click: each defers its step to after
// the menu's update, then hands it to the window through the callbacks.

#include <functional>
#include <optional>

#include "components/menu/popup_menu.h"
#include "pane_group/pane_actions.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_kind.h"
#include "settings/config.h"

namespace zephrin::pane_group {

struct PaneMenuCallbacks {
    std::function<void(PaneAction action, uint8_t argument)> action;
    // Asks for the tab to be pinned (true) or unpinned.
    std::function<void(bool pinned)> set_pinned;
};

// The header menu of `pane`, for a tab that is `pinned`; none when the pane is not in the group.
std::optional<gui::Entity<components::menu::PopupMenu>> pane_header_menu(
    const PaneGroup& group, uint32_t pane, bool pinned, PaneMenuCallbacks callbacks, gui::App& app);

// Entries for a kind's own part of the pane menus (its record's `header_menu`, `popout_menu`):
// one whose click runs `step` once the menu's own update is over; one that asks the window for a
// pane action (nothing in a pop-out window's menu, which has no callbacks); one that dispatches
// the action registered under `name` to the focused element, shown disabled while no subsystem
// registered it.
components::menu::Item pane_menu_step(const char* label, const char* icon_path,
                                      std::function<void()> step);
components::menu::Item pane_menu_action(const char* label, const char* icon_path,
                                        const PaneMenuSite& site, PaneAction action,
                                        uint8_t argument = 0);
components::menu::Item pane_menu_dispatch(const char* label, const char* icon_path,
                                          std::string_view name);

// Appends the pane actions (moving, converting, closing).
void pane_actions_menu(components::menu::PopupMenu& menu, std::optional<NewPaneKind> convertible,
                       bool shares_tab, const std::shared_ptr<PaneMenuCallbacks>& callbacks,
                       gui::App& app);

// Appends the "Convert to" entries: chat, terminal, browser and file, without `convertible`.
void pane_convert_menu(components::menu::PopupMenu& menu, std::optional<NewPaneKind> convertible,
                       const std::shared_ptr<PaneMenuCallbacks>& callbacks);

// A menu holding only the "Convert to" entries, for the convert button.
gui::Entity<components::menu::PopupMenu> pane_convert_popup(std::optional<NewPaneKind> convertible,
                                                            PaneMenuCallbacks callbacks,
                                                            gui::App& app);

// The diff options of a git diff pane, as the settings stand now: syncing both sides' scrolling,
// collapsing unchanged lines, and how many lines of context stay around a change (offered only
// while unchanged lines collapse). A choice writes its setting after the click, and only when it
// changes something.
gui::Entity<components::menu::PopupMenu> diff_options_menu(const settings::Config& config,
                                                           gui::App& app);

// The menu of a pop-out window: copying the chat's conversation or the terminal's text, and
// "Return to Tile".
gui::Entity<components::menu::PopupMenu> pane_popout_menu(const PaneItem& item,
                                                          std::function<void()> return_to_tile,
                                                          gui::App& app);

}  // namespace zephrin::pane_group
