#pragma once

// The enumerations chat records carry: which harness a chat runs on and the permission mode a
// prompt is sent with. The case names are the stored spellings.

#include <array>
#include <optional>
#include <string_view>

#include "agent/records/json_fwd.h"
#include "base/result.h"

namespace zephrin::agent {

enum class Harness { Codex, Claude, Pi, Orvik };

inline constexpr std::array<Harness, 4> kAllHarnesses{Harness::Codex, Harness::Claude, Harness::Pi,
                                                      Harness::Orvik};

// "Codex", "Claude", "Pi", "Orvik": the spelling in JSON records and settings files.
std::string_view harness_name(Harness harness);
// "Codex", "Claude Code", "Pi", "orvik": shown to the user and used as the key column of the
// stores.
std::string_view harness_display_name(Harness harness);
std::optional<Harness> harness_from_name(std::string_view name);
std::optional<Harness> harness_from_display_name(std::string_view name);
// Reads a "harness" value: exactly one of the four case names, as a JSON string.
Result<Harness> harness_from_json(const Json& value);
// Appends the "harness" entry to an object being written.
void write_harness_field(Json& object, Harness harness);

enum class PermissionMode {
    ReadOnly,
    Workspace,
    FullAccess,
    Default,
    AcceptEdits,
    Plan,
    Auto,
    BypassPermissions
};

std::string_view permission_mode_name(PermissionMode mode);
Result<PermissionMode> permission_mode_from_json(const Json& value);

}  // namespace zephrin::agent
