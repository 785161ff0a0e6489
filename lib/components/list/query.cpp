#include "components/list/query.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>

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
    if (len == 0 || i + len > s.size())
        return {0xfffd, 1};
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
        auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont >> 6) != 0x2)
            return {0xfffd, 1};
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
            end = i + len;
        }
        i += len;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

namespace {

// Lower-cases eight ASCII bytes at once; false when one of them is not ASCII.
bool lowercase_ascii_word(const char* in, char* out) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t x;
    std::memcpy(&x, in, 8);
    if (x & kHigh)
        return false;
    const uint64_t at_least_a = x + (0x80 - 'A') * kOnes;
    const uint64_t above_z = x + (0x7f - 'Z') * kOnes;
    x |= ((at_least_a & ~above_z) & kHigh) >> 2;  // 0x80 >> 2 is the case bit
    std::memcpy(out, &x, 8);
    return true;
}

// Lower-cases `text` into `out` (replacing it): ASCII eight bytes at a time (a filter lower-cases
// every item of a long list), anything else through ICU.
void lowercase_into(std::string_view text, std::string& out) {
    out.resize(text.size());
    size_t i = 0;
    bool ascii = true;
    for (; ascii && i + 8 <= text.size(); i += 8)
        ascii = lowercase_ascii_word(text.data() + i, out.data() + i);
    for (; ascii && i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        ascii = c < 0x80;
        out[i] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (ascii)
        return;
    out.clear();
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
}

}  // namespace

std::string lowercase(std::string_view text) {
    std::string out;
    lowercase_into(text, out);
    return out;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    bool in_word = false;
    for (size_t i = 0; i < text.size();) {
        auto [c, len] = decode(text, i);
        bool space = is_unicode_white_space(c);
        if (space && in_word)
            words.emplace_back(text.substr(start, i - start));
        if (!space && !in_word)
            start = i;
        in_word = !space;
        i += len;
    }
    if (in_word)
        words.emplace_back(text.substr(start));
    return words;
}

WordFilter::WordFilter(std::string_view query) : words_(split_words(lowercase(query))) {}

bool WordFilter::matches(std::string_view text) const {
    if (words_.empty())
        return true;
    lowercase_into(text, lowered_);
    for (const std::string& w : words_) {
        if (lowered_.find(w) == std::string::npos)
            return false;
    }
    return true;
}

}  // namespace zephrin::components::list
