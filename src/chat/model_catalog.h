#pragma once

// The models a harness offers, as the chat keeps them: one list per harness and folder, and the
// model last chosen for each harness. The chat's model choosers and the agent's model reports meet
// here, so a chat that opens again starts from the list its folder had.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/records/chat_state.h"
#include "agent/records/harness.h"

namespace zephrin::chat {

struct ServiceTier {
    std::string id;  // "default" is the standard speed
    std::string name;
    friend bool operator==(const ServiceTier&, const ServiceTier&) = default;
};

struct Model {
    std::string id;
    std::string name;
    std::optional<std::string> provider;
    // Reasoning levels in order, lowest first.
    std::vector<std::string> reasoning;
    std::optional<std::string> default_reasoning;
    std::vector<ServiceTier> service_tiers;
    // False until the harness has told what the model supports.
    bool capabilities_known = false;

    // One model as the agent layer reports it; none without an id.
    static std::optional<Model> from_json(const nlohmann::json& value);
    friend bool operator==(const Model&, const Model&) = default;
};

// A reported list; entries that are not models are left out.
std::vector<Model> models_from_json(const nlohmann::json& value);

class Catalog {
public:
    // The model remembered for the harness, if any.
    std::optional<std::string> lookup(agent::Harness harness) const;
    void remember(agent::Harness harness, std::string model);

    std::vector<Model> models_for(agent::Harness harness, const std::string& folder) const;
    bool has_list(agent::Harness harness, const std::string& folder) const;
    void store(agent::Harness harness, const std::string& folder, std::vector<Model> models);

private:
    std::map<agent::Harness, std::string> remembered_;
    std::map<std::pair<agent::Harness, std::string>, std::vector<Model>> lists_;
};

// Stores `models` as the catalog of the chat's harness and folder; returns the list to use.
std::vector<Model> cache_catalog(Catalog& catalog, const agent::ChatState& chat,
                                 std::vector<Model> models);

// The folder key of a chat's catalog entry.
std::string catalog_folder(const agent::ChatState& chat);

}  // namespace zephrin::chat
