#pragma once

// The models a chat can choose from, per harness and folder, and the choices remembered for a
// harness. The model settings panels own the full catalog; the chat needs only these lookups, and
// the catalog lives here as an application global until those panels keep it.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/catalog/model_catalog.h"
#include "agent/records/harness.h"

namespace zephrin::chat {

// A speed tier as the agent layer's catalog reports it.
using ServiceTier = agent::ServiceTier;

struct Model {
    std::string id;
    std::string name;
    // Reasoning level ids, lowest first.
    std::vector<std::string> reasoning;
    std::optional<std::string> default_reasoning;
    std::vector<ServiceTier> service_tiers;
    // False while the harness has not told what the model supports; choosing it then asks the
    // agent to switch, so that it reports them.
    bool capabilities_known = false;

    bool offers_tier(const std::string& id) const;
    friend bool operator==(const Model&, const Model&) = default;
};

// Reads one model record as the agent layer reports it; none without a string id.
std::optional<Model> model_from_json(const nlohmann::json& value);
// Reads a list of model records, skipping entries that are not models.
std::vector<Model> models_from_json(const nlohmann::json& value);

// The known model lists per harness and folder, and the model and permission mode last chosen
// for each harness.
struct Catalog {
    std::map<std::pair<agent::Harness, std::filesystem::path>, std::vector<Model>> lists;
    std::map<agent::Harness, std::string> remembered_model;
    std::map<agent::Harness, agent::PermissionMode> permission_modes;

    std::vector<Model> models_for(agent::Harness harness, const std::filesystem::path& folder) const;
    std::optional<std::string> lookup(agent::Harness harness) const;
    // Stores `models` as the list of the harness and folder and returns the list to use.
    std::vector<Model> cache(agent::Harness harness, const std::filesystem::path& folder,
                             std::vector<Model> models);
    // The permission mode stored for the harness.
    std::optional<agent::PermissionMode> permission_mode(agent::Harness harness) const;
};

}  // namespace zephrin::chat
