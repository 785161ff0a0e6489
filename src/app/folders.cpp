/*
 * Creates directories and resolves paths, returning each failure with the path it concerns.
 * Directories made before a failure are left in place.
 */
#include "app/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zephrin::app {

Result<void> create_dir_all(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path prefix;
    // For "/a/b" the prefixes are "/", "/a" and "/a/b"; the root is skipped, and parents come
    // before children.
    for (const auto& part : path) {
        prefix /= part;
        if (prefix == prefix.root_path())
            continue;
        if (::mkdir(prefix.c_str(), mode) == 0)
            continue;
        // Saved at once, since later calls may overwrite errno.
        int e = errno;
        if (e != EEXIST)
            return os_error("Cannot create " + prefix.string(), e);
        // EEXIST also covers files. stat() follows symlinks, so a link to a directory is accepted.
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0)
            return os_error("Cannot create " + prefix.string(), errno);
        if (!S_ISDIR(st.st_mode))
            return os_error("Cannot create " + prefix.string(), ENOTDIR);
    }
    return ok();
}

Result<void> create_dir_new(const std::filesystem::path& path, mode_t mode) {
    // Unlike create_dir_all(), this fails if the path already exists or its parent is missing.
    if (::mkdir(path.c_str(), mode) != 0)
        return os_error("Cannot create " + path.string(), errno);
    return ok();
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec)
        return Error(ec.message()).context("Cannot resolve " + path.string());
    return canonical;
}

}  // namespace zephrin::app
