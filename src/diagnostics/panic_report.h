#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/panic.h"

namespace zephrin::diagnostics {

// The body of a panic report: where and why, the failing thread, and its backtrace.
std::string panic_report_body(const PanicInfo& info, std::string_view thread_name,
                              std::string_view backtrace);

// The thread line's value: Some("<name>") with quotes and backslashes escaped, or None.
std::string thread_label(std::string_view thread_name);

// Installs the panic hook that writes a panic report into `session_folder` and then calls the
// hook it replaced.
void install_panic_report_hook(const std::filesystem::path& session_folder);

}  // namespace zephrin::diagnostics
