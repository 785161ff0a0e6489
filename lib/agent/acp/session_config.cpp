/*
 * Reads a session's option list and derives from it the current model and the model list shown for
 * the chat. Lookups go through option_matches() and find_config_option(), and option_values()
 * flattens grouped and plain choices into one sequence. current_session_model() builds one full
 * record from these, and build_model_list() merges that record with the catalog or the option's
 * values. Malformed JSON parts are mostly skipped rather than reported, and the functions keep no
 * state between calls.
 */
#include "agent/acp/session_config.h"

#include "base/json_member.h"

namespace zephrin::agent {

using nlohmann::json;

namespace {

std::string string_member(const json& object, const char* key) {
    return json_string(object, key).value_or("");
}

// Appends one choice to `out`; an entry that is no object or has no string value is skipped. A
// missing or non-string name falls back to the value, so {"value":"x"} is named "x".
void add_value(const json& entry, const std::optional<std::string>& group,
               std::vector<OptionValue>& out) {
    if (!entry.is_object())
        return;
    auto value = entry.find("value");
    if (value == entry.end() || !value->is_string())
        return;
    OptionValue v;
    v.value = value->get<std::string>();
    auto name = entry.find("name");
    v.name = name != entry.end() && name->is_string() ? name->get<std::string>() : v.value;
    v.group = group;
    out.push_back(std::move(v));
}

}  // namespace

bool option_matches(std::string_view setting, const json& option) {
    const std::string category = string_member(option, "category");
    const std::string id = string_member(option, "id");
    if (category == setting)
        return true;
    if ((setting == "fast" || setting == "ultrafast") && category == "model" && id == setting)
        return true;
    // In this category the id decides: "fast" or a longer id containing it, such as "fastmode",
    // matches. "ultrafast" contains "fast" too, but is a setting of its own and must not answer
    // for this one.
    if (setting == "fast" && category == "model_config") {
        if (id == "fast")
            return true;
        if (id.size() > 4 && id.find("fast") != std::string::npos && id != "ultrafast")
            return true;
    }
    return false;
}

// The returned pointer refers into `options`, so it is valid only as long as that JSON lives
// unchanged.
const json* find_config_option(const json& options, std::string_view setting) {
    if (!options.is_array())
        return nullptr;
    const json* first = nullptr;
    for (const json& option : options) {
        if (!option_matches(setting, option))
            continue;
        // An exact id wins even after an earlier match, so the loop cannot stop at the first one.
        if (string_member(option, "id") == setting)
            return &option;
        if (!first)
            first = &option;
    }
    return first;
}

std::vector<OptionValue> option_values(const json& option) {
    std::vector<OptionValue> out;
    if (!option.is_object())
        return out;
    auto list = option.find("options");
    if (list == option.end() || !list->is_array())
        return out;
    for (const json& entry : *list) {
        // An entry with its own "options" array is a group and contributes only its members. Just
        // one level is opened: a group inside a group reaches add_value() and is dropped unless it
        // has a string value itself.
        auto inner = entry.is_object() ? entry.find("options") : entry.end();
        if (entry.is_object() && inner != entry.end() && inner->is_array()) {
            std::optional<std::string> group = string_member(entry, "name");
            for (const json& grouped : *inner)
                add_value(grouped, group, out);
        } else {
            add_value(entry, std::nullopt, out);
        }
    }
    return out;
}

std::optional<json> current_session_model(const json& options, bool orvik) {
    const json* model = find_config_option(options, "model");
    if (!model || !model->is_object())
        return std::nullopt;
    auto current = model->find("currentValue");
    if (current == model->end() || !current->is_string())
        return std::nullopt;
    const std::string id = current->get<std::string>();
    json out = json::object();
    out["id"] = id;
    // The id serves as the name until a listed value supplies one, so a current value missing from
    // the list still yields a record.
    out["name"] = id;
    out["provider"] = nullptr;
    for (const OptionValue& v : option_values(*model)) {
        if (v.value != id)
            continue;
        out["name"] = v.name;
        if (v.group)
            out["provider"] = *v.group;
        break;
    }
    out["capabilities_known"] = true;
    json reasoning = json::array();
    out["default_reasoning"] = nullptr;
    if (const json* thought = find_config_option(options, "thought_level")) {
        for (const OptionValue& v : option_values(*thought))
            reasoning.push_back(v.value);
        // The level is read independently of the listed values and is not checked against them.
        auto level = thought->find("currentValue");
        if (level != thought->end() && level->is_string())
            out["default_reasoning"] = *level;
    }
    out["reasoning"] = std::move(reasoning);
    json tiers = json::array();
    // The presence of the option is what adds a tier; its current value is not looked at, so a
    // switched-off speed is listed too.
    if (find_config_option(options, "fast"))
        tiers.push_back({{"id", "fast"}, {"name", "Fast"}});
    if (orvik && find_config_option(options, "ultrafast")) {
        tiers.push_back({{"id", "ultrafast"}, {"name", "Ultrafast"}});
    }
    out["service_tiers"] = std::move(tiers);
    return out;
}

// Works in passes: collect entries, apply the option's names and groups, drop "default", then put
// the current model's full record in place. With a catalog of a and c and a current model b, the
// result is a, c, b.
json build_model_list(const std::optional<json>& catalog, const json& options, bool orvik) {
    const json* model = find_config_option(options, "model");
    std::vector<OptionValue> values = model ? option_values(*model) : std::vector<OptionValue>();
    // An empty catalog array is still known, so it does not fall back to the option's values.
    const bool known = catalog && catalog->is_array();
    json list = json::array();
    if (known) {
        for (const json& entry : *catalog) {
            if (entry.is_object())
                list.push_back(entry);
        }
    } else {
        for (const OptionValue& v : values) {
            json m = json::object();
            m["id"] = v.value;
            m["name"] = v.name;
            m["provider"] = v.group ? json(*v.group) : json(nullptr);
            // The option describes only the current model's abilities, so the other entries are
            // marked unknown with empty lists.
            m["capabilities_known"] = false;
            m["reasoning"] = json::array();
            m["default_reasoning"] = nullptr;
            m["service_tiers"] = json::array();
            list.push_back(std::move(m));
        }
    }
    for (json& entry : list) {
        const std::string id = string_member(entry, "id");
        for (const OptionValue& v : values) {
            if (v.value != id)
                continue;
            entry["name"] = v.name;
            entry["provider"] = v.group ? json(*v.group) : json(nullptr);
            break;
        }
    }
    json kept = json::array();
    for (json& entry : list) {
        if (string_member(entry, "id") != "default")
            kept.push_back(std::move(entry));
    }
    if (std::optional<json> current = current_session_model(options, orvik)) {
        const std::string id = (*current)["id"].get<std::string>();
        bool replaced = false;
        // No break here: each entry with the current id is replaced, duplicates included.
        for (json& entry : kept) {
            if (string_member(entry, "id") == id) {
                entry = *current;
                replaced = true;
            }
        }
        // Appended only to a known catalog; otherwise the list stays limited to the option's
        // values. "default" was filtered out above and must not return this way.
        if (!replaced && known && id != "default")
            kept.push_back(std::move(*current));
    }
    return kept;
}

bool model_lists_differ(const json& a, const json& b) {
    // Two values that are both no array count as equal; one array against a non-array differs.
    if (!a.is_array() || !b.is_array())
        return a.is_array() != b.is_array();
    if (a.size() != b.size())
        return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (const char* key : {"id", "name", "provider"}) {
            // value() throws on anything but an object, hence the check. A missing key reads as
            // null, so an absent provider equals a null one.
            json x = a[i].is_object() ? a[i].value(key, json()) : json();
            json y = b[i].is_object() ? b[i].value(key, json()) : json();
            if (x != y)
                return true;
        }
    }
    return false;
}

}  // namespace zephrin::agent
