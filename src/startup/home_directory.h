#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace zephrin::startup {

// Expands a leading "~" component with HOME ("~" alone is the home folder). Any other path,
// "~user/x" included, comes back unchanged.
Result<std::filesystem::path> home_directory(std::string_view path);

// The folder the start workspace opens on: the first launch argument, links resolved, when it
// names an existing folder; otherwise `home` (HOME as it stands), or "/tmp" without one.
std::filesystem::path launch_folder(const char* argument, const char* home);

}  // namespace zephrin::startup
