/*
 * Caches the model lists that harnesses report, per harness and folder, in memory and in the
 * SQLite file of the chat preferences. Catalog::open loads the rows once, oldest first; afterwards
 * lookups read the vector catalogs, whose order is the age of the lists. cache changes both: it
 * fills in known capabilities, moves the folder's list to the newest end, then writes and trims
 * the file. Trouble with the file at that point goes to standard error, and the list in memory
 * stays usable.
 */
#include "chat/models/catalog.h"

#include <algorithm>
#include <cstdio>

#include "base/json_member.h"

namespace zephrin::chat {

namespace {

constexpr const char* kReadCatalogs =
    "SELECT harness, directory, models FROM model_catalogs ORDER BY rowid";
// A replaced row is deleted and inserted again, which gives it a new, higher rowid. That makes
// rowid order the age order which the load and the trim rely on.
constexpr const char* kWriteCatalog =
    "INSERT OR REPLACE INTO model_catalogs (harness, directory, models) VALUES (?1, ?2, ?3)";
constexpr const char* kTrimCatalogs =
    "DELETE FROM model_catalogs WHERE rowid NOT IN\n"
    "    (SELECT rowid FROM model_catalogs ORDER BY rowid DESC LIMIT ?1)";

std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> out;
    // Iterating "/a/./b/" yields "/", "a", ".", "b" and an empty last part; the skip leaves "/",
    // "a", "b". Parts named ".." stay and links are not resolved, since the disk is not consulted.
    for (const auto& part : path) {
        std::string text = part.string();
        if (text.empty() || text == ".")
            continue;
        out.push_back(std::move(text));
    }
    return out;
}

std::optional<agent::Harness> harness_from_key(std::string_view key) {
    for (agent::Harness h : agent::kAllHarnesses)
        if (preferences::harness_key(h) == key)
            return h;
    return std::nullopt;
}

void report(const char* prefix, const std::string& error) {
    std::fprintf(stderr, "%s%s\n", prefix, error.c_str());
}

// Fills in what the cache knew of models whose capabilities the new report leaves out.
void carry_capabilities(std::vector<Model>& models, const std::vector<Model>& cached) {
    for (Model& model : models) {
        if (model.capabilities_known)
            continue;
        // Id and provider must both agree, and two absent providers count as equal. Only the
        // capability fields are copied below, so the name stays the newly reported one.
        auto known = std::find_if(cached.begin(), cached.end(), [&](const Model& c) {
            return c.id == model.id && c.provider == model.provider && c.capabilities_known;
        });
        if (known == cached.end())
            continue;
        model.capabilities_known = true;
        model.reasoning = known->reasoning;
        model.default_reasoning = known->default_reasoning;
        model.service_tiers = known->service_tiers;
    }
}

}  // namespace

bool offers_tier(const Model& model, const std::string& id) {
    return std::any_of(model.service_tiers.begin(), model.service_tiers.end(),
                       [&](const ServiceTier& t) { return t.id == id; });
}

std::optional<Model> model_from_json(const nlohmann::json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto id = json_string(value, "id");
    if (!id || id->empty())
        return std::nullopt;
    Model model;
    model.id = *id;
    model.name = json_string(value, "name").value_or(*id);
    model.provider = json_string(value, "provider");
    if (auto levels = value.find("reasoning"); levels != value.end() && levels->is_array()) {
        for (const auto& level : *levels) {
            if (level.is_string())
                model.reasoning.push_back(level.get<std::string>());
        }
    }
    model.default_reasoning = json_string(value, "default_reasoning");
    if (auto tiers = value.find("service_tiers"); tiers != value.end() && tiers->is_array()) {
        for (const auto& tier : *tiers) {
            // A tier may be a bare string, which then serves as both id and name: "fast" becomes
            // {"fast", "fast"}. An object needs a string id; other entries are skipped.
            if (tier.is_string()) {
                model.service_tiers.push_back({tier.get<std::string>(), tier.get<std::string>()});
            } else if (auto tid = tier.is_object() ? json_string(tier, "id") : std::nullopt) {
                model.service_tiers.push_back({*tid, json_string(tier, "name").value_or(*tid)});
            }
        }
    }
    if (auto known = value.find("capabilities_known"); known != value.end() && known->is_boolean())
        model.capabilities_known = known->get<bool>();
    return model;
}

std::vector<Model> models_from_json(const nlohmann::json& value) {
    std::vector<Model> out;
    const nlohmann::json* list = &value;
    if (value.is_object()) {
        auto it = value.find("models");
        if (it == value.end())
            return out;
        list = &*it;
    }
    if (!list->is_array())
        return out;
    for (const auto& entry : *list) {
        if (auto model = model_from_json(entry))
            out.push_back(std::move(*model));
    }
    return out;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a) == components(b);
}

Result<std::vector<CachedCatalog>> read_cached_catalogs(sqlite::Database& db) {
    std::vector<CachedCatalog> out;
    auto st = ZTRY(db.prepare(kReadCatalogs, sqlite::Reuse::Once));
    while (ZTRY(st.step())) {
        // A row that cannot be used is passed over rather than failing the load, so one bad row
        // does not cost the other lists. A database error does end the read, through ZTRY.
        std::optional<agent::Harness> harness = harness_from_key(st.column_text(0));
        if (!harness)
            continue;
        auto models = agent::parse_model_catalog(st.column_text(2));
        if (!models)
            continue;
        out.push_back({*harness, std::filesystem::path(st.column_text(1)), std::move(*models)});
    }
    return out;
}

Catalog::Catalog() : prefs(preferences::ChatPreferences::unavailable(std::nullopt)) {}

Catalog::Catalog(preferences::ChatPreferences p) : prefs(std::move(p)) {}

Result<Catalog> Catalog::open(const std::optional<std::filesystem::path>& settings_path) {
    std::vector<CachedCatalog> lists;
    // Handed to ChatPreferences::open so that the lists are read through the database it opens. It
    // fills a local vector, because the Catalog that will own the lists is built only after that
    // call has succeeded.
    auto read_lists = [&](sqlite::Database& db) -> Result<void> {
        lists = ZTRY(read_cached_catalogs(db));
        return ok();
    };
    auto prefs = ZTRY(preferences::ChatPreferences::open(settings_path, read_lists));
    Catalog catalog(std::move(prefs));
    catalog.catalogs = std::move(lists);
    return catalog;
}

Catalog Catalog::open_or_empty(const std::optional<std::filesystem::path>& settings_path) {
    auto opened = open(settings_path);
    if (opened)
        return std::move(*opened);
    report("Cannot load chat preferences: ", opened.error().to_string());
    return Catalog(preferences::ChatPreferences::unavailable(settings_path));
}

std::vector<Model> Catalog::models_for(agent::Harness harness,
                                       const std::filesystem::path& folder) const {
    // The folder's own list wins, even an empty one. Without it the vector is walked from the
    // back, because the newest list is last.
    for (const CachedCatalog& c : catalogs)
        if (c.harness == harness && same_folder(c.directory, folder))
            return c.models;
    for (auto c = catalogs.rbegin(); c != catalogs.rend(); ++c)
        if (c->harness == harness)
            return c->models;
    return {};
}

std::optional<std::string> Catalog::cached_name(agent::Harness harness,
                                                const std::string& model) const {
    // A newer list without the model does not end the search; an older list of the same harness
    // may still name it.
    for (auto c = catalogs.rbegin(); c != catalogs.rend(); ++c) {
        if (c->harness != harness)
            continue;
        for (const Model& m : c->models)
            if (m.id == model)
                return m.name;
    }
    return std::nullopt;
}

std::vector<Model> Catalog::cache(agent::Harness harness, const std::filesystem::path& folder,
                                  std::vector<Model> models) {
    auto same = [&](const CachedCatalog& c) {
        return c.harness == harness && same_folder(c.directory, folder);
    };
    // This has to come before the comparison below: a report that omits capabilities would
    // otherwise differ from the completed list in the cache and be written again each time.
    if (auto first = std::find_if(catalogs.begin(), catalogs.end(), same); first != catalogs.end())
        carry_capabilities(models, first->models);
    // Only a repeat of the newest list can be skipped. An equal list further back must still move
    // to the end, or the trim would treat it as old and remove it too early.
    if (!catalogs.empty() && same(catalogs.back()) && catalogs.back().models == models)
        return models;
    catalogs.erase(std::remove_if(catalogs.begin(), catalogs.end(), same), catalogs.end());
    catalogs.push_back({harness, folder, models});

    // One opening of the file for the write and the trim; each fails and is reported apart.
    Result<void> opened = prefs.with_store([&](sqlite::Database& db) -> Result<void> {
        // The write has its own lambda so that an early return on an error leaves just that
        // lambda, and the trim below still runs.
        auto write = [&]() -> Result<void> {
            auto st = ZTRY(db.prepare(kWriteCatalog));
            st.bind(1, preferences::harness_key(harness))
                .bind(2, folder.string())
                .bind(3, agent::models_to_json(models).dump());
            return st.run();
        };
        if (auto written = write(); !written)
            report("Cannot cache chat models: ", written.error().to_string());
        auto trim = [&]() -> Result<void> {
            auto st = ZTRY(db.prepare(kTrimCatalogs));
            st.bind(1, static_cast<int64_t>(kCachedCatalogs));
            return st.run();
        };
        if (auto trimmed = trim(); !trimmed)
            report("Cannot trim cached chat models: ", trimmed.error().to_string());
        return ok();
    });
    // The lambda above returns ok whatever its two steps did, so an error here comes from
    // with_store itself and is reported for both steps.
    if (!opened) {
        report("Cannot cache chat models: ", opened.error().to_string());
        report("Cannot trim cached chat models: ", opened.error().to_string());
    }
    // With 1001 lists, one more than the limit, the first and oldest goes, just as the trim
    // removes the lowest rowid from the file.
    if (catalogs.size() > kCachedCatalogs)
        catalogs.erase(catalogs.begin(),
                       catalogs.end() - static_cast<std::ptrdiff_t>(kCachedCatalogs));
    return models;
}

}  // namespace zephrin::chat
