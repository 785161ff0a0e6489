#include "ignore_rules/glob.h"

#include <gtest/gtest.h>

namespace zephrin::ignore_rules {
namespace {

struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
    Glob::Head head = Glob::Head::Whole;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(Glob::compile(c.pattern, c.head).matches(c.text), c.matches)
            << "pattern " << c.pattern << " text " << c.text;
}

// "*" and "?" stay inside one component; a plain byte is itself.
TEST(Glob, StarsAndQuestionMarksNeverCrossASlash) {
    check({
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"*", "", true},
        {"*", "a/b", false},
        {"*.o", "x.o", true},
        {"*.o", "d/x.o", false},
        {"a*b", "ab", true},
        {"a*b", "axxb", true},
        {"a*b", "ax/b", false},
        {"a/*", "a/b", true},
        {"a/*", "a/b/c", false},
        {"*/b", "a/b", true},
        {"*/b", "b", false},
        {"?", "a", true},
        {"?", "/", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*a*a*a*a*a*a*a*b", std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), false},
    });
}

// "**" crosses folders only when slashes or the ends bound it; "**/" may stand for no folder.
TEST(Glob, DoubleStarsCrossFoldersWhenBounded) {
    check({
        {"**", "a/b/c", true},
        {"**/b", "b", true},
        {"**/b", "a/x/b", true},
        {"a/**", "a/b/c", true},
        {"a/**", "a", false},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"a**", "ab/c", false},
        {"a**b", "a/b", false},
        {"***/b", "x/y/b", true},
        {"a/**\\/b", "a/x/b", true},
        {"a/**\\/b", "a/b", false},
    });
}

// Git matches the literal head of a path pattern on its own, so a "**" right after it counts as
// bounded at its start.
TEST(Glob, ADoubleStarRightAfterTheLiteralHeadOfAPathPatternIsBounded) {
    check({
        {"x**/y", "xa/b/y", true, Glob::Head::LiteralHeadSplit},
        {"x**/y", "xa/b/y", false, Glob::Head::Whole},
        {"x**/y", "x/y", true, Glob::Head::LiteralHeadSplit},
        {"a/b**", "a/bc/d", true, Glob::Head::LiteralHeadSplit},
        {"a/b*c**", "a/bxc/d", false, Glob::Head::LiteralHeadSplit},
    });
}

// Brackets: "!" or "^" negates, "]" first is a member, ranges, named classes, escapes; never "/".
TEST(Glob, BracketsFollowGitsRules) {
    check({
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[!abc]", "d", true},
        {"[^abc]", "a", false},
        {"[a-c]x", "bx", true},
        {"[c-a]", "b", false},
        {"[]]", "]", true},
        {"[]a]", "a", true},
        {"[!]]", "]", false},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[[:digit:]]", "7", true},
        {"[[:digit:]]", "x", false},
        {"[[:alpha:][:digit:]]", "q", true},
        {"[[:space:]]", "\t", true},
        {"[[:space:]]", "\v", false},
        {"[[:upper:]]", "a", false},
        {"[[:punct:]]", "!", true},
        {"[[:a]", ":", true},
        {"[\\]]", "]", true},
        {"[a\\-z]", "b", false},
        {"[a\\-z]", "-", true},
        {"[!a]", "/", false},
        {"a[/]b", "a/b", false},
        {"[\xC3\xA9]", "\xC3", true},
        // each class takes its own bytes and no others
        {"[[:blank:]]", " ", true},
        {"[[:blank:]]", "\t", true},
        {"[[:blank:]]", "\n", false},
        {"[[:blank:]]", "b", false},
        {"[[:cntrl:]]", "\x01", true},
        {"[[:cntrl:]]", "\x7f", true},
        {"[[:cntrl:]]", " ", false},
        {"[[:cntrl:]]", "c", false},
        {"[[:graph:]]", "a", true},
        {"[[:graph:]]", "~", true},
        {"[[:graph:]]", " ", false},
        {"[[:print:]]", " ", true},
        {"[[:print:]]", "\x7f", false},
    });
}

// A bracket git cannot read, or a trailing backslash, makes a pattern that matches nothing.
TEST(Glob, MalformedPatternsMatchNothing) {
    for (std::string_view p : {"a[", "[abc", "[[:bogus:]]", "x\\", "[\\", "[[:alpha:", "*["}) {
        const Glob g = Glob::compile(p);
        EXPECT_TRUE(g.never_matches()) << p;
        for (std::string_view t : {"", "a", "a[", "x\\", "[", "abc"})
            EXPECT_FALSE(g.matches(t)) << p << " " << t;
    }
}

// A backslash takes the next byte as it is.
TEST(Glob, BackslashEscapes) {
    check({
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"\\?", "?", true},
        {"a\\ ", "a ", true},
        {"\\[a]", "[a]", true},
        {"\\\\", "\\", true},
        {"\\a", "a", true},
    });
}

}  // namespace
}  // namespace zephrin::ignore_rules
