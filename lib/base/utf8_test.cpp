/*
 * Checks the strict and the forgiving side of the UTF-8 code: malformed forms are refused by
 * is_valid, yet decoded with replacements by decode_all.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace zephrin::utf8 {
namespace {

TEST(Utf8, ValidityRejectsEveryMalformedForm) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    Case cases[] = {
        {"plain", true},
        {"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", true},
        {"\xff", false},
        {"\xc3", false},              // cut off
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\xe4\x41\x41", false},      // bad continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid(c.text), c.valid) << c.text;
}

TEST(Utf8, DecodeAdvancesOverBadBytesAndRoundTrips) {
    EXPECT_EQ(decode_all("a\xffz"), U"a\uFFFDz");
    // E4 announces three bytes but two are there, so it is replaced alone; B8, a continuation byte
    // without a lead, is then replaced too.
    EXPECT_EQ(decode_all("\xe4\xb8"), U"\uFFFD\uFFFD");
    // One code point of each encoded length, one to four bytes: ten bytes that count as 4.
    std::u32string all = U"a\u00e9\u4e2d\U0001F600";
    std::string encoded;
    for (char32_t c : all)
        append(encoded, c);
    EXPECT_EQ(decode_all(encoded), all);
    EXPECT_EQ(count(encoded), 4u);
    EXPECT_TRUE(is_space(U'\u3000'));
    EXPECT_FALSE(is_space(U'x'));
}

}  // namespace
}  // namespace zephrin::utf8
