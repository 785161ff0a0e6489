/*
 * Puts the Catalog into the application as a global and runs the task that keeps saving its
 * pending selections.
 */
#include "chat/models/catalog_global.h"

#include "chat/models/catalog.h"

namespace zephrin::chat {

gui::Task<void> catalog_save_loop(gui::App& app) {
    for (;;) {
        co_await gui::timer(kCatalogSaveInterval);
        // Checked after the wait, since quitting may have begun during it.
        if (app.is_quitting())
            co_return;
        app.default_global<Catalog>().prefs.save_selection();
    }
}

std::optional<std::filesystem::path> catalog_settings_path(
    const Result<std::filesystem::path>& state_dir) {
    if (state_dir)
        return *state_dir / "config.json";
    return std::nullopt;
}

void install_catalog(gui::App& app, const Result<std::filesystem::path>& state_dir) {
    install_catalog(app, Catalog::open_or_empty(catalog_settings_path(state_dir)));
}

void install_catalog(gui::App& app, Catalog catalog) {
    // The global must be in place first, because the task handle is stored inside it and the loop
    // lives as long as that handle.
    app.set_global(std::move(catalog));
    app.default_global<Catalog>().save_task =
        app.spawn([](gui::App& a) { return catalog_save_loop(a); });
}

}  // namespace zephrin::chat
