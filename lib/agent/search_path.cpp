/*
 * Builds the list of folders to look for programs in, finds the first executable match, and joins
 * the list into one PATH value for a child. Folders from the environment come first and so win
 * over the fixed ones; repeats are kept.
 */
#include "agent/search_path.h"

#include <sys/stat.h>

#include <cstdlib>

namespace zephrin::agent {

SearchPath agent_search_path() {
    SearchPath out;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        // "/a::/b" gives "/a", "" and "/b"; an empty PATH gives one empty entry.
        while (true) {
            auto colon = rest.find(':');
            out.emplace_back(std::string(rest.substr(0, colon)));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (const char* home = std::getenv("HOME"))
        out.push_back(std::filesystem::path(home) / ".local/bin");
    for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"})
        out.emplace_back(dir);
    return out;
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Any execute bit counts, whether or not it applies to this process's user.
    return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::optional<std::filesystem::path> find_executable(const SearchPath& path,
                                                     std::string_view name) {
    for (const auto& entry : path) {
        // An empty entry leaves the bare name, which is looked up in the current folder.
        auto candidate = entry / std::string(name);
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> join_search_path(const SearchPath& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        const std::string& s = path[i].native();
        // Joined, such an entry would read as two folders.
        if (s.find(':') != std::string::npos)
            return std::nullopt;
        if (i > 0)
            out += ':';
        out += s;
    }
    return out;
}

Result<std::string> join_search_path_or_error(const SearchPath& path) {
    if (auto joined = join_search_path(path))
        return *joined;
    return Error("A search path entry contains the path separator ':'");
}

void command_set_envs(ChildCommand& command, const EnvPairs& pairs) {
    for (const auto& [name, value] : pairs)
        command.env[name] = value;
}

void command_set_path(ChildCommand& command, std::string path) {
    // Replaces a PATH set earlier through `command_set_envs`, so the later call wins.
    command.env["PATH"] = std::move(path);
}

}  // namespace zephrin::agent
