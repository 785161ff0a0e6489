/*
 * Translates harnesses and permission modes between enum values and text. The tables are indexed
 * by enum value: writing looks up a position, and reading searches for the name and casts its
 * index back. A harness has two spellings, one for records and one for display, and each has its
 * own pair of functions.
 */
#include "agent/records/harness.h"

#include "agent/records/strict_json.h"

namespace zephrin::agent {
namespace {
// This table and the next share the order of Harness. Index 3 is "Orvik" in records but "orvik" on
// display, so the two spellings are not interchangeable.
constexpr std::array<std::string_view, 4> kNames{"Codex", "Claude", "Pi", "Orvik"};
constexpr std::array<std::string_view, 4> kDisplayNames{"Codex", "Claude Code", "Pi", "orvik"};
// Follows the order of PermissionMode: Default is 3, and so is the index of "Default".
constexpr std::array<std::string_view, 8> kModeNames{"ReadOnly", "Workspace",        "FullAccess",
                                                     "Default",  "AcceptEdits",      "Plan",
                                                     "Auto",     "BypassPermissions"};
}  // namespace

std::string_view harness_name(Harness harness) {
    return kNames[static_cast<size_t>(harness)];
}

std::string_view harness_display_name(Harness harness) {
    return kDisplayNames[static_cast<size_t>(harness)];
}

// Matches the stored spelling exactly: "orvik" gives nullopt here but is found by
// harness_from_display_name.
std::optional<Harness> harness_from_name(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name)
            return static_cast<Harness>(i);
    }
    return std::nullopt;
}

std::optional<Harness> harness_from_display_name(std::string_view name) {
    for (size_t i = 0; i < kDisplayNames.size(); ++i) {
        if (kDisplayNames[i] == name)
            return static_cast<Harness>(i);
    }
    return std::nullopt;
}

Result<Harness> harness_from_json(const Json& value) {
    if (!value.is_string())
        return invalid_type("harness", value, "a harness name");
    const auto& name = value.get_ref<const std::string&>();
    if (auto h = harness_from_name(name))
        return *h;
    return unknown_variant(name, {"Codex", "Claude", "Pi", "Orvik"});
}

// Assignment by key replaces an entry that is already there.
void write_harness_field(Json& object, Harness harness) {
    object["harness"] = std::string(harness_name(harness));
}

std::string_view permission_mode_name(PermissionMode mode) {
    return kModeNames[static_cast<size_t>(mode)];
}

Result<PermissionMode> permission_mode_from_json(const Json& value) {
    if (!value.is_string())
        return invalid_type("permissions", value, "a permission mode");
    const auto& name = value.get_ref<const std::string&>();
    for (size_t i = 0; i < kModeNames.size(); ++i) {
        if (kModeNames[i] == name)
            return static_cast<PermissionMode>(i);
    }
    // Repeats the table's names for the error text; a new mode must be added to both.
    return unknown_variant(name, {"ReadOnly", "Workspace", "FullAccess", "Default", "AcceptEdits",
                                  "Plan", "Auto", "BypassPermissions"});
}

}  // namespace zephrin::agent
