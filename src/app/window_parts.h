#pragma once

// WindowParts: the parts the main window owns, each a class of its own holding its state and
// rules, and the pane menu on screen. The window's own files, and tests that arrange a state
// through a part, include this.

#include <optional>
#include <vector>

#include "app/alerts_host.h"
#include "app/document_reports.h"
#include "app/file_sidebars.h"
#include "app/idle_pass.h"
#include "app/modal_layer.h"
#include "app/notice_watch.h"
#include "app/notices.h"
#include "app/pane_group_host.h"
#include "app/reopener.h"
#include "app/save_flow.h"
#include "app/tab_chrome.h"
#include "app/tab_opener.h"
#include "app/tour.h"
#include "app/update_control.h"
#include "app/window_timers.h"
#include "components/menu/popup_menu.h"
#include "gui/app/subscription.h"
#include "pane_group/pane_group_view.h"

namespace zephrin::app {

// A pane's menu while it shows, for a pane of `tab`.
struct PaneMenu {
    gui::Entity<components::menu::PopupMenu> menu;
    gui::Point<> at;
    uint32_t tab{0};
    gui::Subscription dismissed;
};

struct WindowParts {
    // The sidebar's and the tab bar's state, the filter field and the rename in progress.
    TabChrome chrome;
    // The one overlay above everything: the terms, the intro cards, the palette, the close
    // confirmation, the chat history.
    ModalLayer modal;
    // Asking before a close and saving before it.
    SaveFlow saves;
    // Where new tabs go and what opens in them.
    TabOpener opener;
    // What document panes report, and documents following moved files.
    DocumentReports documents;
    // Bringing closed work back.
    Reopener reopen;
    Tour tour;
    // The window's alert cards and the bell's panel.
    AlertsHost alerts;
    // The answer to a manual update check, the sidebar's update control and the update notice.
    UpdateControl updates;
    FileSidebars file_sidebars;
    // The idle timer, the tab list's label refresh, and every two seconds the chats' sessions
    // into the chat homes with the session saved.
    WindowTimers timers;
    // What the idle pass decided, done: drafts stored, documents let go, terminals archived.
    IdlePass idle;
    Notices notices;
    // The settings' and the session writer's notice channels, drained into `notices`.
    NoticeWatch notice_watch;
    std::optional<pane_group::DividerDrag> divider_drag;
    // The view the active tab's panes draw in, and what its kept tree was last built for.
    std::optional<gui::Entity<PaneGroupHost>> pane_host;
    std::optional<PaneGroupHostKey> pane_host_key;
    std::vector<PaneFrameFacts> pane_host_facts;
    std::optional<PaneMenu> pane_menu;
};

}  // namespace zephrin::app
