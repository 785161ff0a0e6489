#pragma once

// TabPanes: the main window's side of the tabs' panes. It draws the active tab's panes into a
// kept view that is built again only when something they show changed, answers what their frames
// and dividers do (a press, a divider dragged, a pane or a tab dropped on a pane, a frame button),
// runs the pane menus' actions and shows the one pane menu, moves panes into windows of their own
// and back, and answers what a pane's view reports (its shell ended, its agent started or
// stopped, a file it asks for). It takes the window's services and the parts a pane's request
// reaches: saving before a close, opening things, documents, bringing chats back, the alerts.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pane_group_host.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "gui/core/geometry.h"
#include "layout/split_tree.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_group_view.h"

namespace gui {
class AnyElement;
class App;
class Window;
}  // namespace gui

namespace zephrin {
enum class Side : uint8_t;
}

namespace zephrin::components::menu {
class PopupMenu;
}

namespace zephrin::workbench {
struct Tab;
}

namespace zephrin::app {

// The split tree's side for an action's direction.
layout::PaneSide to_pane_side(Side side);

class AlertsHost;
class DocumentReports;
class Reopener;
class SaveFlow;
class TabOpener;
class WindowServices;
struct Frame;

class TabPanes {
public:
    // Which of a pane's menus opens: the whole header menu, or only the kinds it converts to.
    enum class MenuKind : uint8_t { Header, Convert };

    void install(WindowServices& window, SaveFlow& saves, TabOpener& opener,
                 DocumentReports& documents, Reopener& reopen, AlertsHost& alerts);

    // The active tab's panes in the frame's pane area, with the keys in the active pane when this
    // frame's events asked for it.
    gui::AnyElement render(workbench::Tab& tab, const Frame& frame, gui::Window& window);
    // The panes are not on screen this frame: the kept tree is built again when they come back.
    void forget_kept_tree() { host_key_.reset(); }
    // How many times the active tab's panes were built into elements.
    uint64_t builds() const;
    // Where this frame puts the panes: a divider drag, a drop and the neighbours measure here.
    void place(const layout::Rect& rect, float scale) {
        pane_rect_ = rect;
        pane_scale_ = scale;
    }

    // The active tab's active pane splits toward `side` with new content of the setting's kind.
    void split(layout::PaneSide side);
    // Moves activation to the pane beside the active one toward `side`, and focuses it.
    void move_focus(Side side);
    // The active tab's panes arranged to share its area as their minimum sizes allow (none while
    // a video fills it).
    void auto_layout();
    // What a pane's menu or frame button asks of pane `pane` in `tab`.
    void run_action(uint32_t tab, uint32_t pane, pane_group::PaneAction action, uint8_t argument);
    // A pane of the tab was pressed or scrolled: the tab counts as used from now, and a dormant
    // one is live again.
    void used(uint32_t tab);
    // An agent in one of the tab's panes started working: the tab counts as used, leaves preview
    // and, in the sidebar, moves to the top (below the pinned tabs unless pinned itself).
    void agent_started(uint32_t tab);
    // Pop-out windows: the pane of `tab` moves into its own window, or comes back to its tile
    // (with `activate`, its tab comes to the front with the pane focused).
    void pop_out(uint32_t tab, uint32_t pane);
    void return_popout(uint32_t tab, uint32_t pane, bool activate);
    // What a pane's view told the window: its shell ended, its agent started or stopped. A saved
    // chat asked for with no pane (`content` null) opens as the reopener places it.
    void on_signal(const pane_group::PaneContent* content, const pane_group::PaneSignal& signal);

    // The pane menu of pane `pane` in `tab`, at `at` in the window.
    void open_menu(uint32_t tab, uint32_t pane, gui::Point<> at, MenuKind kind);
    void close_menu();
    bool menu_open() const { return menu_.has_value(); }
    // A menu that opened since the last frame takes the keys; the window's own focus comes back
    // when it closes.
    void focus_new_menu(gui::Window& window);
    gui::AnyElement render_menu() const;
    // Before an overlay opens: the pane menu closes and the active tab's panes forget their
    // hover, menu and drop target.
    void dismiss_popups();
    // A divider drag in progress ends without a save (the quit, the sidebars swapped).
    void drop_divider_drag() { divider_drag_.reset(); }

private:
    // A pane's menu while it shows, for a pane of `tab`.
    struct ShownMenu {
        gui::Entity<components::menu::PopupMenu> menu;
        gui::Point<> at;
        uint32_t tab{0};
        gui::Subscription dismissed;
    };

    // The handlers the frames and dividers of `tab`'s panes call.
    pane_group::PaneGroupHandlers handlers(uint32_t tab);
    void apply_event(uint32_t tab, const pane_group::PaneGroupEvent& event);
    // Joins the panes of the tab `dropped` to the pane `place` names in `target_tab`; the
    // dropped tab is gone afterwards. Refused (nothing changes) when the panes do not fit.
    void drop_tab_on_pane(uint32_t target_tab, uint32_t dropped, pane_group::TabDropPlace place);
    std::shared_ptr<pane_group::PopoutLink> popout_link(uint32_t tab, uint32_t pane);
    void open_diff_options(uint32_t tab, uint32_t pane, gui::Point<> at);
    // Shows `menu` for a pane of `tab` in place of any pane menu; `marked` is the pane whose
    // controls stay unfolded while it is open.
    void show_menu(uint32_t tab, gui::Entity<components::menu::PopupMenu> menu, gui::Point<> at,
                   std::optional<uint32_t> marked);
    // The tab takes pane `pane`'s agent title when it has no title or that pane's; none clears the
    // pane's own title. A title the user gave, or another pane's, stays.
    void set_agent_title(workbench::Tab& tab, uint32_t pane,
                         const std::optional<std::string>& title);
    // The signals of one pane `pane` of `tab` whose view sent it.
    void on_pane_signal(workbench::Tab& tab, uint32_t pane, const pane_group::PaneItem& item,
                        const pane_group::PaneSignal& signal);
    // The tab's panes embedded as a cached view that keeps their tree between frames while
    // nothing they show has changed.
    gui::AnyElement kept_view(pane_group::PaneGroup& group, uint32_t tab, const Frame& frame,
                              bool attached, gui::Window& window);

    WindowServices* window_{nullptr};
    SaveFlow* saves_{nullptr};
    TabOpener* opener_{nullptr};
    DocumentReports* documents_{nullptr};
    Reopener* reopen_{nullptr};
    AlertsHost* alerts_{nullptr};

    std::optional<pane_group::DividerDrag> divider_drag_;
    layout::Rect pane_rect_;
    float pane_scale_{1};
    // The view the active tab's panes draw in, and what its kept tree was last built for.
    std::optional<gui::Entity<PaneGroupHost>> host_;
    std::optional<PaneGroupHostKey> host_key_;
    std::vector<PaneFrameFacts> host_facts_;
    // Something in the panes moved last frame: this one builds once more after it stopped.
    bool host_moving_{false};
    std::optional<ShownMenu> menu_;
    bool menu_wants_focus_{false};
};

}  // namespace zephrin::app
