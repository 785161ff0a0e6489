#pragma once

// Small UTF-8 helpers over byte offsets.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zephrin::components::text {

inline bool is_char_boundary(std::string_view s, size_t i) {
    return i == 0 || i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80;
}

// The nearest character boundary at or before `i` (capped at the length).
inline size_t floor_char_boundary(std::string_view s, size_t i) {
    if (i >= s.size())
        return s.size();
    while (i > 0 && !is_char_boundary(s, i))
        --i;
    return i;
}

// Decodes the code point at `i` and advances `i`; invalid bytes decode as U+FFFD, one byte each.
char32_t decode_utf8(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t c);
// Unicode White_Space.
bool is_unicode_whitespace(char32_t c);
// Number of code points.
size_t count_chars(std::string_view s);

}  // namespace zephrin::components::text
