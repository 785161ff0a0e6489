#pragma once

// UTF-8 for everything below the UI: checking, decoding and encoding code points, and Unicode
// white space. Decoding never stalls on bad input: a stray or cut-off byte reads as U+FFFD and
// advances by one.

#include <cstddef>
#include <string>
#include <string_view>

namespace zephrin::utf8 {

// True for well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid(std::string_view s);
// Decodes the code point at `i` and advances past it.
char32_t decode(std::string_view s, size_t& i);
std::u32string decode_all(std::string_view s);
void append(std::string& out, char32_t c);
// Unicode White_Space.
bool is_space(char32_t c);
// Number of code points.
size_t count(std::string_view s);

}  // namespace zephrin::utf8
