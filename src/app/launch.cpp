#include "app/launch.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_glue.h"
#include "app/texts.h"
#include "base/log.h"
#include "diagnostics/previous_crash.h"
#include "gui/executor/dispatcher.h"
#include "gui/platform/platform.h"
#include "gui/platform/qt/qt_platform.h"
#include "gui/scene/scene.h"

namespace zephrin::app {
namespace {

constexpr const char* kTarget = "zephrin::app";

void on_idle_clock(bool awake_and_unlocked) {
    log::debug(kTarget, "idle clock: {}", awake_and_unlocked ? "running" : "paused");
}

void on_system_wake() {
    log::debug(kTarget, "system woke");
}

// What the running application holds on the main thread.
struct Shell {
    gui::Platform& platform;
    LaunchState state;
    std::unique_ptr<gui::PlatformWindow> window;
    bool quitting = false;
};

// The shell of this run; the launch closure fills it on the main thread.
std::unique_ptr<Shell> g_shell;

// The orderly quit as far as this run has it: the watchdog learns that the end is intended, then
// the loop ends.
void request_quit(Shell& shell) {
    if (shell.quitting)
        return;
    shell.quitting = true;
    log::info(kTarget, "quitting");
    diagnostics::notify_clean_shutdown(shell.state.diagnostics);
    shell.platform.quit();
}

// Brings the application and its windows to the front; the answer to an activation request.
void activate_application(Shell& shell) {
    log::info(kTarget, "activation request: bringing the application to the front");
    shell.platform.activate();
    if (shell.window)
        shell.window->activate();
}

// ---------------------------------------------------------------------------------------------
// WINDOW STEP. The one main window: 1100 × 740 centred, at least 800 × 480, titled "Zephrin".
// Until the root view exists it shows an empty surface; the root view, saved geometry and the
// session restore take this place.
// ---------------------------------------------------------------------------------------------
void open_main_window(Shell& shell) {
    gui::WindowOptions options;
    options.bounds = {{0, 0}, {1100, 740}};
    options.centered = true;
    options.min_size = gui::Size<>{800, 480};
    options.title = text::kWindowTitle;
    auto window = shell.platform.open_window(options);
    if (!window.ok()) {
        std::fprintf(stderr, "%s%s\n", text::kNoMainWindow, window.error().to_string().c_str());
        request_quit(shell);
        return;
    }
    shell.window = std::move(*window);
    gui::PlatformWindow* w = shell.window.get();
    w->on_frame = [w] {
        gui::Scene scene;
        gui::Quad background;
        background.bounds = {{0, 0}, w->content_size()};
        background.background = gui::rgb(0x17181c);
        scene.paint_quad(background);
        scene.finish();
        w->present(scene);
    };
    // Closing the whole window quits.
    w->on_should_close = [] { return true; };
    w->on_close = [] {
        if (g_shell)
            request_quit(*g_shell);
    };
    w->request_frame();
}

// Channel arrivals wake the main loop; the work itself runs there.
void listen_for_quit_and_activation(Shell& shell) {
    gui::Dispatcher& dispatcher = shell.platform.dispatcher();
    shell.state.termination.set_on_ready([&dispatcher] {
        dispatcher.post([] {
            if (g_shell && g_shell->state.termination.try_recv())
                request_quit(*g_shell);
        });
    });
    shell.state.activations.set_on_ready([&dispatcher] {
        dispatcher.post([] {
            if (g_shell && g_shell->state.activations.try_recv())
                activate_application(*g_shell);
        });
    });
    // Anything that arrived before the loop was listening.
    if (shell.state.termination.try_recv())
        request_quit(shell);
    if (shell.state.activations.try_recv())
        activate_application(shell);
}

// Qt picks its display connection from these; without any, it could only abort.
bool display_available() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

void finish_launching(LaunchState state, gui::Platform& platform) {
    g_shell = std::make_unique<Shell>(Shell{platform, std::move(state), nullptr, false});
    Shell& shell = *g_shell;
    zephrin_set_app_icon();
    zephrin_observe_idle_clock(on_idle_clock);
    platform.dispatcher().post_background([folder = shell.state.diagnostics.session_folder] {
        diagnostics::check_previous_crash(folder);
    });
    zephrin_observe_system_wake(on_system_wake);

    open_main_window(shell);
    listen_for_quit_and_activation(shell);
}

int run_application(LaunchState state) {
    if (!display_available()) {
        std::fprintf(stderr, "%s%s\n", text::kNoMainWindow, text::kNoDisplay);
        diagnostics::notify_clean_shutdown(state.diagnostics);
        return 1;
    }
    gui::QtPlatform platform;
    // The launch closure: called once, on the main thread, when the loop is up.
    auto launch_state = std::make_shared<LaunchState>(std::move(state));
    platform.run(
        [&platform, launch_state] { finish_launching(std::move(*launch_state), platform); });
    return 0;
}

}  // namespace zephrin::app
