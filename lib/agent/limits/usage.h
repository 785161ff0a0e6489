#pragma once

// A harness's account usage as last reported: how much of each rate-limit window is used, when it
// resets, and which limit resets the account can still spend. Stored in limits.json in the form
// written by `usage_to_json`:
//   {"plan":"pro"|null,"limits":[{"window":"Session"|"Week"|"Unspecified"|{"Minutes":300},
//     "scope":null|{"Model":"Opus"}|{"Bucket":"name"},"percent":42.5,"resets_at":1700000000|null}],
//    "resets":2,"reset_credits":[{"id":"c1","expires_at":1700000000|null}]}

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/json_fwd.h"
#include "base/result.h"

namespace zephrin::agent {

enum class LimitWindowKind { Session, Week, Minutes, Unspecified };

struct LimitWindow {
    LimitWindowKind kind = LimitWindowKind::Unspecified;
    // The window's length, for Minutes only.
    std::int64_t minutes = 0;
    friend bool operator==(const LimitWindow&, const LimitWindow&) = default;
};

enum class LimitScopeKind { Model, Bucket };

struct LimitScope {
    LimitScopeKind kind = LimitScopeKind::Model;
    std::string text;
    friend bool operator==(const LimitScope&, const LimitScope&) = default;
};

struct UsageLimit {
    LimitWindow window;
    std::optional<LimitScope> scope;
    float percent = 0;
    std::optional<std::int64_t> resets_at;
    friend bool operator==(const UsageLimit&, const UsageLimit&) = default;
};

struct LimitReset {
    std::string id;
    std::optional<std::int64_t> expires_at;
    friend bool operator==(const LimitReset&, const LimitReset&) = default;
};

struct Usage {
    std::optional<std::string> plan;
    std::vector<UsageLimit> limits;
    std::uint32_t resets = 0;
    std::vector<LimitReset> reset_credits;
    friend bool operator==(const Usage&, const Usage&) = default;
};

// A limit whose percentage is not a finite number has no JSON form: it is left out.
Json usage_to_json(const Usage& usage);
Result<Usage> usage_from_json(const RecordView& record);

}  // namespace zephrin::agent
