/*
 * Turns a character count or a line number into rope offsets through the rope's line bounds, which
 * clamp and leave out the line feed.
 */
#include "components/input/rope_lines.h"

namespace zephrin::components {

size_t first_line_char_to_byte(const Rope& rope, size_t count) {
    size_t end = rope.line_end(0), at = 0;
    for (size_t n = 0; n < count && at < end; ++n)
        at = rope.next_char_boundary(at);
    return at;
}

Rope rope_line_slice(const Rope& rope, size_t line) {
    if (line >= rope.line_count())
        return Rope();
    return rope.slice(rope.line_start(line), rope.line_end(line));
}

}  // namespace zephrin::components
