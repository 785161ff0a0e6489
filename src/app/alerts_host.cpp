#include "app/alerts_host.h"

#include "alerts/alerts.h"
#include "alerts/alerts_panel.h"
#include "components/popup/popup_host.h"
#include "gui/app/app.h"
#include "tab_strip/rail_state.h"

namespace zephrin::app {

void AlertsHost::install(gui::App& app, ShowPane show_pane) {
    cards_ = app.new_entity<alerts::Alerts>(alerts::Alerts());
    pane_events_ = app.subscribe<alerts::OpenAlertPane>(
        *cards_, [show_pane = std::move(show_pane)](const gui::Entity<alerts::Alerts>&,
                                                    const alerts::OpenAlertPane& e,
                                                    gui::App& a) { show_pane(e.pane, a); });
}

void AlertsHost::push(alerts::AlertContent content, gui::App& app) {
    cards_->update(app, [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
        a.push(a.take_id(), {}, std::move(content), c);
    });
}

bool AlertsHost::panel_open(const gui::App& app) const {
    auto panel = panel_.upgrade();
    return panel && !app.read(*panel).closing_at;
}

void AlertsHost::open_panel(gui::Entity<popup::PopupHost> host,
                            std::shared_ptr<std::optional<gui::Bounds<>>> button_bounds,
                            std::shared_ptr<std::optional<gui::Bounds<>>> panel_bounds,
                            bool to_the_right, gui::Window& window, gui::App& app) {
    panel_ = alerts::open_alerts_panel(
        {std::move(host), *cards_, std::move(button_bounds), std::move(panel_bounds)}, to_the_right,
        window, app);
}

void AlertsHost::close_panel(gui::App& app) {
    close_task_.reset();
    if (auto panel = panel_.upgrade())
        panel->update(
            app, [](alerts::AlertsPanel& p, gui::Context<alerts::AlertsPanel>& c) { p.close(c); });
}

void AlertsHost::close_panel_soon(gui::App& app, Due due) {
    if (close_task_ || app.is_quitting())
        return;
    close_task_ = app.foreground_executor().spawn_fn(
        [due = std::move(due)](gui::App& a) -> gui::Task<void> {
            co_await gui::timer(tab_strip::kAlertsCloseDelay);
            due(a);
        },
        std::ref(app));
}

}  // namespace zephrin::app
