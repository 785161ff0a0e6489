#pragma once

// Code points of UTF-8 text that may be malformed, as adapters send it.

#include <cstddef>
#include <string_view>

namespace zephrin::agent {

// Decodes the code point at `i` and advances past it; a stray or cut-off byte decodes as itself
// (Latin-1), so any input makes progress.
char32_t next_code_point(std::string_view s, std::size_t& i);

// Unicode White_Space.
bool is_unicode_space(char32_t c);

// `s` without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace zephrin::agent
