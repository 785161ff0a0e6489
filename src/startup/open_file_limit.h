#pragma once

#include <sys/resource.h>

#include <optional>

namespace zephrin::startup {

// The new soft limit of open files: the smaller of the hard limit and 10240, or nothing when the
// soft limit is already there.
std::optional<rlim_t> open_file_target(rlim_t soft, rlim_t hard);

// Raises the soft limit of open files; a failure is printed and start-up goes on.
void raise_open_file_limit();

}  // namespace zephrin::startup
