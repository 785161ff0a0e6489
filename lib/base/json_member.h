#pragma once

// Reading one member of a JSON object with a type check, the way every parser of adapter and
// saved messages needs it: a value that is not an object, a missing member and a member of
// another type all read as absent, so malformed input yields nothing rather than an exception.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zephrin {

// The member `key` of `value`; null when `value` is not an object or has no such member.
inline const nlohmann::json* json_member(const nlohmann::json& value, const char* key) {
    if (!value.is_object())
        return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// The member `key` of `value` when it is a string, without copying it; null otherwise.
inline const std::string* json_string_member(const nlohmann::json& value, const char* key) {
    const nlohmann::json* member = json_member(value, key);
    return member && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

// A copy of the member `key` of `value` when it is a string; none otherwise.
inline std::optional<std::string> json_string(const nlohmann::json& value, const char* key) {
    if (const std::string* s = json_string_member(value, key))
        return *s;
    return std::nullopt;
}

}  // namespace zephrin
