#pragma once

// Line helpers over a rope for views that work on one line of an input's text (path completion,
// the chat composer's first line).

#include <cstddef>

#include "components/input/rope.h"

namespace zephrin::components {

// The byte offset `count` characters into the first line, stopping at that line's end (its line
// feed is not counted).
size_t first_line_char_to_byte(const Rope& rope, size_t count);

// The text of `line` without its line feed; empty past the last line.
Rope rope_line_slice(const Rope& rope, size_t line);

}  // namespace zephrin::components
