#pragma once

// AlertsPanel: the popover of the rail's Alerts entry that shows the alert log: the newest 15
// alerts with their harness logo, title, detail, workspace, age and unread dot. A click on a row
// marks it read and opens its pane (closing the panel); a row's close control removes it; "Clear
// all" empties the log. The panel fades in over 160 ms and out over 120 ms; Escape, a press
// outside it (except on the rail entry, which toggles by itself) or opening a pane closes it.
//
//   // the tab strip, on a click of its Alerts entry while no panel is open
//   panel_ = alerts::open_alerts_panel({popup_host, alerts, entry_bounds, panel_bounds}, true,
//   window, app);
//   // and on a second click
//   if (auto p = panel_.upgrade()) p->update(app, [](AlertsPanel& ap, auto& cx) { ap.close(cx); });

#include <memory>
#include <optional>
#include <string>

#include "alerts/alerts.h"
#include "components/popup/popup_host.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/input/focus_handle.h"

namespace zephrin::alerts {

inline constexpr gui::Duration kPanelFadeIn = std::chrono::milliseconds(160);
inline constexpr gui::Duration kPanelFadeOut = std::chrono::milliseconds(120);
inline constexpr gui::Duration kLogRefresh = std::chrono::seconds(30);
inline constexpr gui::Duration kViewedRecently = std::chrono::seconds(31);
inline constexpr size_t kLoggedTitleClusters = 48;

// "now", then minutes, hours and days ("5m", "2h", "3d") since `created_at`.
std::string alert_age(gui::TimePoint created_at, gui::TimePoint now);

// The open opacity after `elapsed` (fifth-power ease-out over 160 ms).
float panel_open_opacity(gui::Duration elapsed);

class AlertsPanel {
public:
    AlertsPanel(gui::WeakEntity<Alerts> alerts, gui::FocusHandle focus,
                std::shared_ptr<std::optional<gui::Bounds<>>> button_bounds,
                std::shared_ptr<std::optional<gui::Bounds<>>> panel_bounds,
                gui::TimePoint opened_at);

    gui::WeakEntity<Alerts> alerts;
    gui::FocusHandle focus;
    std::shared_ptr<std::optional<gui::Bounds<>>> button_bounds;
    std::shared_ptr<std::optional<gui::Bounds<>>> panel_bounds;
    std::optional<gui::TimePoint> closing_at;
    float closing_from{1};
    gui::TimePoint opened_at;

    // Starts the fade-out; the panel asks its host to remove it 120 ms later. A second call while
    // closing changes nothing.
    void close(gui::Context<AlertsPanel>& cx);
    float opacity(gui::TimePoint now) const;

    const gui::FocusHandle& focus_handle() const { return focus; }
    gui::AnyElement render(gui::Window& window, gui::Context<AlertsPanel>& cx);

    // The subscription to the alerts' OpenAlertPane, which closes the panel.
    std::vector<gui::Subscription> subscriptions;

private:
    std::optional<gui::Task<void>> close_task_;
};

// What the rail hands over to open the panel: its popup host, the window's alerts and the two
// bounds cells it shares with the panel (its Alerts entry's, written by the rail; the panel's).
struct AlertsOpener {
    gui::Entity<popup::PopupHost> host;
    gui::Entity<Alerts> alerts;
    std::shared_ptr<std::optional<gui::Bounds<>>> button_bounds;
    std::shared_ptr<std::optional<gui::Bounds<>>> panel_bounds;
};

// Opens the panel beside the Alerts entry (to its right, or to its left), or does nothing while
// the entry has not been laid out. Clears the "fresh" marks of the previous opening.
gui::WeakEntity<AlertsPanel> open_alerts_panel(AlertsOpener opener, bool to_the_right,
                                               gui::Window& window, gui::App& app);

// The log's element (header, rows or the empty state). Drawing it marks unseen entries seen (and
// fresh) and keeps the ages fresh every 30 s while the log is looked at.
gui::AnyElement render_alert_list(Alerts& alerts, gui::Window& window, gui::Context<Alerts>& cx);

}  // namespace zephrin::alerts
