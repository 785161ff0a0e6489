#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace gui {
class Window;
}

namespace zephrin::common {

// Creates `path` and any missing parents with `mode`; folders that exist keep their mode.
Result<void> create_dir_all(const std::filesystem::path& path, mode_t mode);

// Creates `path` with `mode`; its parent must exist and `path` itself must not.
Result<void> create_dir_new(const std::filesystem::path& path, mode_t mode);

// The canonical form of an existing path.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// The file URL of an absolute path, every byte outside the unreserved and path characters
// percent-encoded; none for a relative path.
std::optional<std::string> file_url(const std::filesystem::path& path);

// Opens the file at `path` in a browser tab of `window`'s main view, after the current event;
// nothing for a path without a file URL.
void open_file_in_browser(gui::Window& window, const std::filesystem::path& path);

}  // namespace zephrin::common
