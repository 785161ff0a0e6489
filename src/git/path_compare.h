#pragma once

// Paths compared as paths: component by component, so "a//b" and "a/b/" name the same place as
// "a/b". Nothing touches the file system.

#include <filesystem>

namespace zephrin::git {

inline bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ai = a.begin(), ae = a.end(), bi = b.begin(), be = b.end();
    auto skip = [](auto& it, const auto& end) {
        while (it != end && it->empty())
            ++it;
    };
    while (true) {
        skip(ai, ae);
        skip(bi, be);
        if (ai == ae || bi == be)
            return ai == ae && bi == be;
        if (*ai != *bi)
            return false;
        ++ai;
        ++bi;
    }
}

}  // namespace zephrin::git
