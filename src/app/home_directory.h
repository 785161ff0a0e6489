#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace zephrin::app {

// Expands a leading "~" component with HOME ("~" alone is the home folder). Any other path,
// "~user/x" included, comes back unchanged.
Result<std::filesystem::path> home_directory(std::string_view path);

}  // namespace zephrin::app
