/*
 * Builds the window that explains a failed start and runs a separate application loop for it.
 * show_startup_failure first decides whether anyone could see and close a window, then opens one
 * around startup_failure_view. The Quit button, the close button and a window that fails to open
 * each end the loop through the application's quit, which lets the call return.
 */
#include "startup/failure_window.h"

#include <cstdlib>
#include <string_view>

#include "assets/asset_source.h"
#include "assets/assets.h"
#include "components/theme/roles.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/window/application.h"
#include "gui/window/window.h"
#include "startup/launch.h"
#include "startup/texts.h"

namespace zephrin::startup {

// The empty flex_1 child takes up the spare height and so pushes the button row to the bottom
// edge. The ids let tests find the message and the button.
gui::AnyElement startup_failure_view(const std::string& message) {
    return gui::div()
        .id("startup-failure")
        .size_full()
        .flex_col()
        .gap(gui::px(14))
        .p(gui::px(24))
        .bg(gui::rgb(role::failure_background))
        .text_color(gui::rgb(role::failure_text))
        .font_family("Geist")
        .text_size(gui::abs_px(14))
        .child(gui::div()
                   .text_size(gui::abs_px(17))
                   .font_weight(gui::FontWeight::Semibold)
                   .child(gui::text(text::kStartFailedHeading)))
        .child(gui::div().id("failure-message").child(gui::text(message)))
        .child(gui::div()
                   .text_color(gui::rgb(role::failure_muted_text))
                   .child(gui::text(text::kStartFailedHint)))
        .child(gui::div().flex_1())
        .child(gui::div().flex_row().justify_end().child(
            gui::div()
                .id("failure-quit")
                .p_x(gui::px(16))
                .p_y(gui::px(6))
                .rounded(gui::abs_px(6))
                .bg(gui::rgb(role::failure_button))
                .text_color(gui::rgb(role::white))
                .cursor_pointer()
                .on_click([](const gui::ClickEvent&, gui::Window&, gui::App& app) { app.quit(); })
                .child(gui::text(text::kQuit))));
}

void show_startup_failure(const std::string& message) {
    // A platform without a screen (tests, headless runs) would wait for a click nobody can make.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // QT_QPA_PLATFORM alone satisfies display_available, so these two values need a check of their
    // own.
    if (!display_available() || (platform && (std::string_view(platform) == "offscreen" ||
                                              std::string_view(platform) == "minimal")))
        return;
    gui::ApplicationOptions options;
    options.fonts = assets::builtin_font_files();
    options.font_failure = text::kFontsRefused;
    options.assets = assets::embedded_asset_source();
    // Each callback holds its own copy of the message, so neither depends on the caller's string.
    gui::run_application(std::move(options), [message](gui::App& app) {
        gui::WindowOptions window;
        window.title = text::kWindowTitle;
        window.bounds = {{0, 0}, {520, 220}};
        window.centered = true;
        auto opened = gui::open_window(app, window, [message](gui::Window&, gui::App&) {
            return startup_failure_view(message);
        });
        // Without a window nobody could press Quit, and the loop would keep the process waiting.
        if (!opened.ok()) {
            app.quit();
            return;
        }
        (*opened)->on_should_close([](gui::Window&, gui::App& a) {
            // Quits explicitly, then returns true to let the window close.
            a.quit();
            return true;
        });
    });
}

}  // namespace zephrin::startup
