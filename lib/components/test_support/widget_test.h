#pragma once

// What widget tests share: a test app with the built-in fonts, the interface icons, the theme as
// launch leaves it, the component actions and key bindings, and a reference-image check.

#include <memory>
#include <string>

#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::components::testing {

// Installs the test platform with the built-in fonts, the icon assets, the theme after launch
// (fonts, 13 px text, palette) and the component key bindings, once per app.
void install_widget_environment(gui::App& app);

// Empty when the window's last frame matches lib/components/testdata/<name>.png; otherwise what
// differs. ZEPHRIN_UPDATE_REFERENCES=1 writes the reference instead.
std::string compare_with_reference(const gui::TestWindow& window, const std::string& name);

}  // namespace zephrin::components::testing
