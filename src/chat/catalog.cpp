/*
 * Turns JSON model records into Model values and answers lookups on the stored lists and choices.
 * Parsing is lenient: a record without a usable id is dropped, while other missing or mistyped
 * fields fall back to defaults. Lookups leave the maps unchanged and report an absent entry as an
 * empty result.
 */
#include "chat/catalog.h"

#include <algorithm>

namespace zephrin::chat {

namespace {

// A value of another type, such as null or a number, counts as missing. An empty string is
// returned as it is, so callers that need text must check for it.
std::optional<std::string> string_field(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

bool Model::offers_tier(const std::string& tier) const {
    return std::any_of(service_tiers.begin(), service_tiers.end(),
                       [&](const ServiceTier& t) { return t.id == tier; });
}

std::optional<Model> model_from_json(const nlohmann::json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto id = string_field(value, "id");
    if (!id || id->empty())
        return std::nullopt;
    Model model;
    model.id = *id;
    // The id doubles as the name, so {"id": "m1"} gives a model named "m1" with no levels or
    // tiers.
    model.name = string_field(value, "name").value_or(*id);
    if (auto levels = value.find("reasoning"); levels != value.end() && levels->is_array()) {
        for (const auto& level : *levels) {
            if (level.is_string())
                model.reasoning.push_back(level.get<std::string>());
        }
    }
    model.default_reasoning = string_field(value, "default_reasoning");
    if (auto tiers = value.find("service_tiers"); tiers != value.end() && tiers->is_array()) {
        for (const auto& tier : *tiers) {
            // A tier may be a bare string, which serves as both id and name, or an object with an
            // id. Other entries are skipped.
            if (tier.is_string()) {
                model.service_tiers.push_back({tier.get<std::string>(), tier.get<std::string>()});
            } else if (auto tid = tier.is_object() ? string_field(tier, "id") : std::nullopt) {
                model.service_tiers.push_back({*tid, string_field(tier, "name").value_or(*tid)});
            }
        }
    }
    // The type is checked first because get<bool>() throws on a value that is not a boolean.
    if (auto known = value.find("capabilities_known"); known != value.end() && known->is_boolean())
        model.capabilities_known = known->get<bool>();
    return model;
}

std::vector<Model> models_from_json(const nlohmann::json& value) {
    std::vector<Model> out;
    // Points at the array to read, either the value itself or its "models" member, without copying
    // it.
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

std::vector<Model> Catalog::models_for(agent::Harness harness,
                                       const std::filesystem::path& folder) const {
    // Uses find because operator[] would insert an entry and cannot be called in a const method.
    // An unknown pair and a stored empty list look the same to the caller.
    auto it = lists.find({harness, folder});
    return it == lists.end() ? std::vector<Model>{} : it->second;
}

std::optional<std::string> Catalog::lookup(agent::Harness harness) const {
    auto it = remembered_model.find(harness);
    if (it == remembered_model.end())
        return std::nullopt;
    return it->second;
}

std::vector<Model> Catalog::cache(agent::Harness harness, const std::filesystem::path& folder,
                                  std::vector<Model> models) {
    // Replaces an earlier list for the same pair; the map keeps a copy, so the caller's list is
    // independent of it.
    lists[{harness, folder}] = models;
    return models;
}

std::optional<agent::PermissionMode> Catalog::permission_mode(agent::Harness harness) const {
    auto it = permission_modes.find(harness);
    if (it == permission_modes.end())
        return std::nullopt;
    return it->second;
}

}  // namespace zephrin::chat
