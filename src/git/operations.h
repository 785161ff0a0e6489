#pragma once

// GitOperation: one change the git panel makes to a repository, and `run_git_operation`, its
// background body: it holds the repository's operation lock while its git commands run (300 s
// in all), then moves the status generation on and reads the status the panel shows next.

#include <string>
#include <variant>
#include <vector>

#include "git/repository.h"

namespace zephrin::git {

struct StageOp {
    std::vector<std::string> paths;
};
struct UnstageOp {
    std::vector<std::string> paths;
};
struct CommitOp {
    std::string message;
};
struct PushOp {};
struct SwitchOp {
    Branch branch;
};
struct StashAndSwitchOp {
    Branch branch;
};
struct ApplyStashOp {
    Stash stash;
};
struct CreateBranchOp {
    std::string name;
};

using GitOperation = std::variant<StageOp, UnstageOp, CommitOp, PushOp, SwitchOp, StashAndSwitchOp,
                                  ApplyStashOp, CreateBranchOp>;

enum class OperationKind : uint8_t {
    Stage,
    Unstage,
    Commit,
    Push,
    Switch,
    StashAndSwitch,
    ApplyStash,
    CreateBranch
};
inline OperationKind kind_of(const GitOperation& op) {
    return static_cast<OperationKind>(op.index());
}
// Stage and unstage may wait behind each other; every other kind needs the repository alone.
inline bool is_path_operation(OperationKind kind) {
    return kind == OperationKind::Stage || kind == OperationKind::Unstage;
}
// The paths of a stage or unstage, else none.
const std::vector<std::string>* operation_paths(const GitOperation& op);

inline constexpr auto kOperationBudget = std::chrono::seconds(300);
inline constexpr std::string_view kInvalidBranchName = "Invalid branch name";

struct OperationOutcome {
    Result<void> result;
    Result<std::shared_ptr<const RepositoryStatus>> status{Error("The status was not read")};
};

// `repo` carries the operation's own token; its deadline is set here.
OperationOutcome run_git_operation(Repository repo, const GitOperation& operation);
Result<void> git_init(const Path& folder, const CancellationToken& token);

// The refusals of a branch name before git is asked.
bool branch_name_refused_early(std::string_view name);

}  // namespace zephrin::git
