/*
 * Asks the framework to quit on the next main-loop turn when no window is left.
 */
#include "startup/quit_when_no_window.h"

#include "gui/app/app.h"
#include "gui/window/window.h"

namespace zephrin::startup {

void quit_when_no_window(gui::App& app) {
    if (!gui::windows(app).empty())
        return;
    app.defer_to_next_turn([](gui::App& a) { a.quit(); });
}

}  // namespace zephrin::startup
