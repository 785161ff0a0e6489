/*
 * Keeps each registration once, in a deque, and finds it through two hash maps that lead from a
 * name or a type to its position there. Adding checks the whole record before storing it, and a
 * conflict panics, while looking up an unknown name is an ordinary error. One mutex guards all
 * three containers, but builders run without it.
 */
#include "gui/input/action_registry.h"

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/panic.h"

namespace gui {

struct ActionRegistry::Impl {
    // Registration happens at start-up on one thread, but the registry is process-wide, so it
    // guards itself rather than rely on callers.
    mutable std::mutex mutex;
    // A deque, so the records handed out by find() stay put as more are added.
    std::deque<ActionRegistration> entries;
    // Values are positions in `entries`. An alias is one more key for the same position, so this
    // map can be larger than `entries`.
    std::unordered_map<std::string, size_t> by_name;
    std::unordered_map<ActionType, size_t> by_type;
};

// Goes through add like any other type, so each registry holds the no-op action at position 0 and
// registering it again panics.
ActionRegistry::ActionRegistry() : impl_(std::make_unique<Impl>()) {
    // The no-op action is the framework's own and always present.
    ActionRegistration no_action;
    no_action.name = std::string(NoAction::kName);
    no_action.type = action_type<NoAction>();
    no_action.build = [](const nlohmann::json&) -> zephrin::Result<std::unique_ptr<Action>> {
        return std::unique_ptr<Action>(std::make_unique<NoAction>());
    };
    add(std::move(no_action));
}
ActionRegistry::~ActionRegistry() = default;

ActionRegistry& ActionRegistry::global() {
    // Built on first call, so registrations made during static initialization work whatever order
    // the source files are initialized in.
    static ActionRegistry registry;
    return registry;
}

void ActionRegistry::add(ActionRegistration registration) {
    std::lock_guard lock(impl_->mutex);
    if (!registration.build) {
        zephrin::panic("action " + registration.name + " registered without a JSON builder");
    }
    auto claim = [&](const std::string& name) {
        if (impl_->by_name.count(name) != 0) {
            zephrin::panic("action name registered twice: " + name);
        }
    };
    claim(registration.name);
    for (const auto& alias : registration.deprecated_aliases)
        claim(alias);
    if (impl_->by_type.count(registration.type) != 0) {
        zephrin::panic("action type registered twice: " + registration.name);
    }
    // The position the record takes once it is pushed below. Entries are never removed or
    // reordered, so it stays right.
    size_t index = impl_->entries.size();
    impl_->by_name.emplace(registration.name, index);
    for (const auto& alias : registration.deprecated_aliases)
        impl_->by_name.emplace(alias, index);
    impl_->by_type.emplace(registration.type, index);
    // Moved last, because the map insertions above still read the name, aliases and type.
    impl_->entries.push_back(std::move(registration));
}

const ActionRegistration* ActionRegistry::find(std::string_view name) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->by_name.find(std::string(name));
    return it == impl_->by_name.end() ? nullptr : &impl_->entries[it->second];
}

const ActionRegistration* ActionRegistry::find(ActionType type) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->by_type.find(type);
    return it == impl_->by_type.end() ? nullptr : &impl_->entries[it->second];
}

zephrin::Result<std::unique_ptr<Action>> ActionRegistry::build(std::string_view name,
                                                               const nlohmann::json& value) const {
    // find releases the mutex before returning, so the builder may itself call the registry.
    // Holding the lock here would deadlock, since std::mutex is not recursive.
    const ActionRegistration* entry = find(name);
    if (entry == nullptr) {
        return zephrin::Error("no action is registered under the name " + std::string(name));
    }
    return entry->build(value);
}

std::vector<std::string> ActionRegistry::names() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> out;
    out.reserve(impl_->entries.size());
    // Walks the entries rather than by_name, which leaves out the aliases and keeps registration
    // order.
    for (const auto& e : impl_->entries)
        out.push_back(e.name);
    return out;
}

}  // namespace gui
