#pragma once

// Typed folder text made into a folder: "~" starts at the home folder, a relative text is read
// against a base folder, and the result must exist. Blocking: run off the main thread.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace zephrin::app {

// An existing, canonical path (file or folder) for `text` read against `base`; `home` stands for
// "~" (none: "Home directory is unavailable"). White space is kept.
Result<std::filesystem::path> resolve_path_input(std::string_view text,
                                                 const std::filesystem::path& base,
                                                 const std::optional<std::filesystem::path>& home);
// The same, but the path must be a folder ("Choose a directory, not a file").
Result<std::filesystem::path> require_directory(std::string_view text,
                                                const std::filesystem::path& base,
                                                const std::optional<std::filesystem::path>& home);

struct FolderTarget {
    std::filesystem::path folder;
    // Opened in the active file browser rather than in a new tab.
    bool in_file_browser{false};
};
// Where an opened folder goes: into the active file browser when `file_browser` is set, otherwise
// a new tab.
Result<FolderTarget> resolve_folder_target(std::string_view text, const std::filesystem::path& base,
                                           bool file_browser,
                                           const std::optional<std::filesystem::path>& home);

// The user's text for a failed open of `path`.
std::string open_error_text(const std::filesystem::path& path, std::error_code error);

}  // namespace zephrin::app
