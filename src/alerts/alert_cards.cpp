/*
 * Builds the overlay of floating cards anew on each draw from the state in the Alerts entity.
 * alert_cards first updates that state, dropping the cards whose departure is over, then works out
 * a CardPose per alert and passes it to card for layout. No animation state is kept here: offsets
 * and opacities follow from the alert's timestamps and the app's clock. The pointer handlers
 * change the entity through a weak handle, and a later draw shows the result.
 */
#include "alerts/alert_cards.h"

#include <algorithm>

#include "common/visible_name.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::alerts {
namespace {

// The share of `span` that has passed since `from`, held within 0 to 1. A start at or after `now`
// gives 0, so a pose never runs backwards.
float fraction_of(gui::TimePoint from, gui::TimePoint now, gui::Duration span) {
    if (now <= from)
        return 0;
    return std::min(std::chrono::duration<float>(now - from).count() /
                        std::chrono::duration<float>(span).count(),
                    1.f);
}

gui::AnyElement card(const Alert& alert, CardPose pose, const gui::WeakEntity<Alerts>& weak,
                     gui::Window& window, gui::App& app) {
    // The handlers outlive this draw, while `alert` is a reference into a vector that inserts and
    // erases shift. They therefore keep the id and the pane by value.
    uint64_t id = alert.id;
    PaneRef pane = alert.pane;
    auto text = gui::div()
                    .flex_col()
                    .flex_1()
                    .min_w(gui::px(0))
                    .gap(gui::rems(0.125f))
                    .child(gui::div()
                               .overflow_hidden()
                               .whitespace_nowrap()
                               .truncate()
                               .text_size(gui::abs_rems(0.8125f))
                               .font_weight(gui::FontWeight::Medium)
                               .text_color(gui::rgb(role::bright_text))
                               .child(common::visible_name(alert.title)));
    if (alert.detail) {
        text = std::move(text).child(alert_detail_line(*alert.detail));
    }
    auto close =
        ui::icon_button_indexed("dismiss-alert", static_cast<int64_t>(id), "icons/close-line.svg")
            .style([](gui::Div d) {
                return std::move(d)
                    .w(gui::rems(1.25f))
                    .h(gui::rems(1.25f))
                    .opacity(0)
                    .group_hover("alert-card", [](gui::Style& s) { s.opacity = 1; });
            })
            .on_click([weak, id](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                // Without this the click would also reach the card's own handler, which asks for
                // the pane.
                w.stop_propagation();
                (void)weak.update(
                    a, [id](Alerts& al, gui::Context<Alerts>& cx) { al.dismiss(id, cx); });
            })
            .render(window, app);
    return gui::div()
        .id(gui::ElementId("alert", static_cast<int64_t>(id)))
        .group("alert-card")
        .absolute()
        .top(gui::px(pose.y))
        .right(gui::px(kCardRightInset))
        .w(gui::rems(kCardWidthRem))
        .opacity(pose.opacity)
        .flex_row()
        .items_center()
        .gap(gui::rems(0.625f))
        .p_x(gui::rems(0.75f))
        .p_y(gui::rems(0.625f))
        .rounded(gui::abs_rems(0.75f))
        .bg(alert.emphasis ? gui::rgb(role::emphasis_surface) : gui::rgb(role::surface))
        .border(1)
        .border_color(role::alert_card_border)
        .shadow({gui::BoxShadow{role::alert_shadow, {0, 8}, 24, -4},
                 gui::BoxShadow{role::alert_close_shadow, {0, 2}, 6, 0}})
        .cursor_pointer()
        .font_family("Geist")
        .on_hover([weak, id](bool over, gui::Window&, gui::App& a) {
            (void)weak.update(a, [&](Alerts& al, gui::Context<Alerts>& cx) {
                if (over) {
                    al.hovered = id;
                } else if (al.hovered == id) {
                    // When the pointer goes from one card straight to another, the new card may
                    // already have set `hovered`. Clearing it only while it still holds this id
                    // keeps that newer value.
                    al.hovered.reset();
                }
                cx.notify();
            });
        })
        .on_click([weak, id, pane](const gui::ClickEvent&, gui::Window&, gui::App& a) {
            (void)weak.update(a, [&](Alerts& al, gui::Context<Alerts>& cx) {
                // Alerts about no pane, such as an update notice, are just dismissed by the click.
                if (pane.pane_id != 0)
                    cx.emit(OpenAlertPane{pane});
                al.dismiss(id, cx);
            });
        })
        .child(
            gui::div().flex_none().text_color(gui::rgb(role::text)).child(ui::icon(alert.icon, 18)))
        .child(std::move(text))
        .child(std::move(close));
}

}  // namespace

// The slide between slots and the fade run on separate clocks: the slide counts from `moved_at`,
// the fade from `created_at` or `dismissed_at`. A card can therefore still be sliding after it has
// fully faded in.
CardPose card_pose(const Alert& alert, gui::TimePoint now) {
    CardPose pose;
    pose.y = Alerts::card_offset(alert, now);
    pose.moving = fraction_of(alert.moved_at, now, kCardMotion) < 1;
    if (alert.dismissed_at) {
        // 50 ms into the 200 ms departure p is 0.25: the card is lifted by 2 px and its opacity is
        // 1 - 0.0625 = 0.9375.
        float p = fraction_of(*alert.dismissed_at, now, kCardDeparture);
        pose.y -= 8 * p;
        pose.opacity = 1 - p * p;
        // Stays true for as long as the departing card is in the list. This keeps frames coming
        // until one of them reaches remove_departed and drops the card.
        pose.moving = true;
    } else {
        float t = fraction_of(alert.created_at, now, kCardFadeIn);
        pose.opacity = t;
        pose.moving = pose.moving || t < 1;
    }
    return pose;
}

gui::AnyElement alert_cards(const gui::Entity<Alerts>& alerts, gui::Window& window, gui::App& app) {
    gui::TimePoint now = app.now();
    // Runs before the cards are read below, so this draw already leaves out departed cards and
    // starts the fade of those just dismissed.
    alerts.update(app, [&](Alerts& a, gui::Context<Alerts>&) {
        // Alerts turned off take the cards on screen with them, not only the next ones.
        if (!alerts_enabled(app))
            a.dismiss_cards(now);
        a.remove_departed(now);
    });
    const Alerts& state = alerts.read(app);
    auto weak = alerts.downgrade();
    auto column = gui::div()
                      .id("alert-cards")
                      .absolute()
                      .top(gui::px(0))
                      .right(gui::px(0))
                      .w(gui::px(window.rem_size() * kCardWidthRem + kCardRightInset));
    bool animate = false;
    // Oldest first, so newer cards paint over older ones while they slide past.
    for (auto it = state.alerts.rbegin(); it != state.alerts.rend(); ++it) {
        CardPose pose = card_pose(*it, now);
        // One moving card is enough to ask for another frame; once all have settled, the requests
        // stop.
        animate = animate || pose.moving;
        column = std::move(column).child(card(*it, pose, weak, window, app));
    }
    if (animate)
        window.request_animation_frame();
    return column;
}

gui::AnyElement alert_detail_line(std::string detail) {
    return gui::div()
        .overflow_hidden()
        .whitespace_nowrap()
        .truncate()
        .text_size(gui::abs_rems(0.75f))
        .text_color(gui::rgb(role::muted_text))
        .child(common::visible_name(detail));
}

}  // namespace zephrin::alerts
