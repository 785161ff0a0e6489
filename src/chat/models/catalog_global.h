#pragma once

// The chat preferences store as the application's global `Catalog`, installed at launch: opened
// beside config.json in the state folder (an empty in-memory store when it cannot be opened), with
// the loop that writes pending selections again every 2 seconds until they are written.

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "chat/models/catalog.h"
#include "gui/app/app.h"

namespace zephrin::chat {

inline constexpr gui::Duration kCatalogSaveInterval = std::chrono::seconds(2);

void install_catalog(gui::App& app, const Result<std::filesystem::path>& state_dir);
// The same with the store opened already (the launch opens it off the main thread, with
// `Catalog::open_or_empty` and the settings path `catalog_settings_path` gives).
void install_catalog(gui::App& app, Catalog catalog);
std::optional<std::filesystem::path> catalog_settings_path(
    const Result<std::filesystem::path>& state_dir);

// Writes the global store's pending selections every 2 seconds, for as long as the task lives.
gui::Task<void> catalog_save_loop(gui::App& app);

}  // namespace zephrin::chat
