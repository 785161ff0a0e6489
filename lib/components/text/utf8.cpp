/*
 * Forwards the text module's UTF-8 calls to the base library, so text code can stay within its own
 * header and namespace.
 */
#include "components/text/utf8.h"

#include <string>

#include "base/utf8.h"

namespace zephrin::components::text {

char32_t decode_utf8(std::string_view s, size_t& i) {
    return utf8::decode(s, i);
}

void append_utf8(std::string& out, char32_t c) {
    utf8::append(out, c);
}

bool is_unicode_whitespace(char32_t c) {
    return utf8::is_space(c);
}

size_t count_chars(std::string_view s) {
    return utf8::count(s);
}

}  // namespace zephrin::components::text
