#pragma once

// The two writes of a save: over an existing file, and to a name that must be new. Both are
// blocking, for the background executor.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace zephrin::document {

// Replaces the file at `path` with `text` (a synced sibling renamed over it), keeping its mode.
Result<void> write_document(const std::filesystem::path& path, std::string_view text);

// Writes a file that must not exist yet: a synced temporary file in the destination folder is
// moved to `path` without replacing anything. "A file with that name already exists. Choose
// another name." when something is there; no temporary file is left behind either way.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zephrin::document
