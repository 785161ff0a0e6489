#include "chat/models/catalog_global.h"

#include "chat/models/catalog.h"

namespace zephrin::chat {

gui::Task<void> catalog_save_loop(gui::App& app) {
    for (;;) {
        co_await gui::timer(kCatalogSaveInterval);
        if (app.is_quitting())
            co_return;
        app.default_global<Catalog>().prefs.save_selection();
    }
}

void install_catalog(gui::App& app, const Result<std::filesystem::path>& state_dir) {
    std::optional<std::filesystem::path> settings;
    if (state_dir)
        settings = *state_dir / "config.json";
    app.set_global(Catalog::open_or_empty(settings));
    app.default_global<Catalog>().save_task =
        app.spawn([](gui::App& a) { return catalog_save_loop(a); });
}

}  // namespace zephrin::chat
