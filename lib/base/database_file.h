#pragma once

// The store-file check every SQLite store of the application goes through before SQLite opens it
// (session store, recent folders, terminal archive, usage history): missing folders are created
// with mode 0700, a missing store file with mode 0600, and a store file that is a symbolic link or
// not a regular file is refused, so a planted link or device can never become the database.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/sqlite.h"

namespace zephrin {

Result<sqlite::Database> open_database_file(const std::filesystem::path& path);

// Creates `folder` and every missing folder above it, each with mode 0700; existing folders keep
// their mode.
Result<void> create_private_folders(const std::filesystem::path& folder);

namespace detail {
// A path read component by component the way a path reader does: repeated separators are skipped,
// and so is a "." segment anywhere but at the start. `rooted` is set for an absolute path.
struct PathComponents {
    bool rooted{false};
    std::vector<std::string> parts;
};
PathComponents split_path(const std::string& text);
}  // namespace detail

}  // namespace zephrin
