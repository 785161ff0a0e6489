#pragma once

// WindowParts: the parts the main window owns, each a class of its own holding its state and
// rules. The window's own files, and tests that arrange a state through a part, include this.

#include "app/alerts_host.h"
#include "app/debug_panel_host.h"
#include "app/document_reports.h"
#include "app/file_sidebars.h"
#include "app/idle_pass.h"
#include "app/modal_layer.h"
#include "app/notice_watch.h"
#include "app/notices.h"
#include "app/reopener.h"
#include "app/save_flow.h"
#include "app/tab_chrome.h"
#include "app/tab_opener.h"
#include "app/tab_panes.h"
#include "app/tab_strip_host.h"
#include "app/tour.h"
#include "app/update_control.h"
#include "app/window_timers.h"
#include "app/workspace_dialogs.h"

namespace zephrin::app {

struct WindowParts {
    // The sidebar's and the tab bar's state, the filter field and the rename in progress.
    TabChrome chrome;
    // The sidebar or the tab bar on screen, what its requests do, and the tab and workspace menus.
    TabStripHost strip;
    // Making, changing and re-foldering workspaces.
    WorkspaceDialogs workspace_dialogs;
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
    // The developer tools panel while the setting shows it.
    DebugPanelHost debug;
    // The idle timer, the tab list's label refresh, and every two seconds the chats' sessions
    // into the chat homes with the session saved.
    WindowTimers timers;
    // What the idle pass decided, done: drafts stored, documents let go, terminals archived.
    IdlePass idle;
    Notices notices;
    // The settings' and the session writer's notice channels, drained into `notices`.
    NoticeWatch notice_watch;
    // The active tab's panes on screen, their frames, dividers and menu, and what panes report.
    TabPanes panes;
};

}  // namespace zephrin::app
