#pragma once

// Readers of git's NUL-separated machine outputs: `status --porcelain=v2 --branch -z`, the
// branch listing of `for-each-ref` and `stash list`. Pure functions over bytes, so they can be
// fed anything (see fuzz/). Paths stay bytes: they are never decoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zephrin::git {

struct FileStatus {
    std::string path;
    std::optional<std::string> rename_source;
    char index_status{'.'};
    char worktree_status{'.'};
    bool untracked{false};
    bool unmerged{false};
    friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

struct Branch {
    // A name whose bytes are not UTF-8 holds them with replacement characters, and `undecodable`
    // is set: it can be shown, but not given back to git.
    std::string name;
    bool remote{false};
    bool current{false};
    bool undecodable{false};
    friend bool operator==(const Branch&, const Branch&) = default;
};

struct Stash {
    std::string oid;
    std::string message;
    friend bool operator==(const Stash&, const Stash&) = default;
};

struct ParsedStatus {
    // As a branch's name: replacement characters for bytes that are not UTF-8.
    std::string head;
    bool head_undecodable{false};
    std::string head_oid_text;
    std::vector<FileStatus> files;
};

inline constexpr std::string_view kUnrecognizedRecord = "Unrecognized Git status record";
inline constexpr std::string_view kIncompleteRecord = "Incomplete Git status record";
inline constexpr std::string_view kInvalidFileStatus = "Invalid Git file status";
inline constexpr std::string_view kMissingRenameSource = "Missing rename source";
inline constexpr std::string_view kInvalidBranchRecord = "Invalid Git branch record";
inline constexpr std::string_view kIncompleteStash = "Incomplete Git stash record";
inline constexpr std::string_view kInvalidUtf8 = "Invalid UTF-8 in Git output";

Result<ParsedStatus> parse_status(std::string_view output);
Result<std::vector<Branch>> parse_branches(std::string_view output);
Result<std::vector<Stash>> parse_stashes(std::string_view output);

bool valid_utf8(std::string_view bytes);

}  // namespace zephrin::git
