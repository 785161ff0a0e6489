/*
 * Draws the alerts panel, a popup that lists the log, and runs its opening and closing.
 * open_alerts_panel places it beside its button and gives it to the popup host;
 * AlertsPanel::render then draws the surface and has render_alert_list fill it from the Alerts
 * entity. Drawing the list is not passive: it marks entries as seen and starts a timer loop that
 * keeps the ages current. The panel holds Alerts weakly, and its rows act on that entity rather
 * than on the panel. Closing goes through close, which fades the panel out before it emits
 * DismissEvent.
 */
#include "alerts/alerts_panel.h"

#include <algorithm>
#include <cmath>

#include "alerts/alert_cards.h"
#include "common/visible_name.h"
#include "components/button/button.h"
#include "components/icon.h"
#include "components/menu/aim.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "workbench/chip.h"

namespace zephrin::alerts {
namespace {

float seconds(gui::Duration d) {
    return std::chrono::duration<float>(d).count();
}

// One row of the log. Its right end shows the alert's age, or a remove control while the row is
// hovered. The handlers keep the id and pane by value, because `entry` lies in a log that may
// change before they run.
gui::AnyElement alert_row(const LoggedAlert& entry, bool dim, bool hovered, gui::TimePoint now,
                          const gui::WeakEntity<Alerts>& weak, gui::Window& window, gui::App& app) {
    uint64_t id = entry.id;
    PaneRef pane = entry.pane;
    gui::AnyElement trailing;
    if (hovered) {
        trailing = ui::icon_button_indexed("dismiss-logged-alert", static_cast<int64_t>(id),
                                           "icons/close-line.svg")
                       .style([](gui::Div d) {
                           return std::move(d).w(gui::rems(1.125f)).h(gui::rems(1.125f));
                       })
                       .on_click([weak, id](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                           // Keeps the click from the row's own handler, which would mark the
                           // entry read and ask for its pane.
                           w.stop_propagation();
                           (void)weak.update(a, [id](Alerts& al, gui::Context<Alerts>& acx) {
                               al.remove_logged(id, acx);
                           });
                       })
                       .render(window, app);
    } else {
        trailing = gui::div()
                       .whitespace_nowrap()
                       .text_size(gui::abs_rems(0.6875f))
                       .text_color(gui::rgb(role::muted_text))
                       .child(alert_age(entry.created_at, now));
    }

    // The fixed height equals that of the remove control, so the row doesn't change height when
    // the control takes the place of the age. The title may shrink to nothing (`min_w` of 0),
    // which leaves the cut to the title and not to the parts beside it.
    auto title_line = gui::div()
                          .w_full()
                          .flex_row()
                          .items_center()
                          .h(gui::rems(1.125f))
                          .gap(gui::rems(0.375f))
                          .child(gui::div()
                                     .min_w(gui::px(0))
                                     .overflow_hidden()
                                     .whitespace_nowrap()
                                     .truncate()
                                     .text_color(gui::rgb(role::text))
                                     .text_size(gui::abs_rems(0.8125f))
                                     .font_weight(gui::FontWeight::Medium)
                                     .child(ui::truncate_graphemes(
                                         common::visible_name(entry.title), kLoggedTitleClusters)));
    // The dot stays until the row is clicked: open_logged sets `read`, while merely showing the
    // list sets `seen`.
    if (!entry.read)
        title_line = std::move(title_line)
                         .child(gui::div()
                                    .id(gui::ElementId("unread-dot", static_cast<int64_t>(id)))
                                    .flex_none()
                                    .child(ui::color_dot(role::accent)));
    // The empty growing div takes up the spare width and so pushes the age or control to the right
    // end. The cell's minimum width matches the control.
    title_line = std::move(title_line)
                     .child(gui::div().flex_grow(1).flex_shrink(1))
                     .child(gui::div()
                                .flex_none()
                                .min_w(gui::rems(1.125f))
                                .flex_row()
                                .items_center()
                                .justify_end()
                                .child(std::move(trailing)));
    // Without the zero minimum width a long title or detail could widen the column past the row
    // instead of being cut.
    auto text = gui::div()
                    .flex_col()
                    .flex_grow(1)
                    .flex_shrink(1)
                    .min_w(gui::px(0))
                    .gap(gui::rems(0.125f))
                    .child(std::move(title_line));
    if (entry.detail) {
        text = std::move(text).child(alert_detail_line(*entry.detail));
    }
    if (entry.workspace) {
        text = std::move(text).child(
            gui::div()
                .flex_row()
                .items_center()
                .pt(gui::rems(0.25f))
                .child(workbench::Chip{entry.workspace->name, entry.workspace->icon,
                                       entry.workspace->color}
                           .render(window.rem_size())));
    }
    // Hovering reports to Alerts rather than keeping state here, since the row is rebuilt on each
    // draw; the next draw gets the answer back as `hovered`.
    auto row = gui::div()
                   .id(gui::ElementId("alert-row", static_cast<int64_t>(id)))
                   .w_full()
                   .flex_row()
                   .items_start()
                   .p_y(gui::rems(0.5f))
                   .p_x(gui::rems(0.625f))
                   .gap(gui::rems(0.625f))
                   .rounded(gui::abs_rems(0.5f))
                   .cursor_pointer()
                   .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
                   .child(gui::div()
                              .flex_none()
                              .pt(gui::rems(0.0625f))
                              .text_color(gui::rgb(role::text))
                              .child(ui::icon(harness_icon(entry.harness, entry.pane), 18)))
                   .child(std::move(text))
                   .on_hover([weak, id](bool on, gui::Window&, gui::App& a) {
                       (void)weak.update(a, [&](Alerts& al, gui::Context<Alerts>& acx) {
                           al.hover_logged(id, on, acx);
                       });
                   })
                   .on_click([weak, id, pane](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                       (void)weak.update(a, [&](Alerts& al, gui::Context<Alerts>& acx) {
                           al.open_logged(id, pane, acx);
                       });
                   });
    if (dim)
        row = std::move(row).opacity(0.55f);
    return row;
}

}  // namespace

// Rounds down to the largest unit that fits: 59 s is "now", 60 s is "1m", 3599 s is "59m", 7200 s
// is "2h" and 90000 s is "1d". A time of creation later than `now` counts as 0 s.
std::string alert_age(gui::TimePoint created_at, gui::TimePoint now) {
    auto s = now > created_at
                 ? std::chrono::duration_cast<std::chrono::seconds>(now - created_at).count()
                 : 0;
    if (s < 60)
        return "now";
    if (s < 3600)
        return std::to_string(s / 60) + "m";
    if (s < 86400)
        return std::to_string(s / 3600) + "h";
    return std::to_string(s / 86400) + "d";
}

// The same easing as the cards' slide: halfway through the fade-in the opacity is already 1 -
// 0.5^5 = 0.96875. The clamp makes it stay at 1 afterwards.
float panel_open_opacity(gui::Duration elapsed) {
    float t = elapsed <= gui::Duration::zero()
                  ? 0
                  : std::min(seconds(elapsed) / seconds(kPanelFadeIn), 1.f);
    return 1 - std::pow(1 - t, 5.f);
}

AlertsPanel::AlertsPanel(gui::WeakEntity<Alerts> alerts_in, gui::FocusHandle focus_in,
                         std::shared_ptr<std::optional<gui::Bounds<>>> button_bounds_in,
                         std::shared_ptr<std::optional<gui::Bounds<>>> panel_bounds_in,
                         gui::TimePoint opened_at_in)
    : alerts(std::move(alerts_in)),
      focus(std::move(focus_in)),
      button_bounds(std::move(button_bounds_in)),
      panel_bounds(std::move(panel_bounds_in)),
      opened_at(opened_at_in) {}

// Opening is eased, closing is linear and starts from the opacity reached when close was called. A
// panel closed at 0.8 stands at 0.4 halfway through the fade-out, so closing it early causes no
// flash.
float AlertsPanel::opacity(gui::TimePoint now) const {
    if (closing_at) {
        float t = now <= *closing_at
                      ? 0
                      : std::min(seconds(now - *closing_at) / seconds(kPanelFadeOut), 1.f);
        return closing_from * (1 - t);
    }
    return panel_open_opacity(now - opened_at);
}

void AlertsPanel::close(gui::Context<AlertsPanel>& cx) {
    // Escape, a press outside and an OpenAlertPane event can all ask for this. The first one
    // counts; a later one must not restart the fade or replace the task.
    if (closing_at)
        return;
    gui::TimePoint now = cx.app().now();
    closing_from = panel_open_opacity(now - opened_at);
    closing_at = now;
    // The task lives in the panel and holds it weakly. DismissEvent goes out only after the
    // fade-out time, so that the fade can be seen.
    close_task_ = cx.spawn([](gui::WeakEntity<AlertsPanel> weak, gui::App& app) -> gui::Task<void> {
        co_await gui::timer(kPanelFadeOut);
        (void)weak.update(app, [](AlertsPanel&, gui::Context<AlertsPanel>& pcx) {
            pcx.emit(gui::DismissEvent{});
        });
    });
    // Brings on the draw in which render sees `closing_at` and starts asking for frames.
    cx.notify();
}

// Draws the header and rows and records that the user has now seen the log. An entry has three
// separate marks: `seen` once it has been drawn here, `fresh` for the opening in which that first
// happened, and `read` once its row was clicked.
gui::AnyElement render_alert_list(Alerts& alerts, gui::Window& window, gui::Context<Alerts>& cx) {
    gui::TimePoint now = cx.app().now();
    bool any_unseen = false;
    for (auto& entry : alerts.log) {
        // Has to look at `seen` before the line below sets it. `fresh` then outlasts this draw,
        // until open_alerts_panel clears it, so new rows stand out for the whole opening.
        if (!entry.seen) {
            entry.fresh = true;
            any_unseen = true;
        }
        entry.seen = true;
    }
    // Tells observers that nothing is unseen any more. It can't go on forever: the next draw finds
    // every entry seen and doesn't notify.
    if (any_unseen)
        cx.notify();
    // Renewed by each draw of the list; the loop below takes it as the sign that somebody is still
    // looking.
    alerts.viewed_at = now;
    // A filled slot means a loop is already running, so repeated draws don't start a second one.
    if (!alerts.refresh) {
        alerts.refresh =
            cx.spawn([](gui::WeakEntity<Alerts> weak, gui::App& app) -> gui::Task<void> {
                // Each turn notifies, the panel draws again with new ages, and that draw renews
                // `viewed_at`, which keeps the loop going. Once the panel is closed the stamp
                // grows old and the loop ends by itself.
                for (;;) {
                    co_await gui::timer(kLogRefresh);
                    // The strong handle is taken after the wait and dropped at the end of each
                    // turn, so the sleeping loop doesn't keep Alerts alive.
                    auto strong = weak.upgrade();
                    if (!strong)
                        co_return;
                    bool recent = false;
                    app.update(*strong, [&](Alerts& a, gui::Context<Alerts>& acx) {
                        // The stamp must be no older than kViewedRecently; without one the log
                        // counts as not viewed.
                        recent = a.viewed_at && app.now() - *a.viewed_at <= kViewedRecently;
                        if (recent)
                            acx.notify();
                    });
                    if (!recent) {
                        // Dropping the stored task from inside itself would end this frame: leave
                        // the slot to be cleared after the loop, once nothing of the task runs any
                        // more.
                        app.defer([weak](gui::App& a) {
                            (void)weak.update(
                                a, [](Alerts& al, gui::Context<Alerts>&) { al.refresh.reset(); });
                        });
                        // Until the deferred reset has run, `refresh` is still filled; after it,
                        // the next draw of the list can start a new loop.
                        co_return;
                    }
                }
            });
    }
    // Asked over the whole log before any row is built, because whether a row is dimmed depends on
    // the other rows.
    bool any_fresh = std::any_of(alerts.log.begin(), alerts.log.end(),
                                 [](const LoggedAlert& l) { return l.fresh; });
    auto weak = cx.weak_entity();

    auto header = gui::div()
                      .flex_row()
                      .items_center()
                      .flex_shrink(0)
                      .justify_between()
                      .h(gui::rems(1.75f))
                      .p_x(gui::rems(0.625f))
                      .child(gui::div().text_size(gui::abs_rems(0.875f)).child("Alerts"));
    // With an empty log there is nothing to clear, so the header shows its title alone.
    if (!alerts.log.empty()) {
        components::button::ButtonCustomColors colors{
            gui::rgb(role::bright_text), std::nullopt,
            gui::transparent_black(),    gui::rgb(role::muted_text),
            gui::transparent_black(),    gui::transparent_black()};
        auto clear =
            components::button::Button(gui::ElementId("clear-alerts"),
                                       components::button::ButtonVariant::custom(colors),
                                       components::ComponentSize::medium())
                .style([](gui::Div d) {
                    return std::move(d)
                        .flex_row()
                        .items_center()
                        .gap(gui::rems(0.3125f))
                        .text_size(gui::abs_rems(0.75f));
                })
                .child(
                    gui::div()
                        .size(gui::px(14))
                        .flex_none()
                        .items_center()
                        .justify_center()
                        .child(components::icon_base()
                                   .path("icons/broom-fill.svg")
                                   .size(components::ComponentSize::custom_size(gui::abs_px(14)))))
                .child(gui::div().child("Clear all"))
                .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    (void)weak.update(
                        a, [](Alerts& al, gui::Context<Alerts>& acx) { al.clear_all(acx); });
                })
                .render(window, cx.app());
        header = std::move(header).child(std::move(clear));
    }

    gui::AnyElement body;
    if (alerts.log.empty()) {
        body = gui::div()
                   .id("alerts-empty")
                   .flex_col()
                   .items_center()
                   .gap(gui::rems(0.625f))
                   .p_y(gui::rems(2.25f))
                   .text_color(gui::rgb(role::muted_text))
                   .child(components::icon_base()
                              .path("icons/notification-fill.svg")
                              .size(components::ComponentSize::custom_size(gui::abs_px(14))))
                   .child(gui::div().text_size(gui::abs_rems(0.8125f)).child("No alerts"));
    } else {
        auto rows = gui::div().w_full().flex_col().gap(gui::rems(0.125f));
        for (const auto& entry : alerts.log) {
            // An empty `hovered_logged` equals no id, so no row is hovered then.
            bool hovered = alerts.hovered_logged == entry.id;
            // Dimming sets older rows back behind new ones. With one fresh row and two old ones,
            // the old ones are dimmed, except one under the pointer. With no fresh row, none is
            // dimmed.
            bool dim = any_fresh && !entry.fresh && !hovered;
            rows =
                std::move(rows).child(alert_row(entry, dim, hovered, now, weak, window, cx.app()));
        }
        // The zero minimum height lets the list shrink below the height of its rows when the panel
        // reaches its maximum height, so the rows scroll and the header stays in place.
        body = gui::div()
                   .id("alerts-scroll")
                   .min_h(gui::px(0))
                   .overflow_y_scroll()
                   .child(std::move(rows));
    }
    return gui::div()
        .flex_col()
        .min_h(gui::px(0))
        .gap(gui::rems(0.25f))
        .child(std::move(header))
        .child(std::move(body));
}

// Draws the surface at its present opacity and wires up the ways to close it. While the panel
// fades in or out it asks for the next frame itself; once it is fully open, it is drawn again only
// when something else calls for it.
gui::AnyElement AlertsPanel::render(gui::Window& window, gui::Context<AlertsPanel>& cx) {
    gui::TimePoint now = cx.app().now();
    float shown = opacity(now);
    if (closing_at || shown < 1)
        window.request_animation_frame();

    gui::AnyElement list;
    // If the Alerts entity is gone the list stays empty and the surface is still drawn. The list
    // is built inside an update because render_alert_list changes entries and notifies in the
    // entity's own context.
    if (auto strong = alerts.upgrade()) {
        list = cx.app().update(*strong, [&](Alerts& a, gui::Context<Alerts>& acx) {
            return render_alert_list(a, window, acx);
        });
    }
    auto weak = cx.weak_entity();
    ui::Panel surface = ui::ui_glass_panel();
    surface.base = std::move(surface.base)
                       .w(gui::rems(25))
                       .max_h(gui::rems(32.5f))
                       .p(gui::rems(0.375f))
                       .font_family("Geist")
                       .text_color(gui::rgb(role::bright_text))
                       .child(std::move(list));
    // Both cells are shared pointers, copied into the handlers so that these don't depend on the
    // panel object. The canvas below writes the panel's current rectangle into this one; the other
    // is read when the mouse is pressed outside.
    auto cell = panel_bounds;
    auto button = button_bounds;
    return gui::div()
        .id("alerts-panel")
        .track_focus(focus)
        .relative()
        .opacity(shown)
        .on_key_down(
            [weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p, gui::Window&, gui::App& a) {
                // Other keys pass on untouched; escape is used up here, so it closes the panel and
                // does nothing further up.
                if (e.keystroke.key != "escape")
                    return;
                p.stop_propagation();
                (void)weak.update(
                    a, [](AlertsPanel& ap, gui::Context<AlertsPanel>& pcx) { ap.close(pcx); });
            })
        .on_mouse_down_out([weak, button](const gui::MouseDownEvent& e, gui::Window&, gui::App& a) {
            // The rail entry toggles the panel by itself.
            if (*button && components::menu::contains_inclusive(**button, e.position))
                return;
            (void)weak.update(
                a, [](AlertsPanel& ap, gui::Context<AlertsPanel>& pcx) { ap.close(pcx); });
        })
        .child(gui::canvas([cell](gui::Bounds<> b, gui::Window&, gui::App&) { *cell = b; }, nullptr)
                   .absolute_fill())
        .child(std::move(surface).render());
}

// Opens the panel beside its button and returns a weak handle, which leaves the popup host to keep
// the panel alive. Without known button bounds there is nowhere to put it: the handle comes back
// empty and nothing is changed.
gui::WeakEntity<AlertsPanel> open_alerts_panel(AlertsOpener opener, bool to_the_right,
                                               gui::Window& window, gui::App& app) {
    if (!*opener.button_bounds)
        return {};
    gui::Bounds<> entry = **opener.button_bounds;
    float half_rem = window.rem_size() / 2;
    // The panel's top edge lines up with the button's, half a rem away. With a 16 px rem and a
    // button from x = 10 to 50, a panel to the right has its top left corner at x = 58; one to the
    // left has its top right corner at x = 2.
    popup::PopupAnchor anchor{
        popup::AnchorKind::Anchored,
        to_the_right ? gui::AnchorCorner::TopLeft : gui::AnchorCorner::TopRight,
        {to_the_right ? entry.right() + half_rem : entry.left() - half_rem, entry.top()}};
    // Must happen before the new panel first draws. Entries shown in an earlier opening lose their
    // mark here, while those that arrived since are still unseen and get it in that first draw.
    app.update(opener.alerts, [](Alerts& a, gui::Context<Alerts>& acx) {
        for (auto& l : a.log)
            l.fresh = false;
        acx.notify();
    });
    // Forgets the rectangle of an earlier panel; the cell stays empty until the new one has been
    // laid out.
    opener.panel_bounds->reset();
    gui::Entity<Alerts> alerts = opener.alerts;
    auto panel = app.new_entity<AlertsPanel>([&](gui::Context<AlertsPanel>& cx) {
        AlertsPanel p(alerts.downgrade(), gui::focus_registry(app).create(), opener.button_bounds,
                      opener.panel_bounds, app.now());
        // Closes the panel whenever a pane is asked for, be it from a row in the list or from a
        // floating card, since both emit the event from the same Alerts entity.
        p.subscriptions.push_back(cx.template subscribe<OpenAlertPane>(
            alerts, [](AlertsPanel& ap, const gui::Entity<Alerts>&, const OpenAlertPane&,
                       gui::Context<AlertsPanel>& pcx) { ap.close(pcx); }));
        return p;
    });
    // The panel is complete by now, subscription included, when the host receives it.
    app.update(opener.host, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.open(panel, anchor, window, hcx);
    });
    return panel.downgrade();
}

}  // namespace zephrin::alerts
