#pragma once

// A session's configuration options as the adapter lists them (`configOptions`): finding the
// option for a setting, its values, and the chat's current model read from them.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephrin::agent {

struct OptionValue {
    std::string value;
    std::string name;
    std::optional<std::string> group;
};

// Whether `option` controls `setting` ("model", "thought_level", "mode", "fast", "ultrafast").
bool option_matches(std::string_view setting, const nlohmann::json& option);
// The option for `setting`: the first matching one whose id is the setting's name, else the first
// matching one; none when the session has no such option.
const nlohmann::json* find_config_option(const nlohmann::json& options, std::string_view setting);
// A choice's values in document order, grouped values with their group's name.
std::vector<OptionValue> option_values(const nlohmann::json& option);
// The chat's current model (id, name, provider, reasoning levels, default reasoning, speed tiers)
// as the view receives it; none without a model option whose current value is a string.
std::optional<nlohmann::json> current_session_model(const nlohmann::json& options, bool orvik);
// The chat's model list: the harness's catalog when known, else the model option's values; named
// and grouped as the option lists them, without "default", the current model as in force.
nlohmann::json build_model_list(const std::optional<nlohmann::json>& catalog,
                                const nlohmann::json& options, bool orvik);
// Whether two model lists differ in length or in any model's id, name or provider.
bool model_lists_differ(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace zephrin::agent
