#include "startup/launch_warm_up.h"

#include <pthread.h>

#include <system_error>

#include "chat/images/start_sky.h"
#include "gui/platform/platform_text_system.h"
#include "tab_strip/time_labels.h"

namespace zephrin::startup {

LaunchWarmUp::LaunchWarmUp() {
    try {
        thread_ = std::thread([] {
            ::pthread_setname_np(::pthread_self(), "launch-warm-up");
            // In the order the first frame asks for them: the tab list's time labels, a new
            // chat's start view, then the first glyphs drawn.
            (void)tab_strip::local_zone();
            (void)chat::sky_alpha();
            gui::load_system_font_configuration();
        });
    } catch (const std::system_error&) {
        // Nothing is lost: the main thread makes each of them when it first needs it.
    }
}

LaunchWarmUp::~LaunchWarmUp() {
    if (thread_.joinable())
        thread_.join();
}

}  // namespace zephrin::startup
