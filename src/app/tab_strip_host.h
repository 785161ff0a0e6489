#pragma once

// TabStripHost: the tab and workspace chrome in the window. It draws the sidebar (or the tab bar)
// from the window model and the chrome's state, and answers what the chrome asks: showing a tab,
// a page or a workspace, moving, pinning, closing and renaming tabs and workspaces, the filter's
// answer, and the menus of a new tab, a tab row and a workspace. It takes the window's services
// and the parts those requests reach.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/app/entity.h"
#include "gui/core/geometry.h"
#include "tab_strip/events.h"

namespace gui {
class AnyElement;
class App;
class Window;
}  // namespace gui

namespace zephrin::components::menu {
class PopupMenu;
}

namespace zephrin::popup {
struct MenuEntry;
}

namespace zephrin::app {

class AlertsHost;
class ModalLayer;
class SaveFlow;
class TabChrome;
class TabOpener;
class TabPanes;
class Tour;
class WindowServices;
class WorkspaceDialogs;
struct Frame;

class TabStripHost {
public:
    void install(WindowServices& window, TabChrome& chrome, ModalLayer& modal, SaveFlow& saves,
                 TabOpener& opener, TabPanes& panes, Tour& tour, AlertsHost& alerts,
                 WorkspaceDialogs& dialogs);

    // What a request of the sidebar or the tab bar does to the window.
    void handle(const tab_strip::TabStripEvent& event);
    // The inline rename of a tab's title (a dormant tab wakes for it) and of a workspace's name
    // (in the sidebar's header, which comes on for it).
    void rename_tab(uint32_t id);
    void rename_workspace(uint32_t id);
    // The tab filter empties.
    void clear_filter();
    // The filter field, made once the window is there; Enter in it answers with the first row.
    void ensure_filter(gui::Window& window);

    // The sidebar or the tab bar where the frame puts it; `view` is the window's view, and
    // `open_shortcuts` shows the keyboard shortcuts.
    gui::AnyElement render(const Frame& frame, gui::Window& window, gui::EntityId view,
                           std::function<void()> open_shortcuts);
    // The line between the sidebar and the content.
    gui::AnyElement render_divider(const Frame& frame) const;
    // The sidebar's resize handle on that line (none with the tab bar); while it is dragged, a
    // layer over the window follows the pointer and writes the width setting.
    gui::AnyElement render_resize(const Frame& frame);

private:
    // The menu of the kinds a new tab can start with, at `at` in the window.
    void open_new_tab_menu(gui::Point<> at);
    // The context menus of a tab row and of a workspace, at `at` in the window.
    void open_tab_menu(gui::Point<> at, uint32_t tab);
    void open_workspace_menu(gui::Point<> at, uint32_t workspace);
    // Shows `entries` as a menu at `at` in the chrome's popup host. `head` fills the menu's first
    // rows (a submenu) before the entries.
    void show_menu(gui::Point<> at, std::vector<popup::MenuEntry> entries,
                   std::function<void(components::menu::PopupMenu&, gui::App&)> head = {});
    // A menu entry that hands `event` to `handle` after the click.
    popup::MenuEntry event_entry(const char* label, const char* icon,
                                 tab_strip::TabStripEvent event);
    void open_rename_editor(tab_strip::RenameTarget target, uint32_t id, std::string text);

    WindowServices* window_{nullptr};
    TabChrome* chrome_{nullptr};
    ModalLayer* modal_{nullptr};
    SaveFlow* saves_{nullptr};
    TabOpener* opener_{nullptr};
    TabPanes* panes_{nullptr};
    Tour* tour_{nullptr};
    AlertsHost* alerts_{nullptr};
    WorkspaceDialogs* dialogs_{nullptr};
};

}  // namespace zephrin::app
