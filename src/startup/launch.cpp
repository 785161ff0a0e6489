#include "startup/launch.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "agent/child_process.h"
#include "agent/saved/image_sweep.h"
#include "agent/state_dir.h"
#include "agent/upgrades/update_task.h"
#include "agent_glue/agent_global.h"
#include "alerts/alerts.h"
#include "app/app_window.h"
#include "app/chat_save_relay.h"
#include "app/key_bindings.h"
#include "app/texts.h"
#include "app/window_parts.h"
#include "app_glue/alert_sound.h"
#include "app_glue/app_glue.h"
#include "app_state/awake_clock.h"
#include "app_state/store.h"
#include "archived_file/archived_file.h"
#include "assets/asset_source.h"
#include "assets/assets.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/temp_ledger.h"
#include "chat/models/catalog_global.h"
#include "chat/view/chat_view.h"
#include "chrome/sidebar_motion.h"
#include "common/actions.h"
#include "common/file_watcher.h"
#include "common/system_wake.h"
#include "components/actions.h"
#include "components/highlighter/language_registry.h"
#include "components/input/actions.h"
#include "components/menu/popup_menu.h"
#include "components/root.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "components/ui/image_assets.h"
#include "diagnostics/previous_crash.h"
#include "document/document.h"
#include "file_browser/file_browser.h"
#include "file_icons/file_icons.h"
#include "file_tree/disk_hooks.h"
#include "git_diff/git_diff.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/input/keymap.h"
#include "gui/platform/platform.h"
#include "gui/window/application.h"
#include "gui/window/window.h"
#include "image_viewer/document_media.h"
#include "machines/machine_registry_global.h"
#include "markdown_preview/install.h"
#include "project_search/view.h"
#include "rate_limits/rate_limit_launch.h"
#include "recent_directories/recent_directories.h"
#include "settings/settings_global.h"
#include "simulator_view/simulator_pane.h"
#include "startup/launch_stores.h"
#include "startup/launch_warm_up.h"
#include "startup/quit.h"
#include "startup/quit_when_no_window.h"
#include "startup/settings_at_launch.h"
#include "startup/teardown_cut.h"
#include "startup/texts.h"
#include "startup/window_geometry.h"
#include "terminal/archive/terminal_archive.h"
#include "terminal/view/terminal_pane.h"
#include "updater/updater.h"
#include "usage_history/usage_state.h"
#include "video_player/video_documents.h"
#include "web_browser/web_browser.h"
#include "zoom/zoom.h"

namespace zephrin::startup {
namespace {

std::function<void(gui::App&)>& first_frame_observer() {
    static std::function<void(gui::App&)> observer;
    return observer;
}

constexpr const char* kTarget = "zephrin::app";
constexpr std::chrono::seconds kUpkeepDelay{3};
// Where the temporary files of saves under way are listed, in the state folder.
constexpr const char* kTempLedgerFolder = "saving";

void on_idle_clock(bool awake_and_unlocked) {
    log::debug(kTarget, "idle clock: {}", awake_and_unlocked ? "running" : "paused");
    app_state::awake_clock().set_running(awake_and_unlocked);
}

void on_system_wake() {
    if (common::signal_system_wake())
        log::debug(kTarget, "system woke");
    else
        log::debug(kTarget, "system woke after the application ended");
}

// What the running application holds on the main thread.
struct Shell {
    gui::App& app;
    LaunchState state;
    gui::Subscription diagnostics_quit;
    // The session store; its writer thread runs until the shell goes at the end of the run.
    std::optional<app_state::Store> session_store;
    // Brings the session writer's failures to store typed chat input to the window.
    std::shared_ptr<app::ChatSaveRelay> chat_save_relay;
    std::optional<app_state::SessionState> saved_session;
    // What the launch has to tell the user once the window shows.
    std::vector<std::string> notices;
    // The agent layer for the whole run; ended after the loop and its windows are gone.
    std::unique_ptr<agent_glue::AgentLayer> agent;
    // The main window's root view, once it exists.
    gui::WeakEntity<app::AppWindow> root;
    gui::Subscription app_quit;
    // Armed once the shutdown has written the stores; ends a teardown that hangs.
    TeardownCut teardown{};
    // The children of the adapter update thread; the quit ends them.
    std::shared_ptr<agent::ChildCancel> adapter_updates = std::make_shared<agent::ChildCancel>();
    // Background upkeep that the first frame does not need; it starts once that frame is shown.
    std::vector<std::function<void()>> after_first_frame{};
    // The main loop's watches of the termination signal and the activation socket.
    std::unique_ptr<gui::ReadableWatch> termination_watch{};
    std::unique_ptr<gui::ReadableWatch> activation_watch{};
};

// The shell of this run; the launch closure fills it on the main thread.
std::unique_ptr<Shell> g_shell;

// The diagnostics quit handler: however the application quits, the watchdog learns that the end
// is intended.
gui::Task<void> ready_task() {
    co_return;
}

gui::Task<void> notify_watchdog(gui::App&) {
    if (g_shell)
        diagnostics::notify_clean_shutdown(g_shell->state.diagnostics);
    co_return;
}

QuitSteps quit_steps(Shell& shell) {
    // Every quit starts here; from now on nothing is shown of the writer's failures.
    if (shell.chat_save_relay)
        shell.chat_save_relay->stop();
    QuitSteps steps;
    gui::App* app = &shell.app;
    auto root = shell.root;
    steps.save_session = [app, root] {
        (void)root.update(*app, [](app::AppWindow& w, gui::Context<app::AppWindow>&) {
            // A rename under way ends without its text.
            w.parts().chrome.finish_rename(tab_strip::RenameEnd::Discard);
            w.save_session();
        });
    };
    steps.close_modal_and_tasks = [app, root, updates = shell.adapter_updates] {
        (void)root.update(*app, [](app::AppWindow& w, gui::Context<app::AppWindow>& cx) {
            w.begin_quit();
            cx.notify();
        });
        // An install or version query under way ends now instead of outliving the process.
        updates->cancel();
    };
    steps.session_store = shell.session_store ? &*shell.session_store : nullptr;
    steps.release_pane_groups = [app, root] {
        (void)root.update(*app, [](app::AppWindow& w, gui::Context<app::AppWindow>&) {
            w.release_pane_groups();
        });
    };
    steps.agent_stores = agent_glue::agent_stores(*app);
    return steps;
}

// Whatever the quit did not hand over yet still reaches the disk when the teardown is cut.
void arm_teardown_cut(Shell& shell) {
    app_state::Store* store = shell.session_store ? &*shell.session_store : nullptr;
    shell.teardown.arm([store] {
        if (store)
            if (auto writer = store->submit_session_with_checkpoint())
                writer->flush_and_close();
    });
}

// After the shutdown future: the framework's own quit, which ends the loop. The framework's
// teardown joins its background workers, which an install may hold for long: the cut starts here.
gui::Task<void> close_when_shut_down(gui::App& app, common::ShutdownFuture done) {
    co_await done.wait();
    if (g_shell)
        arm_teardown_cut(*g_shell);
    if (!app.is_quitting())
        app.quit();
}

gui::Task<void> cut_teardown_after(common::ShutdownFuture done) {
    co_await done.wait();
    if (g_shell)
        arm_teardown_cut(*g_shell);
}

// The application's own quit (SIGTERM, closing the window): waits for the writers in full before
// the framework quits.
void request_quit(Shell& shell) {
    if (shutdown_started(shell.app) || shell.app.is_quitting())
        return;
    common::ShutdownFuture done = quit_app(shell.app, quit_steps(shell));
    for (gui::Window* window : gui::windows(shell.app))
        window->remove();
    shell.app.spawn([done](gui::App& app) { return close_when_shut_down(app, done); }).detach();
}

// The framework's quit, however it started: the same shutdown, bounded by the framework's limit.
gui::Task<void> app_quit_handler(gui::App& app) {
    if (!g_shell || !g_shell->root.upgrade())
        return ready_task();
    return cut_teardown_after(quit_app(app, quit_steps(*g_shell)));
}

// Brings the application and its windows to the front; the answer to an activation request.
void activate_application(Shell& shell) {
    log::info(kTarget, "activation request: bringing the application to the front");
    if (const auto* platform = shell.app.try_global<gui::PlatformGlobal>();
        platform && platform->platform) {
        platform->platform->activate();
    }
    for (gui::Window* window : gui::windows(shell.app))
        window->activate();
}

// A moment after the first frame, so that neither the first frame nor the first keys wait for it.
gui::Task<void> start_upkeep_later(gui::App& app) {
    co_await gui::timer(kUpkeepDelay);
    if (!g_shell || app.is_quitting() || shutdown_started(app))
        co_return;
    for (auto& start : std::exchange(g_shell->after_first_frame, {}))
        start();
    // What the launch allocated for a moment (files read, fonts and pictures decoded, the first
    // layouts) lies free in the heaps; give those pages back rather than keep them for good.
    ::malloc_trim(0);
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
    options.min_size = kMinimumWindowSize;
    options.title = text::kWindowTitle;
    // The window model, restored from the saved session, inside the Root.
    app_state::Path home = shell.state.folder;
    app_state::Store* store = shell.session_store ? &*shell.session_store : nullptr;
    const bool restored = shell.saved_session.has_value();
    auto app_window = app::AppWindow::create(shell.app, app_state::awake_clock(),
                                             std::move(shell.saved_session), home, store);
    shell.saved_session.reset();
    shell.root = app_window.downgrade();
    app::install_closed_chat_alerts(shell.app, app_window.downgrade());
    // The restored (or first) window state is the session from now on.
    shell.app.update(app_window,
                     [&shell, restored](app::AppWindow& w, gui::Context<app::AppWindow>&) {
                         w.set_quit([] {
                             if (g_shell)
                                 request_quit(*g_shell);
                         });
                         if (!restored)
                             w.parts().opener.open_initial_tab();
                         w.save_session();
                         w.parts().modal.require_terms();
                         for (auto& notice : shell.notices)
                             w.post_notice(std::move(notice));
                         shell.notices.clear();
                     });
    if (restored) {
        // The saved place and size; where the display server decides placement (Wayland) the
        // window is centred all the same.
        const auto& g = shell.app.read(app_window).geometry();
        std::vector<gui::Display> displays;
        if (const auto* platform = shell.app.try_global<gui::PlatformGlobal>();
            platform && platform->platform)
            displays = platform->platform->displays();
        auto opening = saved_window_bounds(g, displays);
        options.bounds = opening.bounds;
        options.centered = opening.centered;
        options.state = g.fullscreen  ? gui::WindowState::Fullscreen
                        : g.maximized ? gui::WindowState::Maximized
                                      : gui::WindowState::Normal;
    }
    auto root = shell.app.new_entity<components::Root>(components::Root::wrapping(app_window));
    auto window = gui::open_window(shell.app, options, gui::root_view(root));
    if (!window.ok()) {
        // Without its window nothing of the app can be used or shown: the process ends, with a
        // crash report, rather than running on unseen.
        std::fprintf(stderr, "%s%s\n", text::kNoMainWindow, window.error().to_string().c_str());
        panic(text::kWindowRefused);
    }
    // The close button asks the window, which quits or asks first; it never closes by itself.
    (*window)->on_should_close([weak = app_window.downgrade()](gui::Window&, gui::App& app) {
        bool alive = weak.update(app,
                                 [](app::AppWindow& w, gui::Context<app::AppWindow>& c) {
                                     w.parts().saves.request_close({workbench::CloseKind::Window});
                                     c.notify();
                                 })
                         .ok();
        return !alive;
    });
    // Moves and resizes are part of the session.
    (*window)->on_bounds_changed([weak = app_window.downgrade()](gui::Window& w, gui::App& app) {
        const auto& native = w.native();
        auto b = native.bounds();
        app_state::WindowState g{b.origin.x,
                                 b.origin.y,
                                 b.size.width,
                                 b.size.height,
                                 native.is_maximized(),
                                 native.is_fullscreen()};
        if (native.is_maximized() || native.is_fullscreen()) {
            // The size to come back to is the last normal one.
            if (auto current = weak.upgrade()) {
                const auto& last = app.read(*current).geometry();
                g.x = last.x, g.y = last.y, g.width = last.width, g.height = last.height;
            }
        }
        (void)weak.update(
            app, [&g](app::AppWindow& aw, gui::Context<app::AppWindow>&) { aw.set_geometry(g); });
    });
    // Closing the main window quits; a pane's pop-out window closing does not.
    gui::on_window_closed(shell.app, [main = (*window)->id()](uint64_t id, gui::App&) {
        if (g_shell && id == main)
            request_quit(*g_shell);
    });
    (*window)->on_next_frame([](gui::Window&, gui::App& app) {
        if (!g_shell || app.is_quitting() || shutdown_started(app))
            return;
        // Drawing the icon is no part of the first frame; task switchers pick it up from here.
        zephrin_set_app_icon();
        // Its first refresh starts the harness adapters (and installs a missing one, with npm),
        // so it waits with the other upkeep; the window shows the meter from then on.
        g_shell->after_first_frame.push_back([&app] {
            rate_limits::install_usage_meter(app);
            (void)g_shell->root.update(
                app, [](app::AppWindow&, gui::Context<app::AppWindow>& c) { c.notify(); });
        });
        app.spawn([](gui::App& a) { return start_upkeep_later(a); }).detach();
    });
    if (first_frame_observer())
        (*window)->on_next_frame([](gui::Window&, gui::App& app) { first_frame_observer()(app); });
}

// ---------------------------------------------------------------------------------------------
// THEME STEP. The one Theme, its palette applied three times in a fixed order: after the scroller
// preference, after the built-in fonts (registered before the loop started), and after the
// transparent-background setting; then the rem size from the zoom font size.
// ---------------------------------------------------------------------------------------------
void install_theme(Shell& shell) {
    namespace theme = components::theme;
    gui::App& app = shell.app;
    theme::Theme::install(app);
    theme::apply_launch_defaults(theme::Theme::global_mut(app));
    theme::Theme::apply_palette(app);
    const auto& config = app.global<settings::Settings>().config();
    theme::set_transparent_background_active(config.transparent_background);
    theme::Theme::apply_palette(app);
    // The zoom: the setting's base size, in the theme too.
    zoom::Zoom::install(app);
    file_icons::install_file_icons(app);
    updater::Updater::install(app);
}

// Every menu uses the rem-based metrics and the glass. Until the native-view cover frames of the
// shared application UI exist, a menu's region goes straight to the window's cover frames.
void install_popup_menu_style(Shell& shell) {
    components::menu::PopupMenuStyle style;
    style.icon_color = [](gui::App&) { return role::muted_text_hsla; };
    style.cover = [](gui::Bounds<> bounds, gui::Window& window, gui::App&) {
        window.push_cover_frame(bounds);
    };
    shell.app.set_global(std::move(style));
}

void install_component_key_bindings(Shell& shell) {
    for (const auto& problem : components::install_key_bindings(shell.app))
        log::warn(kTarget, "{}", problem);
}

// The harness adapters are kept current on a thread of their own for the whole run; its children
// (npm) belong to a cancel the quit triggers. A thread that cannot start costs only this run's
// updates.
void start_adapter_updates(const std::shared_ptr<agent::ChildCancel>& cancel,
                           std::shared_ptr<agent::AgentStores> stores) {
    try {
        std::thread([cancel, stores = std::move(stores)] {
            agent::update_harness_adapters(*stores, *cancel);
        }).detach();
    } catch (const std::system_error& e) {
        log::warn(kTarget, "{}{}", text::kNoAdapterUpdateThread, e.what());
    }
}

// The main loop watches the termination pipe and the activation socket itself, so neither needs
// a thread waiting on it; a signal or a launch that came before the loop was up is found at once.
void listen_for_quit_and_activation(Shell& shell) {
    const auto* global = shell.app.try_global<gui::PlatformGlobal>();
    if (!global || !global->platform)
        return;
    gui::Platform& platform = *global->platform;
    shell.termination_watch = platform.watch_readable(shell.state.termination.fd(), [] {
        if (!g_shell || !g_shell->state.termination.take())
            return;
        // Only the first SIGTERM starts the quit; later ones find nobody watching.
        g_shell->termination_watch.reset();
        request_quit(*g_shell);
    });
    if (!shell.state.activations.listening())
        return;
    shell.activation_watch = platform.watch_readable(shell.state.activations.fd(), [] {
        if (!g_shell)
            return;
        const bool requested = g_shell->state.activations.take();
        if (!g_shell->state.activations.listening())
            g_shell->activation_watch.reset();
        if (requested)
            activate_application(*g_shell);
    });
}

}  // namespace

// Qt picks its display connection from these; without any, it could only abort.
bool display_available() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

void finish_launching(LaunchState state, gui::App& app, LaunchStores& launch_stores) {
    g_shell = std::make_unique<Shell>(Shell{app, std::move(state), {}, {}, {}, {}, {}, {}, {}, {}});
    Shell& shell = *g_shell;
    zephrin_observe_idle_clock(on_idle_clock);
    app.set_global(alerts::AlertSound{[] {
        std::string_view clip = assets::alert_sound();
        return zephrin_play_sound(reinterpret_cast<const unsigned char*>(clip.data()), clip.size());
    }});
    app.dispatcher().post_background([folder = shell.state.diagnostics.session_folder] {
        diagnostics::check_previous_crash(folder);
    });
    common::start_system_wake_relay(app);
    zephrin_observe_system_wake(on_system_wake);
    shell.diagnostics_quit = app.on_quit(notify_watchdog);
    shell.app_quit = app.on_quit(app_quit_handler);
    // Raster assets (the harness logos) decode through the platform's image readers.
    app.set_global(ui::platform_image_asset_decoder());

    // The stores opened beside the display connection (launch_stores.h); the launch waits for
    // them here, before the first of them is needed.
    OpenedStores opened = launch_stores.take();
    const auto& state_dir = opened.state_dir;
    // The temporary files of interrupted saves went before the stores opened (run_until_quit).
    if (state_dir)
        app.set_global(TempLedger{*state_dir / kTempLedgerFolder});
    // Settings before any window: config.json was read (or written with defaults) once, beside
    // the display connection with the stores; here it gets its writer.
    settings::install_settings(app, load_settings_at_launch(state_dir, std::move(opened.settings)));
    machines::install_machine_registry(app, state_dir);
    chat::install_catalog(app, std::move(opened.catalog));
    usage_history::start_usage_reader(app, state_dir);
    recent_directories::start_at_launch(app, state_dir);
    // Its notices ("Settings unavailable: …" now, a failed save later) wait in its channel for
    // the main window, which shows them as they come.
    install_theme(shell);
    // The sidebars' slide follows the settings from here on.
    chrome::install_sidebar_motion(app);
    install_popup_menu_style(shell);
    install_component_key_bindings(shell);
    // The text input's own rows, and the languages code is highlighted in.
    input::input_key_bindings(app);
    app::register_global_key_bindings(app);
    markdown_preview::install(app);
    components::register_highlight_languages();
    // The agent layer's stores: the session writer, which outlives the layer, shares them.
    auto stores = opened.agent_stores;
    // The updates run npm and node, which would compete with the first frame for the processor.
    shell.after_first_frame.push_back(
        [cancel = shell.adapter_updates, stores] { start_adapter_updates(cancel, stores); });
    shell.chat_save_relay = std::make_shared<app::ChatSaveRelay>(app);
    opened.chat_save_failures->attach(
        [relay = shell.chat_save_relay](const std::string& error) { relay->report(error); });
    auto& launched = opened.session;
    if (launched.restore_message) {
        log::warn(kTarget, "{}", *launched.restore_message);
        shell.notices.push_back(*launched.restore_message);
    }
    for (const auto& notice : launched.notices)
        log::warn(kTarget, "{}", notice);
    shell.session_store.emplace(std::move(launched.store));
    terminal_archive::install_at_launch(app, std::move(opened.terminal_archive));
    shell.saved_session = std::move(launched.session);
    // Once per start, beside everything else: image files that nothing names any more go. Only
    // with a saved session, since the sweep must know everything that names an image.
    if (shell.saved_session) {
        shell.after_first_frame.push_back([&app, session = *shell.saved_session, stores]() mutable {
            app.dispatcher().post_background([session = std::move(session), stores] {
                std::string text;
                std::optional<std::string> json;
                if (session.write_json(*stores, text).ok())
                    json = std::move(text);
                agent::sweep_image_store(*stores, json);
            });
        });
    }
    // Saved idle deadlines move onto this process's awake clock before any tab is rebuilt.
    if (shell.saved_session && launched.checkpoint)
        app_state::awake_clock().restore(*launched.checkpoint, shell.saved_session->tabs,
                                         shell.saved_session->closed_chats);

    // Before any window, so the views find it.
    shell.agent = std::make_unique<agent_glue::AgentLayer>(app, stores);
    // The usage meter comes after the agent layer, whose limits writer it saves through, and
    // after the first frame (open_main_window); its reads never hold a quit.
    terminal_view::register_terminal_pane(app);
    chat::register_chat_pane(app);
    document::register_document_pane(app);
    video_player::install(app);
    image_viewer::install(app);
    archived_file::register_archived_pane(app);
    git_diff::register_git_diff_pane(app);
    project_search::view::register_project_search_pane(app);
    web_browser::register_web_browser_pane(app);
    file_browser::register_file_browser_pane(app);
    simulator_view::register_simulator_pane(app);
    // File trees follow the disk through the shared watcher; without one they still list.
    if (auto watcher = common::file_watcher(app))
        file_tree::use_watcher(std::move(watcher).value());
    file_tree::use_ignore_rules();
    open_main_window(shell);
    // The application ends with its last window, pop-outs included; its own quit, already under
    // way, waits for the writers in full and is not cut short by the framework's.
    gui::on_window_closed(app, [](uint64_t, gui::App& a) {
        if (!shutdown_started(a))
            startup::quit_when_no_window(a);
    });
    listen_for_quit_and_activation(shell);
    // Where the Linux modifier policy put a binding elsewhere than written, for whoever reads
    // the log after a key did not do what a table said.
    for (const auto& m : app.default_global<gui::Keymap>().moved_bindings())
        log::debug(kTarget, "key moved: \"{}\" {} [{}] -> {} {} ({})", m.written, m.action,
                   m.context, m.keys.empty() ? "unreachable" : m.keys, m.where, m.reason);
    log::info(kTarget, "launch finished");
}

void observe_first_frame(std::function<void(gui::App&)> observer) {
    first_frame_observer() = std::move(observer);
}

int run_until_quit(LaunchState state) {
    if (!display_available()) {
        std::fprintf(stderr, "%s%s\n", text::kNoMainWindow, text::kNoDisplay);
        diagnostics::notify_clean_shutdown(state.diagnostics);
        return 1;
    }
    // What a save killed in the middle left beside its file goes before anything saves again;
    // this process holds the instance lock, so no other one is writing. Every store lives in the
    // state folder, looked up once here.
    auto state_dir = agent::agent_state_dir();
    if (state_dir) {
        if (const size_t removed = sweep_temp_ledger(*state_dir / kTempLedgerFolder))
            log::info(kTarget, "removed {} temporary files of interrupted saves", removed);
    }
    // Beside the display connection and the window's set-up, until the loop has ended.
    LaunchStores launch_stores(std::move(state_dir));
    LaunchWarmUp warm_up;
    common::register_actions();
    gui::ApplicationOptions options;
    options.fonts = assets::builtin_font_files();
    options.font_failure = text::kFontsRefused;
    options.assets = assets::embedded_asset_source();
    // The launch closure: called once, on the main thread, when the loop is up.
    auto launch_state = std::make_shared<LaunchState>(std::move(state));
    gui::run_application(std::move(options), [launch_state, &launch_stores](gui::App& app) {
        finish_launching(std::move(*launch_state), app, launch_stores);
    });
    // The loop and its dispatcher are gone: nothing may be posted to them any more.
    if (g_shell) {
        if (g_shell->chat_save_relay)
            g_shell->chat_save_relay->stop();
        g_shell->termination_watch.reset();
        g_shell->activation_watch.reset();
        // Usually armed by the quit already; a loop that ended some other way gets it here.
        arm_teardown_cut(*g_shell);
        // Before the session writer: agent tasks winding down may still save conversations.
        g_shell->agent.reset();
        g_shell->teardown.finished();
        // Flushes and closes the session writer before the process ends.
        g_shell->session_store.reset();
    }
    return 0;
}

}  // namespace zephrin::startup
