/*
 * Converts a chat's choices to and from JSON text. The readers parse with
 * agent::parse_json_strict, check the shape before the fields, and return the first failure
 * without a partial result. Records that may be objects or arrays go through RecordView and
 * Fields, so one set of named lookups serves both forms. Enums are written by name, and
 * read_harness_selections applies read_selection to each row.
 */
#include "chat/models/selection.h"

#include "agent/records/strict_json.h"

namespace zephrin::chat::selection {

using agent::Fields;
using agent::Json;
using agent::RecordView;

namespace {

// Absent and null both give an empty optional, while a value of another type is an error. The
// optional inside the Result keeps "no value" apart from "bad value".
Result<std::optional<std::string>> nullable_string(const Fields& fields, std::string_view name) {
    const Json* v = fields.get(name);
    if (!v || v->is_null())
        return std::optional<std::string>{};
    if (!v->is_string())
        return agent::invalid_type(name, *v, "a string");
    return std::optional<std::string>(v->get<std::string>());
}

// The checks run from the record's type to its length and then field by field, and this order
// decides which error is reported when several things are wrong.
Result<Selection> selection_from(const RecordView& record) {
    if (!record.value().is_object() && !record.value().is_array()) {
        return agent::invalid_type("struct Selection", record.value(), "struct Selection");
    }
    auto fields = Fields::read(record, "struct Selection", {"harness", "model", "reasoning"}, true);
    if (!fields)
        return std::move(fields).error();
    // An array has to fill all three places, with null where there is no value: ["Pi","m"] is
    // refused, though an object may leave out model and reasoning.
    if (record.value().is_array() && record.value().size() < 3) {
        return Error("invalid length " + std::to_string(record.value().size()) +
                     ", expected struct Selection with 3 elements");
    }
    const Json* harness = fields->get("harness");
    if (!harness)
        return agent::missing_field("harness");
    auto h = agent::harness_from_json(*harness);
    if (!h)
        return std::move(h).error();
    auto model = nullable_string(*fields, "model");
    if (!model)
        return std::move(model).error();
    auto reasoning = nullable_string(*fields, "reasoning");
    if (!reasoning)
        return std::move(reasoning).error();
    return Selection{*h, std::move(*model), std::move(*reasoning)};
}

}  // namespace

std::string write_selection(const Selection& s) {
    Json j = Json::object();
    j["harness"] = std::string(agent::harness_name(s.harness));
    // An empty choice is written as null and not left out, and nullable_string reads that null
    // back as empty.
    j["model"] = s.model ? Json(*s.model) : Json(nullptr);
    j["reasoning"] = s.reasoning ? Json(*s.reasoning) : Json(nullptr);
    return j.dump();
}

Result<Selection> read_selection(std::string_view text) {
    auto parsed = agent::parse_json_strict(text);
    if (!parsed)
        return std::move(parsed).error();
    return selection_from(RecordView(parsed->value, "", parsed->repeated));
}

// Dumping through Json adds the quotes, without which read_permission_mode could not parse the
// text.
std::string write_permission_mode(PermissionMode mode) {
    return Json(std::string(agent::permission_mode_name(mode))).dump();
}

Result<PermissionMode> read_permission_mode(std::string_view text) {
    auto parsed = agent::parse_json_strict(text);
    if (!parsed)
        return std::move(parsed).error();
    const Json& v = parsed->value;
    if (v.is_object()) {
        // Only the key counts, so {"Auto": null} gives Auto and its value is not looked at. The
        // size is checked first because an empty object has no first key to read.
        if (v.size() != 1)
            return agent::invalid_type("permission mode", v, "a permission mode");
        return agent::permission_mode_from_json(Json(v.begin().key()));
    }
    return agent::permission_mode_from_json(v);
}

// Tiers keep their input order and one bad item fails the whole list. An empty array is valid and
// gives an empty list.
Result<std::vector<ServiceTier>> read_service_tiers(std::string_view text) {
    auto parsed = agent::parse_json_strict(text);
    if (!parsed)
        return std::move(parsed).error();
    RecordView root(parsed->value, "", parsed->repeated);
    if (!root.value().is_array())
        return agent::invalid_type("service tiers", root.value(), "a sequence");
    std::vector<ServiceTier> tiers;
    for (std::size_t i = 0; i < root.value().size(); ++i) {
        RecordView item = root.element(i);
        if (!item.value().is_object() && !item.value().is_array()) {
            return agent::invalid_type("struct ServiceTier", item.value(), "struct ServiceTier");
        }
        // Checked before the fields are read, so ["fast"] reports "invalid length 1" and not a
        // problem with its name.
        if (item.value().is_array() && item.value().size() < 2) {
            return Error("invalid length " + std::to_string(item.value().size()) +
                         ", expected struct ServiceTier with 2 elements");
        }
        auto fields = Fields::read(item, "struct ServiceTier", {"id", "name"}, true);
        if (!fields)
            return std::move(fields).error();
        auto id = fields->string("id");
        if (!id)
            return std::move(id).error();
        auto name = fields->string("name");
        if (!name)
            return std::move(name).error();
        tiers.push_back({std::move(*id), std::move(*name)});
    }
    return tiers;
}

// A JSON array and not a joined string, so a model id containing quotes or commas survives the
// round trip.
std::string write_favourite_key(Harness harness, std::string_view model) {
    Json j = Json::array({std::string(agent::harness_name(harness)), std::string(model)});
    return j.dump();
}

Result<std::pair<Harness, std::string>> read_favourite_key(std::string_view text) {
    auto parsed = agent::parse_json_strict(text);
    if (!parsed)
        return std::move(parsed).error();
    const Json& v = parsed->value;
    // The size check must come before v[0] and v[1] are read below.
    if (!v.is_array() || v.size() != 2)
        return agent::invalid_type("favourite", v, "a tuple of size 2");
    auto h = agent::harness_from_json(v[0]);
    if (!h)
        return std::move(h).error();
    if (!v[1].is_string())
        return agent::invalid_type("model", v[1], "a string");
    return std::pair<Harness, std::string>(*h, v[1].get<std::string>());
}

// The map's key is the row's own harness text, used as it stands; the harness inside the JSON
// stays in the Selection.
Result<std::unordered_map<std::string, Selection>> read_harness_selections(
    const std::vector<std::pair<std::string, std::string>>& rows) {
    std::unordered_map<std::string, Selection> map;
    for (const auto& [harness, text] : rows) {
        auto s = read_selection(text);
        if (!s)
            return std::move(s).error();
        // Assignment lets a later row with the same harness text replace an earlier one.
        map[harness] = std::move(*s);
    }
    return map;
}

std::string model_unavailable_text(std::string_view model) {
    return "The model '" + std::string(model) + "' is no longer available.";
}

}  // namespace zephrin::chat::selection
