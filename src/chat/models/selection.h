#pragma once

// The text forms of a chat's choices as the chat preferences store keeps them and the model
// chooser passes them around: the selection (harness, model, reasoning), permission modes, speed
// tiers and the favourite key of a model, plus the small list builders of the chooser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agent/catalog/model_catalog.h"
#include "agent/records/harness.h"
#include "base/result.h"

namespace zephrin::chat::selection {

using agent::Harness;
using agent::PermissionMode;
using agent::ServiceTier;

struct Selection {
    Harness harness = Harness::Codex;
    std::optional<std::string> model;
    std::optional<std::string> reasoning;
    friend bool operator==(const Selection&, const Selection&) = default;
};

// {"harness":"Claude","model":null,"reasoning":"high"}
std::string write_selection(const Selection& selection);
// An object (unknown keys skipped, a repeated key refused) or an array [harness, model, reasoning].
Result<Selection> read_selection(std::string_view text);

// "\"Plan\"": the JSON text of the mode's name.
std::string write_permission_mode(PermissionMode mode);
// A JSON string naming a mode, or an object whose single key names one.
Result<PermissionMode> read_permission_mode(std::string_view text);

// A JSON array of tiers, each an object {"id","name"} or an array [id, name].
Result<std::vector<ServiceTier>> read_service_tiers(std::string_view text);

// ["Codex","gpt-5"]: the value of a model choice and of a favourite toggle.
std::string write_favourite_key(Harness harness, std::string_view model);
Result<std::pair<Harness, std::string>> read_favourite_key(std::string_view text);

// The harness selections table (harness text, selection JSON) as a map; one unreadable value
// fails the whole map.
Result<std::unordered_map<std::string, Selection>> read_harness_selections(
    const std::vector<std::pair<std::string, std::string>>& rows);

// "The model 'x' is no longer available."
std::string model_unavailable_text(std::string_view model);

}  // namespace zephrin::chat::selection
