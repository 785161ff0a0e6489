#pragma once

// Semantic versions (major.minor.patch[-pre][+build]) with their precedence, build metadata
// breaking the last tie so that the order is total.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zephrin::agent {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre;
    std::string build;

    static std::optional<SemVer> parse(std::string_view text);
    std::string to_string() const;
    bool is_stable() const { return pre.empty() && build.empty(); }

    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

// True when both parse and `a` is greater than `b`.
bool version_is_newer(std::string_view a, std::string_view b);

// Whether `version` lies in an npm version range as packages declare one for the Node.js they
// need ("engines"): comparators, "^" and "~", x-ranges, hyphen ranges and "||" between sets. A
// pre-release is compared like any other version; build metadata is ignored. None when the range
// cannot be read.
std::optional<bool> version_in_range(const SemVer& version, std::string_view range);

}  // namespace zephrin::agent
