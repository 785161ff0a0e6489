#pragma once

// GitFailure: a failed git run as the user reads it: a title, a message that says what to do,
// the whole error text and a kind. `classify_git_error` decides by the error's type
// (interruption, push mismatch), then by phrases of its text, in a fixed order.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zephrin::git {

enum class GitFailureKind : uint8_t {
    Cancelled,
    TimedOut,
    LocalChanges,
    Conflicts,
    Authentication,
    Network,
    Remote,
    Locked,
    Identity,
    Signing,
    Branch,
    Other
};

struct GitFailure {
    std::string title;
    std::string message;
    std::string output;
    GitFailureKind kind{GitFailureKind::Other};
    friend bool operator==(const GitFailure&, const GitFailure&) = default;
};

// The push's upstream has another name than the local branch.
struct PushMismatch {
    std::string source;
    std::string remote;
    std::string destination;
};
Error push_mismatch_error(PushMismatch mismatch);

// The changes were stashed, then the switch failed.
struct StashSwitchFailed {};
inline constexpr std::string_view kStashSwitchFailedText =
    "Changes saved in a stash; switching branches failed";
Error stash_switch_failed(Error cause);

GitFailure classify_git_error(std::string_view title, const Error& error);

}  // namespace zephrin::git
