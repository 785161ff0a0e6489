/*
 * Prepares an app for UI tests by installing the test platform with the built-in fonts first, then
 * the embedded assets and the launch theme, and compares a window's frame with a stored image.
 */
#include "assets/test_support/ui_environment.h"

#include <cstdlib>

#include "assets/asset_source.h"
#include "assets/assets.h"
#include "components/test_support/launch_theme.h"
#include "gui/element/svg.h"

namespace zephrin::testing {

void install_builtin_fonts(gui::App& app) {
    std::vector<std::span<const uint8_t>> fonts;
    for (const auto& f : assets::builtin_fonts())
        fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
    gui::install_test_platform(app, fonts);
}

void install_ui_environment(gui::App& app) {
    install_builtin_fonts(app);
    // An asset source set before this call is kept, so a test can supply its own.
    if (!app.has_global<gui::AssetSourceGlobal>())
        app.set_global(gui::AssetSourceGlobal{assets::embedded_asset_source()});
    install_launch_theme(app);
}

std::string compare_with_reference(const gui::TestWindow& window, const std::string& folder,
                                   const std::string& name) {
    // Without the variable the path is relative to the working directory.
    const char* src = std::getenv("ZEPHRIN_SOURCE_DIR");
    std::string path =
        std::string(src ? src : ".") + "/src/" + folder + "/testdata/" + name + ".png";
    return window.compare_with_reference(path);
}

}  // namespace zephrin::testing
