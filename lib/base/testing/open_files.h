#pragma once

// Whether this process holds a file open, for tests that check a store is open only while it is
// used (header-only, for *_test.cpp files).

#include <filesystem>
#include <system_error>

namespace zephrin::testing {

// True when one of this process's file descriptors refers to `path`.
inline bool holds_open(const std::filesystem::path& path) {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) == path)
            return true;
    }
    return false;
}

}  // namespace zephrin::testing
