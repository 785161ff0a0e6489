#pragma once

// Opening a file that must be a regular file: a symbolic link at the last component is not
// followed, a special file does not block the open, and anything but a regular file is refused
// with "Not a regular file". A missing file gives the system's not-found error.
// (The documents layer owns the general form of this check; stores read their files through it.)

#include <filesystem>
#include <string>

#include "base/result.h"

namespace zephrin::persist {

// Returns the open descriptor (the caller closes it) or an error; on error `missing` is set when
// the file does not exist.
Result<int> open_regular_file(const std::filesystem::path& path, bool* missing = nullptr);

// The system's message for an errno value, as one message (no path in front), the way the user
// sees it after "Settings unavailable: " and the like.
Error system_error(int code);

// Reads at most `limit` bytes from the descriptor.
Result<std::string> read_up_to(int fd, size_t limit);

}  // namespace zephrin::persist
