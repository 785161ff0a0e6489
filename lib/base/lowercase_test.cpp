#include "base/lowercase.h"

#include <gtest/gtest.h>

namespace zephrin {
namespace {

TEST(Lowercase, AsciiLowercasingChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(ascii_lowercase("@AZ[`az{0"), "@az[`az{0");
    EXPECT_EQ(ascii_lowercase("ÉCOLE"), "École");  // bytes beyond ASCII stay as they are
    EXPECT_EQ(ascii_lowercase(""), "");
    EXPECT_EQ(ascii_lower('Q'), 'q');
    EXPECT_EQ(ascii_lower('\xC9'), '\xC9');
}

TEST(Lowercase, AsciiCaseIsIgnoredOnlyForTheLettersAToZ) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"ZIP", "zip", true},      {"Mono", "mONO", true},   {"", "", true},
        {"zip", "zi", false},      {"@", "`", false},        {"[", "{", false},
        {"É", "é", false},  // bytes beyond ASCII are compared as they are
        {"ÉCOLE", "Écola", false}, {"ÉCOLE", "École", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Lowercase, UnicodeLowercasingFollowsTheWholeString) {
    EXPECT_EQ(lowercase("FooBAR"), "foobar");
    EXPECT_EQ(lowercase("ÉCOLE Straße"), "école straße");
    // The final sigma is only known from what follows it.
    EXPECT_EQ(lowercase("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
    std::string buffer = "left over";
    lowercase_into("ABCDEFGHIJ", buffer);
    EXPECT_EQ(buffer, "abcdefghij");
}

}  // namespace
}  // namespace zephrin
