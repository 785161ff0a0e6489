#include "components/text/source.h"

#include <gtest/gtest.h>

namespace zephrin::components::text {
namespace {

TEST(TextSource, Equality) {
    // Strings compare by content; every append makes a new, unequal rope record.
    EXPECT_EQ(TextSource::markdown("a"), TextSource::markdown("a"));
    EXPECT_NE(TextSource::markdown("a"), TextSource::plain("a"));
    TextSource s = TextSource::markdown("ab");
    TextSource before = s;
    s.push_str("");
    EXPECT_NE(s, before);
    EXPECT_EQ(s.text(), "ab");
    TextSource t = s;
    EXPECT_EQ(t, s);
    s.push_str("c");
    s.push_str("d");
    EXPECT_EQ(s.text(), "abcd");
    EXPECT_NE(t, s);
    EXPECT_NE(TextSource::markdown("abcd"), s);
}

TEST(TextSource, BranchesKeepTheirOwnText) {
    // Appending to an older record leaves the newer one untouched.
    TextSource base = TextSource::markdown("x");
    base.push_str("1");
    TextSource a = base;
    TextSource b = base;
    a.push_str("a");
    b.push_str("b");
    EXPECT_EQ(a.text(), "x1a");
    EXPECT_EQ(b.text(), "x1b");
    EXPECT_EQ(base.text(), "x1");
}

TEST(TextViewStyle, Equality) {
    // Styles compare field by field, syntax colours by name and map.
    TextViewStyle a;
    TextViewStyle b = a;
    EXPECT_EQ(a, b);
    b.syntax = std::make_shared<const SyntaxTheme>(SyntaxTheme{"other", {}});
    EXPECT_NE(a, b);
    TextViewStyle c;
    c.style.font_family = "Geist";
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace zephrin::components::text
