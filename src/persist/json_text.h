#pragma once

// Helpers for the hand-written JSON of the saved records: the writers stream straight into one
// buffer (no tree), so an unchanged value always gives the same bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace zephrin::persist::json_text {

// A JSON string: quotation mark and reverse solidus escaped, \b \t \n \f \r as short escapes, other
// characters below U+0020 as \u00XX (lower-case hex); everything else, DEL and non-ASCII included,
// unchanged.
void append_string(std::string& out, std::string_view text);

// The shortest decimal text that reads back as the same 32-bit float, always with a fraction or an
// exponent (1100 is "1100.0"); a value that is not finite is written as null.
void append_f32(std::string& out, float value);

void append_u64(std::string& out, uint64_t value);
void append_i64(std::string& out, int64_t value);
inline void append_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace zephrin::persist::json_text
