#pragma once

// Path rules the document files share.

#include <filesystem>
#include <optional>
#include <string>

namespace zephrin::document {

// The last component of a path when it is a plain name (not empty, ".", ".." or a root).
inline std::optional<std::string> plain_name(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return name;
}

// Paths compared component by component: "/a//b/" is "/a/b".
inline bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

}  // namespace zephrin::document
