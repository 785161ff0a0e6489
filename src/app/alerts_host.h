#pragma once

// AlertsHost: the main window's alerts. It owns the cards' entity, made with the window, and
// follows the window's panes with it: an agent that stops where nobody looks raises a card, a
// click on a card shows its pane, and alerts about panes that went away or were seen go. It also
// owns the panel the rail's bell opens, which closes shortly after the pointer wandered off unless
// the pointer comes back. It takes the window's services and the tab chrome, whose state holds the
// bell's hover and whose popup host shows the panel.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "gui/core/geometry.h"
#include "gui/executor/task.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::alerts {
class Alerts;
class AlertsPanel;
struct AlertContent;
struct PaneRef;
}  // namespace zephrin::alerts

namespace zephrin::agent_status {
struct AgentAlertText;
}

namespace zephrin::pane_group {
class PaneGroup;
}

namespace zephrin::tab_strip {
struct AlertsBell;
}

namespace zephrin::app {

class TabChrome;
class WindowServices;

// How the alerts name a pane of a tab's pane group.
alerts::PaneRef alert_pane_ref(const pane_group::PaneGroup& group, uint32_t pane);

class AlertsHost {
public:
    // Once, with the window: the cards, and a click on one about a pane showing that pane.
    void install(WindowServices& window, TabChrome& chrome);
    // The cards (made by `install`).
    const std::optional<gui::Entity<alerts::Alerts>>& cards() const { return cards_; }

    // A card (its sound as the settings say).
    void push(alerts::AlertContent content);
    // A save of the document at `path` failed for `reason`: a card says so.
    void report_failed_save(const std::string& path, const std::string& reason);
    // Logs an agent's alert about a pane of `tab` and shows its card (alerts.h).
    void record_pane_alert(uint32_t tab, const agent_status::AgentAlertText& text);
    // After panes changed: alerts about panes that are gone leave, the pane being looked at has
    // its alerts read, and a card whose pane was seen is dismissed.
    void sync();
    // Shows the pane an alert is about; nothing when no tab holds it any more.
    void show_pane(const alerts::PaneRef& pane);

    // The bell's part of the sidebar: whether it shows, its count, its panel's state, and what
    // its click, its hover and the pointer's moves do. A bell switched off closes its panel.
    void follow_bell(tab_strip::AlertsBell& bell);
    // The bell's click: the panel opens, or closes when a click opened it.
    void toggle_panel(gui::Window& window);
    // The panel shows and is not closing.
    bool panel_open() const;
    // The quit began: no delayed close.
    void stop() { close_task_.reset(); }

private:
    void open_panel(gui::Window& window, bool pinned);
    void close_panel();
    void hover(gui::Window& window);
    // Whether the window draws again.
    bool pointer_moved(gui::Point<> p, bool over_tiles);

    WindowServices* window_{nullptr};
    TabChrome* chrome_{nullptr};
    std::optional<gui::Entity<alerts::Alerts>> cards_;
    std::optional<gui::Subscription> pane_events_;
    gui::WeakEntity<alerts::AlertsPanel> panel_;
    std::optional<gui::Task<void>> close_task_;
};

}  // namespace zephrin::app
