/*
 * Decodes UTF-8 one code point at a time and trims white space on top of that. Trimming relies on
 * the decoder always moving forward, which ends its loops on malformed input too.
 */
#include "agent/unicode_text.h"

namespace zephrin::agent {

// Needs `i` below the size. The lead byte gives the length and its low bits: E2 80 89 has length
// 3, keeps 2 from E2, and becomes 0x2009.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (len == 1 || i + len > s.size()) {
        ++i;
        return c;
    }
    char32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        if (!is_unicode_space(next_code_point(s, next)))
            break;
        start = next;
    }
    s.remove_prefix(start);
    // Trailing space is found by decoding forward and remembering where the last non-space ended.
    std::size_t end = 0;
    // Stepping backwards would misread the last byte of "à" (C3 A0) as the space 0xA0.
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = next_code_point(s, i);
        if (!is_unicode_space(c))
            end = i;
    }
    return s.substr(0, end);
}

}  // namespace zephrin::agent
