#pragma once

// Small repository commands the panel's operations, the diff sides and commit-message
// generation share. Each runs git through the handle, so it carries its deadline and token.

#include <string>
#include <string_view>
#include <vector>

#include "git/repository.h"

namespace zephrin::git {

inline constexpr std::string_view kInvalidRepositoryPath = "Invalid repository path";
inline constexpr std::string_view kBranchGone = "Branch no longer exists";
// A branch whose name is not UTF-8 is shown, but never named to git: its name is not known.
inline constexpr std::string_view kUndecodableBranch = "This branch name is not valid UTF-8";

// Non-empty and only ordinary components: no root, no leading ".", no "..".
bool is_repository_path(std::string_view path);

// `git <fixed> --pathspec-from-file=- --pathspec-file-nul` with the paths on standard input.
// An empty list succeeds without running git: an empty pathspec file would mean every file.
Result<void> run_git_with_pathspecs(const Repository& repo, const std::vector<std::string>& fixed,
                                    const std::vector<std::string>& paths);
Result<void> switch_branch(const Repository& repo, const Branch& branch);
Result<bool> head_exists(const Repository& repo);
// The commit id HEAD names, asked as `head_exists` asks; none on an unborn branch.
Result<std::optional<std::string>> head_commit(const Repository& repo);
Result<std::optional<std::string>> git_config_get(const Repository& repo, const std::string& key);
Result<std::string> staged_fingerprint(const Repository& repo);
std::string strip_heads_prefix(std::string_view ref);

}  // namespace zephrin::git
