#pragma once

#include <string_view>

#include "base/log.h"

namespace zephrin::startup {

// Environment variables of the log: the filter (default "warn") and the colouring style
// ("never", "always", otherwise colour only on a terminal).
inline constexpr const char* kLogFilterVariable = "ZEPHRIN_LOG";
inline constexpr const char* kLogStyleVariable = "ZEPHRIN_LOG_STYLE";

enum class Colour { No, Yes };

// Whether records get colour for a destination with the given terminal-ness.
Colour log_colour(const char* style, bool destination_is_terminal);

// One record as written: "[<UTC time> <LEVEL> <target>] <message>\n", the level coloured on
// request.
std::string format_log_line(log::Level level, std::string_view target, std::string_view message,
                            Colour colour);

// Installs the process-wide logger writing to `fd` (app.log, or 2 for standard error); invalid
// filter directives are reported on standard error.
void install_logger(int fd);

}  // namespace zephrin::startup
