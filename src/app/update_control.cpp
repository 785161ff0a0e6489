/*
 * Turns the updater's app-wide state into an alert, a pill-shaped button and a corner notice, and
 * holds no update state of its own. A manual check runs as a detached task that pushes its alert
 * through the window's link once the check ends. Drawing reads the updater afresh on each call,
 * and the clicks go straight back to the updater, so its status alone decides what appears next.
 * Without an installed updater the drawing functions return an empty element. The class needs its
 * install call before anything else, since its other methods dereference the stored pointers.
 */
#include "app/update_control.h"

#include "alerts/alerts.h"
#include "app/alerts_host.h"
#include "app/window_frame.h"
#include "app/window_services.h"
#include "components/icon.h"
#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "updater/texts.h"
#include "updater/updater.h"

namespace zephrin::app {
namespace {

using updater::Updater;
using updater::UpdateStatus;

// Packs the color as RGBA with the alpha in the lowest byte: 0x123456 with alpha 0x58 becomes
// 0x12345658. The color must be plain 24-bit RGB, as the shift drops anything above that.
gui::Hsla with_alpha(uint32_t rgb, uint8_t alpha) {
    return gui::rgba((rgb << 8) | alpha);
}

// The link and the check are taken by value, so they live in the coroutine across the wait. The
// alerts host and the app are references and must outlive the task.
gui::Task<void> show_update_check_result(WindowLink link, AlertsHost& alerts, gui::App& app,
                                         gui::Task<updater::CheckOutcome> check) {
    updater::CheckOutcome outcome = co_await check;
    // Filled by both outcomes that go on to the push; the third returns first, so the dereference
    // below finds a value.
    std::optional<alerts::AlertContent> content;
    switch (outcome) {
        case updater::CheckOutcome::UpToDate:
            content = alerts::AlertContent{updater::texts::kUpToDate,
                                           std::string(updater::texts::kCurrentVersionBody),
                                           updater::texts::kUpToDateIcon, true};
            break;
        case updater::CheckOutcome::Failed:
            content = alerts::AlertContent{updater::texts::kCouldntCheck, std::nullopt,
                                           updater::texts::kFailedIcon, true};
            break;
        // A known update raises no alert.
        case updater::CheckOutcome::UpdateKnown:
            co_return;
    }
    (void)link.update(
        app, [&] { alerts.push(*content); }, WindowLink::Redraw::No);
}

}  // namespace

// Keeps plain pointers without owning them, so both objects must outlive this one.
void UpdateControl::install(WindowServices& window, AlertsHost& alerts) {
    window_ = &window;
    alerts_ = &alerts;
}

void UpdateControl::check_for_updates() {
    gui::App& app = window_->app();
    auto check = Updater::check_for_updates(app, true);
    if (!check)
        return;
    // Detached because nothing here keeps the task: it has to run to its end without a holder.
    app.foreground_executor()
        .spawn(show_update_check_result(window_->link(), *alerts_, app, std::move(*check)))
        .detach();
}

gui::AnyElement render_update_button(std::string id, gui::App& app) {
    if (!app.has_global<Updater>())
        return gui::div();
    const Updater& u = Updater::global(app);
    // An unset flag counts the same as false; only a set, true one means a check is running.
    bool manual = u.checking && *u.checking;
    // The look shared by all states. One color serves border, background and text at different
    // alphas, and the caller picks the background's.
    auto pill = [&](uint32_t color, uint8_t bg) {
        return gui::div()
            .id(id)
            .flex_row()
            .items_center()
            .gap(gui::rems(0.375f))
            .h(gui::rems(1.5f))
            .p_x(gui::rems(0.625f))
            .rounded(gui::abs_px(999))
            .border(gui::Pixels(1))
            .border_color(with_alpha(color, 0x58))
            .bg(with_alpha(color, bg))
            .text_size(gui::abs_rems(0.75f))
            .text_color(with_alpha(color, 0xFF));
    };
    switch (u.status) {
        case UpdateStatus::Idle:
            // With no update, only a running check is drawn, as an empty pill of fixed width.
            if (!manual)
                return gui::div();
            return pill(role::accent, 0x14).w(gui::rems(4));
        case UpdateStatus::Available: {
            // A running check hides the update button behind the checking pill, which has no click
            // handler.
            if (manual)
                return pill(role::accent, 0x14).w(gui::rems(4));
            if (auto refusal = updater::update_refusal(u)) {
                // An install the app cannot replace, or a build that could not check what it
                // downloads, is not offered an update; the control says why.
                return pill(role::accent, 0x14).child(gui::text(std::string(*refusal)));
            }
            return pill(role::accent, 0x14)
                .cursor(gui::CursorStyle::PointingHand)
                .hover([](gui::Style& s) { s.background = with_alpha(role::accent, 0x28); })
                .on_click([](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    Updater::install_update(a);
                })
                .child(components::icon_base()
                           .path("icons/arrow-up-circle-fill.svg")
                           .size(components::ComponentSize::custom_size(gui::abs_px(14)))
                           .color(with_alpha(role::accent, 0xFF)))
                .child(gui::text(updater::texts::kUpdate));
        }
        case UpdateStatus::Installing: {
            // Keeps the bar inside the pill: a progress of 1.3 fills it fully, -0.2 leaves it
            // empty and 0.4 fills two fifths. The pill's side padding is set to zero below so that
            // the fraction is taken of its whole inner width.
            float fraction = std::clamp(u.progress, 0.0f, 1.0f);
            return pill(role::accent, 0x14)
                .w(gui::rems(4))
                .p_x(gui::px(0))
                .child(gui::div()
                           .h_full()
                           .w(gui::fraction(fraction))
                           .rounded(gui::abs_px(999))
                           .bg(with_alpha(role::accent, 0xFF)));
        }
        case UpdateStatus::ReadyToRestart:
            // Border and background keep the success color, while text and icon take the separate
            // success text color.
            return pill(role::success, 0x10)
                .text_color(gui::rgb(role::success_text))
                .cursor(gui::CursorStyle::PointingHand)
                .on_click([](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    Updater::relaunch_after_exit(a);
                })
                .child(components::icon_base()
                           .path(updater::texts::kRestartIcon)
                           .size(components::ComponentSize::custom_size(gui::abs_px(14)))
                           .color(gui::rgb(role::success_text)))
                .child(gui::text(updater::texts::kRestart));
    }
    // Every case above returns, so only a status outside the listed values gets here.
    return gui::div();
}

gui::AnyElement UpdateControl::render(const Frame& frame) const {
    gui::App& app = window_->app();
    if (!app.has_global<Updater>())
        return gui::div();
    const Updater& u = Updater::global(app);
    // Spans its whole container, so that the control and the notice can be placed from its edges.
    auto layer = gui::div().absolute().left(gui::px(0)).top(gui::px(0)).size_full();
    // The same condition under which the button draws something, so no empty holder is added to
    // the sidebar.
    bool shown = u.status != UpdateStatus::Idle || (u.checking && *u.checking);
    if (shown && frame.with_tabs && !frame.bar) {
        layer = std::move(layer).child(gui::div()
                                           .absolute()
                                           .left(gui::px(12))
                                           .bottom(gui::px(48))
                                           .child(render_update_button("sidebar-update", app)));
    }
    // Stricter than the sidebar's condition: a check running while the status is idle shows there
    // but not as a notice.
    if (u.notice_visible && u.status != UpdateStatus::Idle) {
        // The release may be unset; the title is then the bare app name, otherwise the version
        // follows it, as in 1.2.0 after the name.
        std::string title = u.release ? "Zephrin " + u.release->version : std::string("Zephrin");
        auto dismiss = gui::div()
                           .id("update-notice-dismiss")
                           .cursor(gui::CursorStyle::PointingHand)
                           .on_click([](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                               Updater::dismiss(a);
                           })
                           .child(components::icon_base()
                                      .path("icons/close-line.svg")
                                      .size(components::ComponentSize::custom_size(gui::abs_px(14)))
                                      .color(gui::rgb(role::muted_text)));
        // The sidebar's control can be on screen at the same time, so the button here gets an
        // element id of its own.
        layer = std::move(layer).child(gui::div()
                                           .id("update-notice")
                                           .absolute()
                                           .right(gui::px(16))
                                           .bottom(gui::px(16))
                                           .flex_row()
                                           .items_center()
                                           .gap(gui::rems(0.75f))
                                           .p(gui::rems(0.75f))
                                           .rounded(gui::abs_px(10))
                                           .bg(gui::rgb(role::surface))
                                           .border(gui::Pixels(1))
                                           .border_color(gui::rgb(role::border))
                                           .text_size(gui::abs_rems(0.8125f))
                                           .text_color(gui::rgb(role::bright_text))
                                           .child(gui::text(std::move(title)))
                                           .child(render_update_button("notice-update", app))
                                           .child(std::move(dismiss)));
    }
    return layer;
}

}  // namespace zephrin::app
