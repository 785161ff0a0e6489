#pragma once

// The chat preferences store as the application's global `Catalog`: the preferences
// (chat-preferences.sqlite3: selections, favourites, recent models, permission modes) and the
// model lists the harnesses reported per folder, cached in the same file so that a chat shows its
// models at once, before its harness answers, and keeps capability details a later report omits.
// Main thread only; reads never touch the file after the open.

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/catalog/model_catalog.h"
#include "agent/records/harness.h"
#include "chat/models/chat_preferences.h"
#include "gui/executor/task.h"

namespace zephrin::chat {

using ServiceTier = agent::ServiceTier;
using Model = agent::Model;

// Whether the model lists the speed tier `id`.
bool offers_tier(const Model& model, const std::string& id);

// Reads one model record as the agent layer reports it; none without a string id.
std::optional<Model> model_from_json(const nlohmann::json& value);
// Reads a list of model records, skipping entries that are not models.
std::vector<Model> models_from_json(const nlohmann::json& value);

// At most this many harness and folder lists are cached, in memory and in the file.
inline constexpr size_t kCachedCatalogs = 1000;

struct CachedCatalog {
    agent::Harness harness = agent::Harness::Codex;
    std::filesystem::path directory;
    std::vector<Model> models;
};

// Two folders are one when their paths agree component by component ("a/b/" and "a/./b" too).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

class Catalog {
public:
    // An empty store without a file: choices live in memory.
    Catalog();
    explicit Catalog(preferences::ChatPreferences prefs);
    // Opens the store beside `settings_path` (config.json) with its cached model lists.
    static Result<Catalog> open(const std::optional<std::filesystem::path>& settings_path);
    // The launch's open: on failure "Cannot load chat preferences: " and the error go to standard
    // error and an empty store that keeps `settings_path` takes its place.
    static Catalog open_or_empty(const std::optional<std::filesystem::path>& settings_path);

    Catalog(Catalog&&) noexcept = default;
    Catalog& operator=(Catalog&&) noexcept = default;

    // The list cached for the harness and folder; else the harness's newest for any folder.
    std::vector<Model> models_for(agent::Harness harness,
                                  const std::filesystem::path& folder) const;
    // Records a reported list and returns it with capabilities carried over from the cache.
    std::vector<Model> cache(agent::Harness harness, const std::filesystem::path& folder,
                             std::vector<Model> models);
    std::optional<std::string> lookup(agent::Harness harness) const {
        return prefs.lookup(harness);
    }
    std::optional<agent::PermissionMode> permission_mode(agent::Harness harness) const {
        return prefs.permission_mode(harness);
    }
    // The model's name in the harness's cached lists, newest first.
    std::optional<std::string> cached_name(agent::Harness harness, const std::string& model) const;

    preferences::ChatPreferences prefs;
    // Oldest first.
    std::vector<CachedCatalog> catalogs;
    // The loop that writes pending selections every 2 seconds; dropping it stops the loop.
    std::optional<gui::Task<void>> save_task;
};

// Reads the cached lists from an open store (rows of unknown harnesses or unreadable models are
// skipped), oldest first.
Result<std::vector<CachedCatalog>> read_cached_catalogs(sqlite::Database& db);

}  // namespace zephrin::chat
