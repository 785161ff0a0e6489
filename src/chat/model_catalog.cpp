/*
 * Turns JSON model reports into Model records and keeps them in memory, with nothing written to
 * disk here. models_from_json unwraps the list and passes each entry to Model::from_json, dropping
 * those that give no model. cache_catalog files a list under the chat's harness and folder text,
 * where models_for finds it again. The remembered model per harness sits in a separate map and is
 * not checked against the lists.
 */
#include "chat/model_catalog.h"

namespace zephrin::chat {

namespace {

using nlohmann::json;

std::optional<std::string> string_field(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::optional<Model> Model::from_json(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    std::optional<std::string> id = string_field(value, "id");
    if (!id || id->empty())
        return std::nullopt;
    Model model;
    model.id = *id;
    model.name = string_field(value, "name").value_or(*id);
    model.provider = string_field(value, "provider");
    if (auto levels = value.find("reasoning"); levels != value.end() && levels->is_array()) {
        for (const json& level : *levels)
            if (level.is_string())
                model.reasoning.push_back(level.get<std::string>());
    }
    model.default_reasoning = string_field(value, "default_reasoning");
    if (auto tiers = value.find("service_tiers"); tiers != value.end() && tiers->is_array()) {
        for (const json& tier : *tiers) {
            if (!tier.is_object())
                continue;
            std::optional<std::string> tier_id = string_field(tier, "id");
            if (!tier_id)
                continue;
            model.service_tiers.push_back(
                {*tier_id, string_field(tier, "name").value_or(*tier_id)});
        }
    }
    // A missing or non-boolean flag leaves the default false, so capabilities count as unknown
    // unless the report says otherwise.
    if (auto known = value.find("capabilities_known"); known != value.end() && known->is_boolean())
        model.capabilities_known = known->get<bool>();
    return model;
}

std::vector<Model> models_from_json(const json& value) {
    std::vector<Model> out;
    const json* list = &value;
    // Some reports wrap the list in an object.
    if (value.is_object()) {
        auto it = value.find("models");
        // An object without a "models" key gives an empty list, so a single bare model record is
        // not read as a list of one.
        if (it == value.end())
            return out;
        list = &*it;
    }
    if (!list->is_array())
        return out;
    for (const json& entry : *list)
        if (auto model = Model::from_json(entry))
            out.push_back(std::move(*model));
    return out;
}

std::optional<std::string> Catalog::lookup(agent::Harness harness) const {
    auto it = remembered_.find(harness);
    if (it == remembered_.end())
        return std::nullopt;
    return it->second;
}

void Catalog::remember(agent::Harness harness, std::string model) {
    remembered_[harness] = std::move(model);
}

std::vector<Model> Catalog::models_for(agent::Harness harness, const std::string& folder) const {
    // The key is the exact folder text, so "/p" and "/p/" are two entries. An unknown key and a
    // stored empty list both come back empty; has_list tells them apart.
    auto it = lists_.find({harness, folder});
    if (it == lists_.end())
        return {};
    return it->second;
}

bool Catalog::has_list(agent::Harness harness, const std::string& folder) const {
    return lists_.count({harness, folder}) != 0;
}

void Catalog::store(agent::Harness harness, const std::string& folder, std::vector<Model> models) {
    lists_[{harness, folder}] = std::move(models);
}

std::string catalog_folder(const agent::ChatState& chat) {
    return chat.directory.string();
}

std::vector<Model> cache_catalog(Catalog& catalog, const agent::ChatState& chat,
                                 std::vector<Model> models) {
    // store takes its list by value, so this hands over a copy and models is still whole for the
    // return.
    catalog.store(chat.harness, catalog_folder(chat), models);
    return models;
}

}  // namespace zephrin::chat
