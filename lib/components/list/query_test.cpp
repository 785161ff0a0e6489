#include "components/list/query.h"

#include <gtest/gtest.h>

namespace zephrin::components::list {
namespace {

// Trimming removes Unicode white space at both ends and keeps it inside.
TEST(ListQuery, TrimsUnicodeWhiteSpace) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"  foo ", "foo"},
        {"\t\n\v\f\rfoo bar\r\n", "foo bar"},
        {"\u00a0\u3000foo\u2028\u202f", "foo"},  // no-break space, ideographic space, separators
        {"\u0085foo\u205f", "foo"},
        {"   ", ""},
        {"", ""},
        {"\u200bfoo", "\u200bfoo"},  // a zero-width space is not white space
        {" é ", "é"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

// Lower-casing follows Unicode, not only ASCII.
TEST(ListQuery, LowercasesUnicode) {
    EXPECT_EQ(lowercase("FooBAR"), "foobar");
    EXPECT_EQ(lowercase("ÉCOLE Straße"), "école straße");
    EXPECT_EQ(lowercase("ΣΊΣΥΦΟΣ"), "σίσυφος");
    // Full mappings with the final-sigma rule and no language rules.
    EXPECT_EQ(lowercase("\u0130"), "i\u0307");
    EXPECT_EQ(lowercase("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
    EXPECT_EQ(lowercase("\u039F\u03A3 \u0391\u03A3"), "\u03BF\u03C2 \u03B1\u03C2");
    EXPECT_EQ(lowercase("Σ"), "σ");
    // ASCII goes eight bytes at a time: the letters' neighbours stay, a tail is handled, and a
    // non-ASCII byte after the first eight still takes the Unicode path.
    EXPECT_EQ(lowercase("@AZ[`az{ABCDEFGHIJKLMNOPQRSTUVWXYZ0"),
              "@az[`az{abcdefghijklmnopqrstuvwxyz0");
    EXPECT_EQ(lowercase("ABCDEFGHÉCOLE"), "abcdefghécole");
}

// Every word must occur in the item's text, in any order, without regard to case; an empty
// query keeps everything.
TEST(ListQuery, WordFilter) {
    struct Case {
        const char* query;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"foo bar", "Bar of Foo", true}, {"  FOO\tbar ", "foobar", true},
        {"foo bar", "foo", false},       {"", "anything", true},
        {"   ", "anything", true},       {"booted", "iPhone 15, iOS 17.2, Booted", true},
        {"oo o", "foo", true},  // two words may match the same characters
        {"ÉCOLE", "une école", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordFilter(c.query).matches(c.text), c.matches) << c.query << " / " << c.text;
}

}  // namespace
}  // namespace zephrin::components::list
