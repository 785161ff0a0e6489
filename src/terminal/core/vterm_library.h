#pragma once

// The terminal emulator library is loaded when the first terminal starts, not when the process
// does (vterm_on_demand.cpp): most runs show no terminal.

#include "base/result.h"

namespace zephrin::terminal_core {

// Loads the library once; later calls give the first call's outcome. The error names the library
// and says why it could not be loaded.
Result<void> load_terminal_library();

}  // namespace zephrin::terminal_core
