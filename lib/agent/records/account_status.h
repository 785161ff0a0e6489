#pragma once

// An adapter's account status as the chat shows it. Apart from the routing that reads it, so that
// the chat's vocabulary carries it without the adapter pool and its runtime.

#include <optional>
#include <string>

namespace zephrin::agent {

struct AccountInfo {
    std::optional<std::string> plan;
    friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};

struct AccountStatus {
    std::string kind;
    std::string label;
    std::optional<AccountInfo> account;
    friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

}  // namespace zephrin::agent
