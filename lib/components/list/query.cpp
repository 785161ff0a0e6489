/*
 * Scans UTF-8 text one code point at a time and builds trimming, word splitting and the word
 * filter on that scan. Both scanning functions step by the length that decode returns, so their
 * cuts fall between decoded units. The filter lower-cases and splits its query once, then
 * lower-cases each text it is given before searching it.
 */
#include "components/list/query.h"

#include <cstdint>
#include <cstring>

#include "base/lowercase.h"

namespace zephrin::components::list {
namespace {

// Decodes the code point at `i` and its length; a malformed byte counts as one unit of U+FFFD.
std::pair<char32_t, size_t> decode(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xe  ? 3
                 : (b >> 3) == 0x1e ? 4
                                    : 0;
    // A sequence cut off by the end of the text takes this path too, which keeps s[i + k] below in
    // bounds. The length is at least 1, so callers' loops always advance; i must be below
    // s.size().
    if (len == 0 || i + len > s.size())
        return {0xfffd, 1};
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
        auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont >> 6) != 0x2)
            return {0xfffd, 1};
        // Each continuation byte adds six bits: for C3 A9, 0x03 becomes (0x03 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (cont & 0x3f);
    }
    return {c, len};
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

std::string trim_white_space(std::string_view text) {
    size_t begin = 0, end = 0;
    bool seen = false;
    for (size_t i = 0; i < text.size();) {
        auto [c, len] = decode(text, i);
        if (!is_unicode_white_space(c)) {
            if (!seen)
                begin = i;
            seen = true;
            // Moves past every non-space seen, so only trailing space is left out: "  foo " gives
            // begin 2 and end 5.
            end = i + len;
        }
        i += len;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    bool in_word = false;
    for (size_t i = 0; i < text.size();) {
        auto [c, len] = decode(text, i);
        bool space = is_unicode_white_space(c);
        // Only the first space after a word closes it, so runs of spaces add no empty words.
        if (space && in_word)
            words.emplace_back(text.substr(start, i - start));
        if (!space && !in_word)
            start = i;
        in_word = !space;
        i += len;
    }
    // A word that reaches the end of the text has no space after it to close it.
    if (in_word)
        words.emplace_back(text.substr(start));
    return words;
}

WordFilter::WordFilter(std::string_view query) : words_(split_words(lowercase(query))) {}

bool WordFilter::matches(std::string_view text) const {
    if (words_.empty())
        return true;
    // This const method writes a shared buffer, so calls on one filter must not overlap between
    // threads.
    lowercase_into(text, lowered_);
    for (const std::string& w : words_) {
        if (lowered_.find(w) == std::string::npos)
            return false;
    }
    return true;
}

}  // namespace zephrin::components::list
