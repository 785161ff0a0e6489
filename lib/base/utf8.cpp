/*
 * Converts between UTF-8 bytes and code points, with one strict check, sequence_length, behind
 * validation, decoding and counting. decode consumes the length that check grants, or a single
 * byte when it grants none, so loops built on it advance on any input, and count agrees with the
 * size of decode_all.
 */
#include "base/utf8.h"

#include <cstdint>

namespace zephrin::utf8 {

namespace {

// The length of the well-formed sequence at `i`, or 0.
size_t sequence_length(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    // Tested before the loop reads s[i + k], so a sequence cut off by the end never reads past the
    // view.
    if (len == 0 || i + len > s.size())
        return 0;
    // Keeps the lead byte's payload bits: for len 3 the mask is 0xFF >> 4 = 0x0F, so 0xE4 gives 4.
    // ASCII is taken whole, as the mask for len 1 would drop bit 6.
    uint32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs each length, indexed by len: C0 AF yields 0x2F, below
    // 0x80, so it is overlong.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

bool is_valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t len = sequence_length(s, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

char32_t decode(std::string_view s, size_t& i) {
    // `i` must be below s.size(), since the lead byte is read before any bound is tested.
    size_t len = sequence_length(s, i);
    if (len == 0) {
        ++i;
        return U'\uFFFD';
    }
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

std::u32string decode_all(std::string_view s) {
    std::u32string out;
    // Each code point takes at least one byte, so the byte count is an upper bound and the loop
    // never reallocates.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        out.push_back(decode(s, i));
    return out;
}

// Picks the shortest form by range: U+4E2D takes three bytes, E4 B8 AD. `c` is encoded as given,
// without a check for surrogates or the upper limit.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_space(char32_t c) {
    return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

size_t count(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        decode(s, i);
    return n;
}

}  // namespace zephrin::utf8
