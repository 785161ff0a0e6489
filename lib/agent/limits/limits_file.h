#pragma once

// limits.json in the state folder: one object from harness case name ("Codex", "Claude", "Pi",
// "Orvik") to that harness's last reported `Usage`. A save reads the file, replaces one entry and
// replaces the file whole (`write_file_atomic`: synced, mode 0600, its temporary sibling removed
// when the write fails). An unreadable file is treated as empty and replaced.

#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "agent/limits/usage.h"
#include "agent/records/harness.h"
#include "base/result.h"

namespace zephrin::agent {

using LimitsMap = std::map<Harness, Usage>;

Result<LimitsMap> parse_limits_file(std::string_view text);
std::string encode_limits_file(const LimitsMap& limits);

inline constexpr std::string_view kLimitsUnreadable =
    "Saved usage limits are unreadable and will be replaced: ";
// The limits file in `folder`: empty when it is missing; empty and told to the user once (as
// kLimitsUnreadable and the reason) when it cannot be read.
LimitsMap read_limits_in(const std::filesystem::path& folder);

// Replaces `harness`'s entry of the limits file in `folder`, keeping the others. Saves must not
// overlap (they share one temporary name): callers go through `LimitsWriter`.
Result<void> save_limits_in(const std::filesystem::path& folder, Harness harness,
                            const Usage& usage);

// The one writer of limits.json, owned by the agent context: saves for two harnesses finishing
// at the same moment run one after the other, so neither entry is lost.
class LimitsWriter {
public:
    // In the state folder.
    Result<void> save_limits(Harness harness, const Usage& usage);
    Result<void> save_limits_in(const std::filesystem::path& folder, Harness harness,
                                const Usage& usage);

private:
    std::mutex mutex_;
};

}  // namespace zephrin::agent
