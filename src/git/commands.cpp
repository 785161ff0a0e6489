/*
 * Runs short git commands for one repository and turns their exit codes and output into results.
 * Failures travel back as errors through ZTRY, while an expected absence, such as an unborn HEAD
 * or an unset key, is an empty optional. Paths and branches are checked before git is given them.
 * Nothing is kept between calls, so each answer reflects the repository at that moment.
 */
#include "git/commands.h"

#include <fstream>
#include <sstream>

namespace zephrin::git {

bool is_repository_path(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return false;
    bool first = true;
    size_t start = 0;
    // `<=` lets a trailing slash yield one last empty part: "a/" passes, as does "a//b".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (part == "..")
            return false;
        // Only a leading "." is refused: "./a" fails, "a/./b" passes.
        if (part == "." && first)
            return false;
        if (!part.empty())
            first = false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return !first;
}

Result<void> run_git_with_pathspecs(const Repository& repo, const std::vector<std::string>& fixed,
                                    const std::vector<std::string>& paths) {
    // All paths are checked before git starts, so one bad path means none is acted on.
    for (const auto& path : paths)
        if (!is_repository_path(path))
            return Error(std::string(kInvalidRepositoryPath));
    if (paths.empty())
        return ok();
    std::string input;
    for (const auto& path : paths) {
        input += path;
        // NUL ends each path, so names containing newlines stay whole.
        input += '\0';
    }
    agent::ChildCommand command = git_command(repo.root);
    command.args.insert(command.args.end(), fixed.begin(), fixed.end());
    command.args.insert(command.args.end(), {"--pathspec-from-file=-", "--pathspec-file-nul"});
    auto output = ZTRY(run_git_with_input(repo, command, input));
    ZTRY(git_check_exit(output));
    return ok();
}

Result<void> switch_branch(const Repository& repo, const Branch& branch) {
    if (branch.undecodable)
        return Error(std::string(kUndecodableBranch));
    // The caller's branch may come from an older listing, so it is looked up again by name and
    // kind.
    auto status = ZTRY(read_repository_status(repo));
    bool listed = false;
    for (const auto& b : status.branches)
        listed = listed || (b.name == branch.name && b.remote == branch.remote);
    if (!listed)
        return Error(std::string(kBranchGone));
    // A remote branch gets a local tracking branch; for a local one, `--no-guess` stops git
    // creating it from a remote namesake.
    if (branch.remote)
        ZTRY(run_git(repo, {"switch", "--track", "refs/remotes/" + branch.name}));
    else
        ZTRY(run_git(repo, {"switch", "--no-guess", "--", branch.name}));
    return ok();
}

Result<std::optional<std::string>> head_commit(const Repository& repo) {
    auto output = ZTRY(run_git_output(repo, {"rev-parse", "--verify", "--quiet", "HEAD"}));
    if (output.exit_code() == 0) {
        std::string id = std::move(output.out);
        while (!id.empty() && id.back() == '\n')
            id.pop_back();
        return std::optional<std::string>(std::move(id));
    }
    // With `--verify --quiet`, exit code 1 means HEAD names no commit yet; other failures become
    // errors.
    if (output.exit_code() == 1)
        return std::optional<std::string>();
    auto refused = git_check_exit(output);
    return std::move(refused).error();
}

Result<bool> head_exists(const Repository& repo) {
    return ZTRY(head_commit(repo)).has_value();
}

Result<std::optional<std::string>> git_config_get(const Repository& repo, const std::string& key) {
    auto output = ZTRY(run_git_output(repo, {"config", "--get", key}));
    // Unset key. A key set to an empty value exits 0 and gives "" instead.
    if (output.exit_code() == 1 && output.out.empty())
        return std::optional<std::string>();
    std::string value = ZTRY(git_check_exit(output));
    if (!valid_utf8(value))
        return Error(std::string(kInvalidUtf8));
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return std::optional<std::string>(std::move(value));
}

// Joins index entries, HEAD's id and MERGE_HEAD's contents, so a change in any of them changes the
// result.
Result<std::string> staged_fingerprint(const Repository& repo) {
    std::string print = ZTRY(run_git(repo, {"ls-files", "--stage", "-z"}));
    print += '\0';
    if (ZTRY(head_exists(repo)))
        print += ZTRY(run_git(repo, {"rev-parse", "HEAD"}));
    // Written even without a HEAD, keeping the three parts apart.
    print += '\0';
    const Path merge_head = repo.git_dir / "MERGE_HEAD";
    std::error_code ec;
    if (std::filesystem::exists(merge_head, ec)) {
        std::ifstream in(merge_head, std::ios::binary);
        if (!in)
            return Error("Cannot read " + merge_head.string());
        std::ostringstream contents;
        contents << in.rdbuf();
        print += contents.str();
    } else if (ec) {
        // A missing MERGE_HEAD leaves `ec` clear; only a failed lookup arrives here.
        return Error(ec.message());
    }
    return print;
}

std::string strip_heads_prefix(std::string_view ref) {
    // "refs/heads/main" becomes "main"; a name without the prefix is returned unchanged.
    while (ref.starts_with("refs/heads/"))
        ref.remove_prefix(11);
    return std::string(ref);
}

}  // namespace zephrin::git
