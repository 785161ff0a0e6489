#include "base/lowercase.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zephrin {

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
}  // namespace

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

std::string lowercase(std::string_view text) {
    std::string out;
    lowercase_into(text, out);
    return out;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

}  // namespace zephrin
