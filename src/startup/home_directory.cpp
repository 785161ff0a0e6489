/*
 * Turns path text into folders. home_directory reports an unusable HOME as an error, while
 * launch_folder falls back to another folder instead.
 */
#include "startup/home_directory.h"

#include <cstdlib>
#include <string>

#include "diagnostics/report.h"
#include "startup/texts.h"

namespace zephrin::startup {

Result<std::filesystem::path> home_directory(std::string_view path) {
    bool bare = path == "~";
    if (!bare && path.substr(0, 2) != "~/")
        return std::filesystem::path(path);
    const char* home = std::getenv("HOME");
    // A HOME that is not valid UTF-8 is changed by the lossy conversion and counts as unavailable.
    if (!home || diagnostics::utf8_lossy(home) != home)
        return Error(common::text::kHomeUnavailable);
    if (bare)
        return std::filesystem::path(home);
    std::string_view rest = path.substr(2);
    // Extra slashes go, so "~//a" with HOME "/Users/u" gives "/Users/u/a".
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    std::string joined = home;
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += rest;
    return std::filesystem::path(joined);
}

std::filesystem::path launch_folder(const char* argument, const char* home) {
    if (argument && *argument) {
        // The error code keeps a missing path from throwing; it falls through to home.
        std::error_code ec;
        auto canonical = std::filesystem::canonical(argument, ec);
        if (!ec && std::filesystem::is_directory(canonical, ec))
            return canonical;
    }
    return home ? std::filesystem::path(home) : std::filesystem::path("/tmp");
}

}  // namespace zephrin::startup
