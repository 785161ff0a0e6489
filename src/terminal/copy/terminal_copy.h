#pragma once

// The whole text of a terminal, as "Copy All" puts it on the clipboard and the archive stores
// it. When an agent tool runs in the terminal, the chrome at the bottom of its screen (input box
// frame, empty prompt, status or footer line) is left out; only whole lines are ever dropped, and
// any rule that does not hold leaves the text complete.

#include <optional>
#include <string>

#include "terminal/core/term.h"
#include "terminal/title/process_inspection.h"

namespace zephrin::terminal_copy {

// Reads `term` (locked by the caller); changes nothing.
std::string clean_copied_terminal_text(const terminal_core::Term& term,
                                       std::optional<terminal_title::AgentHarness> agent);

}  // namespace zephrin::terminal_copy
