#pragma once

// Starting the application on the real platform: the Qt event loop hosts the foreground executor,
// the built-in fonts are registered (a refusal is fatal), and the asset source is installed.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gui/app/app.h"
#include "gui/core/asset_source.h"
#include "gui/text/font_file.h"

namespace gui {

struct ApplicationOptions {
    std::vector<FontFile> fonts;
    std::shared_ptr<const AssetSource> assets;
    // What the process ends with when the text system refuses `fonts` (the cause goes to
    // standard error first): an application without its own fonts cannot draw anything.
    std::string font_failure = "could not register the built-in fonts";
};

// Runs until the app quits; `on_launch(App&)` runs once on the main thread when the loop is up.
// Windows still open at the end are closed before the app goes away.
void run_application(ApplicationOptions options, std::function<void(App&)> on_launch);

}  // namespace gui
