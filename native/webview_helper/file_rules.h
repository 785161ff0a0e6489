#pragma once

// Which local files a page may reach, shared by the helper program (navigations) and its
// web-process extension (everything a page loads). A local page may read only below its root:
// the folder it was opened in, or the file itself when that file sits at the top of the disk.

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zephrin::webview_files {

// What a resolved target is.
enum class Kind { Missing, File, Folder, Other };

inline std::optional<std::string> real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

// Both sides are resolved (links, "." and ".."); a root of /usr does not admit /usr2.
inline bool inside(const std::string& target, const std::string& root) {
    if (target == root)
        return true;
    if (root == "/")
        return !target.empty() && target[0] == '/';
    return target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
           target[root.size()] == '/';
}

inline Kind kind_of(const std::string& resolved) {
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

// The root of a page opened at `path`: a listed folder is its own root; a file's root is the
// folder holding it, except at the top of the disk, where a file may read only itself.
inline std::string root_for(const std::string& path, bool listing) {
    if (listing)
        return path;
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return path;
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    return folder == "/" ? path : folder;
}

// The check of one target against a root: both must exist and the target must lie inside.
struct Check {
    bool inside{false};
    Kind kind{Kind::Missing};
};

inline Check check(const std::string& target_path, const std::string& root_path) {
    auto target = real_path(target_path);
    auto root = real_path(root_path);
    if (!target || !root)
        return {};
    return {inside(*target, *root), kind_of(*target)};
}

// `path` with "." and ".." components and repeated slashes removed, without touching the disk;
// none for a relative path. The web process cannot see the disk inside the engine's sandbox, so
// its check of subresources is lexical; navigations are checked on the resolved path.
inline std::optional<std::string> lexical_path(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

inline bool lexically_inside(const std::string& target_path, const std::string& root_path) {
    auto target = lexical_path(target_path);
    auto root = lexical_path(root_path);
    return target && root && inside(*target, *root);
}

}  // namespace zephrin::webview_files
