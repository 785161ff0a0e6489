#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace zephrin::diagnostics {

// "session-<start time in ms since 1970>-<pid>".
std::string session_folder_name(uint64_t start_ms, pid_t pid);

// Creates this run's session folder inside `crash` in the state directory (mode 0700; the crash
// folder and its parents are made as needed) and returns its canonical path.
Result<std::filesystem::path> create_session_folder();

}  // namespace zephrin::diagnostics
