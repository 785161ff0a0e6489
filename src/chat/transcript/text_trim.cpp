/*
 * Trims Unicode white space from both ends of a text and strips control characters from titles.
 * The trimming decodes bytes with a local decoder and returns a view into the caller's text, so
 * that storage has to outlive the result. The title path decodes through the shared utf8 helpers
 * instead and returns a new string.
 */
#include "chat/transcript/text_trim.h"

#include <cstdint>

#include "base/utf8.h"

namespace zephrin::chat {

namespace {

bool is_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// The code point starting at `i` and its length; a malformed byte counts as one non-space.
std::pair<uint32_t, size_t> decode(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The bounds test comes before the read, so a sequence cut off by the end of the text fails
    // here and falls through to the one-byte malformed case.
    auto cont = [&](size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto at = [&](size_t k) {
        return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
    };
    if (b < 0x80)
        return {b, 1};
    // The bytes C2 A0, for example, give (0x02 << 6) | 0x20 = 0xA0, the no-break space, with
    // length 2.
    if ((b & 0xE0) == 0xC0 && cont(1))
        return {((b & 0x1Fu) << 6) | at(1), 2};
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2))
        return {((b & 0x0Fu) << 12) | (at(1) << 6) | at(2), 3};
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3))
        return {((b & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3), 4};
    return {0xFFFD, 1};
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        auto [cp, len] = decode(text, start);
        if (!is_white_space(cp))
            break;
        start += len;
    }
    // `end` stays just past the last non-space seen, so inner spaces survive: "  hi  " gives start
    // 2 and end 4. All-white text leaves both at its size.
    size_t end = start;
    for (size_t i = start; i < text.size();) {
        auto [cp, len] = decode(text, i);
        i += len;
        if (!is_white_space(cp))
            end = i;
    }
    return text.substr(start, end - start);
}

namespace {

bool is_dropped_in_title(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string sanitize_title(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = utf8::decode(text, i);
        if (!is_dropped_in_title(c))
            utf8::append(out, c);
    }
    return out;
}

}  // namespace zephrin::chat
