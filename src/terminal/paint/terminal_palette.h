#pragma once

// The colours a terminal answers when a program asks for one (OSC 4, 10, 11, 12): the program's
// own override when it set one, else the pane's default palette.

#include <array>
#include <optional>

#include "terminal/core/term_modes.h"

namespace zephrin::terminal_paint {

// Indices: 0-255 the palette, 256 foreground, 257 background, 258 cursor, 259-266 the dim
// colours 0-7, 267 bright foreground, 268 dim foreground; anything else reads as the foreground.
terminal_core::Rgb default_terminal_color(int index);

terminal_core::Rgb query_color(int index,
                               const std::array<std::optional<terminal_core::Rgb>, 269>& overrides);

}  // namespace zephrin::terminal_paint
