/*
 * Carries out the changes a user asks of a repository: staging, committing, pushing, switching,
 * stashing and creating branches. run_git_operation takes the repository's operation lock,
 * run_body picks the function for the operation's type, and a status is read once the lock is
 * released, whether or not the operation worked. Functions whose outcome depends on the
 * repository's state read it again under the lock and refuse with a readable error before running
 * a command that changes anything. ZTRY hands a failed step's error straight to the caller, so the
 * steps after it do not run. git_init stands apart, with neither lock nor status.
 */
#include "git/operations.h"

#include <algorithm>

#include "agent/child_process.h"
#include "git/commands.h"
#include "git/failure.h"
#include "git/path_compare.h"

namespace zephrin::git {
namespace {

bool any_unmerged(const RepositoryStatus& s) {
    return std::any_of(s.files.begin(), s.files.end(),
                       [](const FileStatus& f) { return f.unmerged; });
}
// A '.' in index_status means the index holds no change for the file, so one edited only in the
// working tree does not count as staged.
bool any_staged(const RepositoryStatus& s) {
    return std::any_of(s.files.begin(), s.files.end(), [](const FileStatus& f) {
        return !f.unmerged && !f.untracked && f.index_status != '.';
    });
}

std::string trimmed(std::string_view text) {
    return std::string(agent::trim_whitespace(text));
}

Result<void> stage(const Repository& repo, const StageOp& op) {
    // With --all, a path deleted from the working tree is staged as a removal instead of being an
    // error.
    return run_git_with_pathspecs(repo, {"add", "--all"}, op.paths);
}

Result<void> unstage(const Repository& repo, const UnstageOp& op) {
    if (op.paths.empty())
        return ok();
    // Every path is checked before git runs, so one bad path refuses the whole request and leaves
    // the index as it was.
    for (const auto& p : op.paths)
        if (!is_repository_path(p))
            return Error(std::string(kInvalidRepositoryPath));
    auto status = ZTRY(read_repository_status(repo));
    std::vector<std::string> paths = op.paths;
    // Unstaging a rename's new name also unstages the removal of its old one.
    for (const auto& f : status.files) {
        if (!f.rename_source)
            continue;
        // Looks in the paths asked for, not in the growing list. With a renamed to b and b renamed
        // to c, unstaging c adds b, but that added b does not pull in a.
        bool asked = std::any_of(op.paths.begin(), op.paths.end(),
                                 [&](const std::string& p) { return same_path(p, f.path); });
        // Looks in the growing list, so a source shared by two files is added once.
        bool source_asked = std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
            return same_path(p, *f.rename_source);
        });
        if (asked && !source_asked)
            paths.push_back(*f.rename_source);
    }
    // restore --staged takes the old content from HEAD, which does not exist before the first
    // commit. There the entries are removed from the index instead, and the files stay on disk; -f
    // allows this when the staged content differs from the file, and --ignore-unmatch accepts a
    // path that is not in the index.
    if (ZTRY(head_exists(repo)))
        return run_git_with_pathspecs(repo, {"restore", "--staged"}, paths);
    return run_git_with_pathspecs(repo, {"rm", "--quiet", "--cached", "--ignore-unmatch", "-f"},
                                  paths);
}

Result<void> commit(const Repository& repo, const CommitOp& op) {
    // Trimming serves this test alone; git receives the message as it was typed.
    if (trimmed(op.message).empty())
        return Error("Enter a commit message");
    auto status = ZTRY(read_repository_status(repo));
    if (any_unmerged(status))
        return Error("Resolve unmerged files before committing");
    // A merge may be committed with nothing staged, since its resolution can equal the current
    // commit and still has to be recorded.
    if (!status.merging && !any_staged(status))
        return Error("Stage changes before committing");
    agent::ChildCommand command = git_command(repo.root);
    // The message goes through standard input, so neither its length nor a leading dash can affect
    // the command line.
    command.args.insert(command.args.end(), {"commit", "--file=-"});
    auto output = ZTRY(run_git_with_input(repo, command, op.message));
    ZTRY(git_check_exit(output));
    return ok();
}

// Pushes the current branch to a branch of the same name, on a remote chosen from configuration or
// from the list of remotes. An upstream with another name on that remote is reported as a mismatch
// and nothing is pushed.
Result<void> push(const Repository& repo) {
    auto status = ZTRY(read_repository_status(repo));
    if (status.detached)
        return Error("Switch to a branch before pushing");
    if (status.head_undecodable)
        return Error(std::string(kUndecodableBranch));
    // A new repository already has a branch name, but no commit that could be pushed.
    if (!ZTRY(head_exists(repo)))
        return Error("Create a commit before pushing");
    const std::string branch = status.head;
    const std::string local = "refs/heads/" + branch;
    std::string listing = ZTRY(run_git(
        repo, {"for-each-ref",
               "--format=%(refname)%00%(upstream:remotename)%00%(upstream:remoteref)", local}));
    if (!valid_utf8(listing))
        return Error(std::string(kInvalidUtf8));
    std::optional<std::string> line;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        std::string l =
            listing.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        // for-each-ref also matches refs below the given name. If branch a vanished and a/b
        // exists, the listing holds refs/heads/a/b, which must not be taken for a.
        if (l.substr(0, l.find('\0')) == local) {
            line = l;
            break;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (!line)
        return Error("The branch no longer exists");
    std::vector<std::string> fields;
    size_t at = 0;
    // Splitting keeps empty fields. A branch without an upstream gives "refs/heads/main", a zero
    // byte and another zero byte, which makes three fields with the last two empty.
    while (true) {
        size_t nul = line->find('\0', at);
        fields.push_back(line->substr(at, nul == std::string::npos ? std::string::npos : nul - at));
        if (nul == std::string::npos)
            break;
        at = nul + 1;
    }
    if (fields.size() != 3)
        return Error("Cannot determine the branch's push destination");
    const std::string& upstream_remote = fields[1];
    const std::string& upstream_ref = fields[2];

    std::optional<std::string> remote;
    // The keys are tried in git's own order for choosing a push remote, and the first one set
    // wins. A key set to an empty value ends the push with an error instead of falling through to
    // the next.
    for (const std::string& key :
         {"branch." + branch + ".pushRemote", std::string("remote.pushDefault"),
          "branch." + branch + ".remote"}) {
        auto value = ZTRY(git_config_get(repo, key));
        if (value) {
            if (value->empty())
                return Error("Configure a Git remote before pushing");
            remote = *value;
            break;
        }
    }
    if (!remote) {
        std::string remotes = ZTRY(run_git(repo, {"remote"}));
        std::vector<std::string> names;
        size_t s = 0;
        while (s < remotes.size()) {
            size_t e = remotes.find('\n', s);
            std::string name =
                remotes.substr(s, e == std::string::npos ? std::string::npos : e - s);
            if (!name.empty())
                names.push_back(name);
            if (e == std::string::npos)
                break;
            s = e + 1;
        }
        // With no configured remote, a single one is taken whatever its name. Of several, "origin"
        // is taken: "backup" and "origin" give origin, while "a" and "b" give the error.
        if (names.size() == 1)
            remote = names[0];
        else if (std::find(names.begin(), names.end(), "origin") != names.end())
            remote = "origin";
        else
            return Error("Configure a push remote before pushing");
    }
    // The upstream's ref matters only when the push goes to the upstream's remote; on another
    // remote the branch keeps its own name.
    std::string destination =
        (*remote == upstream_remote && !upstream_ref.empty()) ? upstream_ref : local;
    if (destination.size() < 11 || !destination.starts_with("refs/heads/"))
        return Error("The push destination must be a branch");
    // A branch "feature" tracking main on origin stops here with feature, origin and main in the
    // error. Past this point both sides of the refspec are the same ref.
    if (destination != local)
        return push_mismatch_error({branch, *remote, strip_heads_prefix(destination)});
    // A remote configured as a mirror would push every ref and delete those missing here, so that
    // setting is turned off for this one command. The refspec has no leading plus, so a push that
    // is not a fast-forward is rejected.
    std::vector<std::string> args{"-c", "remote." + *remote + ".mirror=false", "push", "--no-force",
                                  "--no-mirror"};
    // Tracking is recorded only for a branch that has none, so pushing to a separate push remote
    // leaves an existing upstream alone.
    if (upstream_remote.empty())
        args.push_back("--set-upstream");
    args.insert(args.end(), {"--", *remote, local + ":" + destination});
    ZTRY(run_git(repo, args));
    return ok();
}

Result<void> stash_and_switch(const Repository& repo, const Branch& target) {
    if (target.undecodable)
        return Error(std::string(kUndecodableBranch));
    auto status = ZTRY(read_repository_status(repo));
    // The target may have been picked from an older status, so it is looked up again before
    // anything is stashed. Both name and remote must match.
    bool listed = std::any_of(status.branches.begin(), status.branches.end(), [&](const Branch& b) {
        return b.name == target.name && b.remote == target.remote;
    });
    if (!listed)
        return Error(std::string(kBranchGone));
    if (any_unmerged(status))
        return Error("Resolve unmerged files before stashing");
    // With nothing to put away, git would create no stash, so this goes straight to the switch.
    if (status.files.empty())
        return switch_branch(repo, target);
    if (!ZTRY(head_exists(repo)))
        return Error("Create a commit before stashing changes");
    const std::string message = "Zephrin: " + status.head + " before switching to " + target.name;
    // The option cancels the fixed --literal-pathspecs for this command; no path is passed here,
    // so none can be misread as a pattern.
    ZTRY(run_git(repo, {"--no-literal-pathspecs", "stash", "push", "--include-untracked",
                        "--message", message}));
    auto switched = switch_branch(repo, target);
    // By now the changes are in the stash and nothing here puts them back, so the switch's error
    // is wrapped in one of its own.
    if (!switched)
        return stash_switch_failed(std::move(switched).error());
    return ok();
}

Result<void> apply_stash(const Repository& repo, const Stash& stash) {
    auto stashes = ZTRY(read_stashes(repo));
    bool listed = std::any_of(stashes.begin(), stashes.end(),
                              [&](const Stash& s) { return s.oid == stash.oid; });
    if (!listed)
        return Error("This stash no longer exists");
    auto status = ZTRY(read_repository_status(repo));
    if (any_unmerged(status))
        return Error("Resolve unmerged files before applying a stash");
    // The stash is named by its object id, because positions such as stash@{0} shift when another
    // stash is added or dropped. --index restores what was staged as staged, and apply leaves the
    // stash in the list.
    ZTRY(run_git(repo, {"--no-literal-pathspecs", "stash", "apply", "--index", stash.oid}));
    return ok();
}

Result<void> create_branch(const Repository& repo, const std::string& name) {
    if (branch_name_refused_early(name))
        return Error(std::string(kInvalidBranchName));
    // A refused name is an exit status, read on the next line, while a failure to run git at all
    // keeps its own error through ZTRY.
    auto checked = ZTRY(run_git_output(repo, {"check-ref-format", "--branch", name}));
    if (!checked.success())
        return Error(std::string(kInvalidBranchName));
    ZTRY(run_git(repo, {"switch", "-c", name}));
    return ok();
}

Result<void> run_body(const Repository& repo, const GitOperation& operation) {
    // The last branch takes whatever type is left, so a new operation needs its own test above it;
    // otherwise it would be treated as a branch to create, or fail to compile for want of a name.
    return std::visit(
        [&](const auto& op) -> Result<void> {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, StageOp>)
                return stage(repo, op);
            else if constexpr (std::is_same_v<T, UnstageOp>)
                return unstage(repo, op);
            else if constexpr (std::is_same_v<T, CommitOp>)
                return commit(repo, op);
            else if constexpr (std::is_same_v<T, PushOp>)
                return push(repo);
            else if constexpr (std::is_same_v<T, SwitchOp>)
                return switch_branch(repo, op.branch);
            else if constexpr (std::is_same_v<T, StashAndSwitchOp>)
                return stash_and_switch(repo, op.branch);
            else if constexpr (std::is_same_v<T, ApplyStashOp>)
                return apply_stash(repo, op.stash);
            else
                return create_branch(repo, op.name);
        },
        operation);
}

}  // namespace

// The pointer leads into `op` and is valid only as long as `op` is. Null means an operation that
// carries no paths, which differs from an empty list.
const std::vector<std::string>* operation_paths(const GitOperation& op) {
    if (auto* s = std::get_if<StageOp>(&op))
        return &s->paths;
    if (auto* u = std::get_if<UnstageOp>(&op))
        return &u->paths;
    return nullptr;
}

// Catches names that git would interpret instead of check: a leading dash reads as an option, and
// "@{-1}" stands for the previously checked out branch, so check-ref-format --branch would accept
// it.
bool branch_name_refused_early(std::string_view name) {
    return name.starts_with("-") || name.find("@{") != std::string_view::npos;
}

OperationOutcome run_git_operation(Repository repo, const GitOperation& operation) {
    // `repo` is a copy, so the deadline and run_for set here do not reach the caller's object. The
    // budget starts before the lock is requested, so time spent waiting for another operation
    // counts against it.
    repo.deadline = SteadyClock::now() + kOperationBudget;
    OperationOutcome outcome;
    {
        auto lock = lock_with_deadline(repo, repo.shared->operation_mutex);
        if (!lock) {
            outcome.result = std::move(lock).error();
        } else {
            // The operation's own commands run as git runs them, hooks and filters included; the
            // status read after them is a background read again.
            repo.run_for = RunFor::User;
            outcome.result = run_body(repo, operation);
            repo.run_for = RunFor::Background;
            // Raised after a failure too, because a failed operation can still have changed
            // something, as when a stash was made and the switch after it failed. It happens
            // before the lock is released.
            repo.shared->status_generation.fetch_add(1);
        }
    }
    outcome.status = cached_repository_status(repo);
    return outcome;
}

// There is no Repository yet to supply a deadline, so the run gets the standard time limit and the
// caller's token directly.
Result<void> git_init(const Path& folder, const CancellationToken& token) {
    agent::ChildCommand command = git_command(folder);
    command.args.push_back("init");
    auto output = ZTRY(run_git_blocking(command, std::nullopt, token, kRunTimeout));
    ZTRY(git_check_exit(output));
    return ok();
}

}  // namespace zephrin::git
