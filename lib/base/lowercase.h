#pragma once

// Lower-casing, in the two kinds the code needs: Unicode, for text a person reads and searches
// (list filters, labels), and ASCII, for names a program defines (file extensions, log levels,
// HTML tags, error codes), where a non-ASCII byte must stay as it is.

#include <string>
#include <string_view>

namespace zephrin {

// Unicode lower-casing of the whole UTF-8 string (the length may change).
std::string lowercase(std::string_view text);
// The same into `out`, replacing what it held: for callers lower-casing many texts in a row, who
// keep one buffer.
void lowercase_into(std::string_view text, std::string& out);

// 'A' to 'Z' lower-cased; every other byte as it is.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lowercase(std::string_view text);
// The same bytes once 'A' to 'Z' are lower-cased on both sides.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace zephrin
