#pragma once

// AlertsHost: the main window's alerts: the cards' entity, made with the window, with the
// subscription that shows the pane a card is about; and the panel the rail's bell opened, with its
// closing shortly after the pointer wandered off unless the pointer comes back.

#include <functional>
#include <memory>
#include <optional>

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

namespace zephrin::popup {
class PopupHost;
}

namespace zephrin::app {

class AlertsHost {
public:
    // A card about a pane was clicked.
    using ShowPane = std::function<void(const alerts::PaneRef&, gui::App&)>;
    // The delayed close came due, on the main thread.
    using Due = std::function<void(gui::App&)>;

    // Once, with the window: the cards, and what a click on one about a pane does.
    void install(gui::App& app, ShowPane show_pane);
    const std::optional<gui::Entity<alerts::Alerts>>& cards() const { return cards_; }
    // A card (`install` came first).
    void push(alerts::AlertContent content, gui::App& app);

    // The bell's panel, while it lives (closing included).
    std::optional<gui::Entity<alerts::AlertsPanel>> panel() const { return panel_.upgrade(); }
    // The panel shows and is not closing.
    bool panel_open(const gui::App& app) const;
    // Opens the panel from the rail's bell (see alerts::open_alerts_panel).
    void open_panel(gui::Entity<popup::PopupHost> host,
                    std::shared_ptr<std::optional<gui::Bounds<>>> button_bounds,
                    std::shared_ptr<std::optional<gui::Bounds<>>> panel_bounds, bool to_the_right,
                    gui::Window& window, gui::App& app);
    // Closes the panel now; a delayed close is dropped.
    void close_panel(gui::App& app);
    // The panel closes after the bell's delay (`due` decides then), unless `keep_panel` comes
    // first; nothing when a delayed close is pending already or the quit began.
    void close_panel_soon(gui::App& app, Due due);
    void keep_panel() { close_task_.reset(); }
    // The delayed close came due.
    void close_came_due() { close_task_.reset(); }
    // The quit began: no delayed close.
    void stop() { close_task_.reset(); }

private:
    std::optional<gui::Entity<alerts::Alerts>> cards_;
    std::optional<gui::Subscription> pane_events_;
    gui::WeakEntity<alerts::AlertsPanel> panel_;
    std::optional<gui::Task<void>> close_task_;
};

}  // namespace zephrin::app
