#include "assets/test_support/ui_environment.h"

#include <cstdlib>

#include "assets/asset_source.h"
#include "assets/assets.h"
#include "components/actions.h"
#include "components/theme/colors.h"
#include "components/theme/theme.h"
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
    if (!app.has_global<gui::AssetSourceGlobal>())
        app.set_global(gui::AssetSourceGlobal{assets::embedded_asset_source()});
    if (!app.has_global<components::theme::Theme>()) {
        namespace theme = components::theme;
        theme::set_transparent_background_active(false);
        theme::Theme::install(app);
        auto& t = theme::Theme::global_mut(app);
        t.font_family = "Geist Mono";
        t.mono_font_family = "Geist Mono";
        t.prose_font_family = "Geist";
        t.text_size = 13;
        t.mono_text_size = 13;
        theme::Theme::apply_palette(app);
        components::install_key_bindings(app);
    }
}

std::string compare_with_reference(const gui::TestWindow& window, const std::string& folder,
                                   const std::string& name) {
    const char* src = std::getenv("ZEPHRIN_SOURCE_DIR");
    std::string path =
        std::string(src ? src : ".") + "/src/" + folder + "/testdata/" + name + ".png";
    return window.compare_with_reference(path);
}

}  // namespace zephrin::testing
