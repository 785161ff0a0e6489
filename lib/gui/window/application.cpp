/*
 * Sets up the platform, fonts and app globals, runs the event loop until the app quits, then
 * closes the remaining windows. The app and its exit hook use the platform, so the platform is
 * declared first and destroyed last.
 */
#include "gui/window/application.h"

#include <cstdio>

#include "base/panic.h"
#include "gui/element/svg.h"
#include "gui/platform/platform_text_system.h"
#include "gui/platform/qt/qt_platform.h"
#include "gui/window/window.h"

namespace gui {

void run_application(ApplicationOptions options, std::function<void(App&)> on_launch) {
    QtPlatform platform;
    App app(platform.dispatcher());
    // Registered before the framework's text system wraps the platform's, so nothing was cached.
    if (!options.fonts.empty()) {
        auto added = platform.text_system()->add_font_files(options.fonts);
        if (!added) {
            std::fprintf(stderr, "%s: %s\n", options.font_failure.c_str(),
                         added.error().to_string().c_str());
            zephrin::panic(options.font_failure);
        }
    }
    // This one text service is shared through the global, so its users also share its line cache.
    auto text = std::make_shared<TextSystem>(platform.text_system());
    app.set_global(PlatformGlobal{&platform, text});
    app.set_global(AssetSourceGlobal{options.assets});
    app.set_exit_hook([&platform] { platform.quit(); });
    platform.run([&] { app.batch([&](App& a) { on_launch(a); }); });
    // Windows refer to the app; they go first.
    if (auto* registry = app.try_global<WindowRegistry>()) {
        app.update_global<WindowRegistry>([](WindowRegistry& r, App&) { r.windows.clear(); });
        (void)registry;
    }
}

}  // namespace gui
