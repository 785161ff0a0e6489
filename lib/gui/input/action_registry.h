#pragma once

// The process-wide registry of action types: full names mapped to JSON builders and the data that
// describes each type. Action types are registered at program start, before the application
// object exists; registering one name twice is a programming error.

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gui/input/action.h"

namespace gui {

// Builds an action from a JSON value, or refuses with a message.
using ActionBuilder =
    std::function<zephrin::Result<std::unique_ptr<Action>>(const nlohmann::json& value)>;

struct ActionRegistration {
    std::string name;
    ActionType type{zephrin::TypeKey::of<void>()};
    ActionBuilder build;
    // Produces the JSON schema of the type's data; absent when the type offers none.
    std::function<nlohmann::json()> json_schema;
    std::vector<std::string> deprecated_aliases;
    std::optional<std::string> deprecation_message;
    std::optional<std::string> documentation;
};

// What a caller supplies beyond the type itself.
struct ActionInfo {
    // Absent: the type must be default-constructible, and the JSON value is ignored.
    ActionBuilder build{};
    std::function<nlohmann::json()> json_schema{};
    std::vector<std::string> deprecated_aliases{};
    std::optional<std::string> deprecation_message{};
    std::optional<std::string> documentation{};
};

class ActionRegistry {
public:
    // The one registry of the process.
    static ActionRegistry& global();

    // Panics when the name (or a deprecated alias) is already registered.
    void add(ActionRegistration registration);

    // Builds the action registered under `name` (or one of its deprecated aliases) from `value`.
    zephrin::Result<std::unique_ptr<Action>> build(std::string_view name,
                                                   const nlohmann::json& value) const;

    const ActionRegistration* find(std::string_view name) const;
    const ActionRegistration* find(ActionType type) const;
    // Every registered full name, in registration order.
    std::vector<std::string> names() const;

    ActionRegistry();
    ~ActionRegistry();
    ActionRegistry(const ActionRegistry&) = delete;
    ActionRegistry& operator=(const ActionRegistry&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Registers action type `A` in the global registry.
template <typename A>
void register_action(ActionInfo info = {}) {
    ActionRegistration r;
    r.name = std::string(A::kName);
    r.type = action_type<A>();
    if (info.build) {
        r.build = std::move(info.build);
    } else {
        r.build = [](const nlohmann::json&) -> zephrin::Result<std::unique_ptr<Action>> {
            return std::unique_ptr<Action>(std::make_unique<A>());
        };
    }
    r.json_schema = std::move(info.json_schema);
    r.deprecated_aliases = std::move(info.deprecated_aliases);
    r.deprecation_message = std::move(info.deprecation_message);
    r.documentation = std::move(info.documentation);
    ActionRegistry::global().add(std::move(r));
}

// The builder of an action type that carries data no JSON value can supply: it always refuses
// with "<full name> cannot be built from JSON".
template <typename A>
ActionBuilder refuse_json_builder() {
    return [](const nlohmann::json&) -> zephrin::Result<std::unique_ptr<Action>> {
        return zephrin::Error(std::string(A::kName) + " cannot be built from JSON");
    };
}

}  // namespace gui
