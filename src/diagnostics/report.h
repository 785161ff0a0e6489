#pragma once

// Crash and panic reports of a run, inside its session folder under `crash` in the state
// directory. A report file is created exclusively (mode 0600) and synced before it counts:
//
//   Zephrin 1.0.69 — <kind>
//   Process: <pid>
//   Unix time (ms): <milliseconds since 1970>
//
//   <body>
//
// File name: "<kind>-<milliseconds since 1970>.txt"; kinds are "crash" and "panic". The root
// also holds "last-opened": the path, relative to the root, of the last report shown to the user.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zephrin::diagnostics {

// The state directory joined with "crash".
Result<std::filesystem::path> crash_root();

// Milliseconds since 1970 on the wall clock, 0 when the clock reads earlier.
uint64_t unix_millis();

Result<std::filesystem::path> write_report(const std::filesystem::path& folder,
                                           std::string_view kind, pid_t pid, std::string_view body);
// The same, for a report written at `unix_ms`: the file is named after that moment and is never
// put over an existing one.
Result<std::filesystem::path> write_report_at(const std::filesystem::path& folder,
                                              std::string_view kind, pid_t pid,
                                              std::string_view body, uint64_t unix_ms);

// At most `limit` bytes of the file as text; invalid UTF-8 becomes U+FFFD.
Result<std::string> read_text_prefix(const std::filesystem::path& path, size_t limit);

// Shows the report's folder in the file manager (`xdg-open`) and records the report in
// "last-opened" in the diagnostics root.
Result<void> open_crash_folder(const std::filesystem::path& report);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zephrin::diagnostics
