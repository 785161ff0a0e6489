#pragma once

// What tests of the application's shared UI need: the test platform with the built-in fonts, the
// embedded assets, the theme as launch leaves it and the component key bindings; and a check of
// the last frame against a reference image under src/<folder>/testdata.

#include <string>

#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::testing {

void install_ui_environment(gui::App& app);

// The test platform with the built-in fonts alone, for tests that install the theme and the rest
// as they need them.
void install_builtin_fonts(gui::App& app);

// Empty when the window's last frame matches src/<folder>/testdata/<name>.png; otherwise what
// differs. ZEPHRIN_UPDATE_REFERENCES=1 writes the reference instead.
std::string compare_with_reference(const gui::TestWindow& window, const std::string& folder,
                                   const std::string& name);

}  // namespace zephrin::testing
