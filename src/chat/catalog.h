#pragma once

// A harness's model as the chat keeps it. The chat's model catalog (lists per harness and
// folder, the models remembered per harness) builds on this record.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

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

}  // namespace zephrin::chat
