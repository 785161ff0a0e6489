#pragma once

// Where the ignore files outside the walked folders are: the enclosing repository (a ".git"
// folder, or a ".git" file naming the folder of a linked worktree), its "info/exclude", and the
// user's global excludes file as git's configuration names it (core.excludesFile in the system,
// user and repository configuration, the last one winning), else git's default under the
// configuration folder.

#include <filesystem>
#include <optional>
#include <string>

namespace zephrin::ignore_rules {

struct Repository {
    std::filesystem::path top;  // the folder that holds ".git"
    // The folder that holds "info/exclude" and "config": ".git" itself, or the shared folder of
    // a linked worktree.
    std::filesystem::path common_dir;
};

// The repository that encloses `folder` (absolute and normal), or none.
std::optional<Repository> find_repository(const std::filesystem::path& folder);

// The global excludes file, whether or not it exists; none when neither a configured file nor
// HOME or XDG_CONFIG_HOME gives a place for it.
std::optional<std::filesystem::path> global_excludes_file(const std::optional<Repository>& repo);

// Reads a whole file. `Follow::No` refuses a symbolic link, as git does for ignore files inside
// the tree. None when the file is missing; an error text when it exists but cannot be read or is
// over the size limit.
enum class Follow : bool { No, Yes };
struct FileText {
    std::optional<std::string> text;
    std::optional<std::string> error;
};
FileText read_ignore_file(const std::filesystem::path& path, Follow follow);

}  // namespace zephrin::ignore_rules
