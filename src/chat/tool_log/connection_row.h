#pragma once

// The row that tells the user the chat is still waiting for its agent ("Connecting…", shimmering
// blue) or gave up waiting ("No response from agent"). The composer shows it while the
// transcript is empty (row 0), the transcript under its last entry otherwise; it hides while the
// chat shows an error.

#include <cstddef>
#include <optional>
#include <string_view>

#include "gui/element/element.h"

namespace zephrin::chat::tool_log {

// Installing: the chat connects while npm installs its adapter ("Installing Claude Code…").
enum class ConnectionCheck { Waiting, NoResponse, Installing };

// The row for transcript row `row`, or nothing: drawn only under the check's own row. `harness`
// names the harness an Installing row installs.
std::optional<gui::AnyElement> render_connection_check(std::optional<ConnectionCheck> check,
                                                       std::size_t check_row, std::size_t row,
                                                       bool showing_error,
                                                       std::string_view harness = {});

}  // namespace zephrin::chat::tool_log
