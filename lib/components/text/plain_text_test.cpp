#include "components/text/plain_text.h"

#include <gtest/gtest.h>

namespace zephrin::components::text {
namespace {

TEST(PlainText, TextsMadeFromOnePrefixKeepTheirBytesWhileItGrows) {
    // Each text reads the prefix as it was when made, however much is appended after, and a
    // growth past the first buffer's room leaves the older texts with the older buffer.
    PlainPrefix prefix;
    prefix.append("head\n");
    PlainTextRef first = prefix.with_tail("tail one\n");
    prefix.append(std::string(5000, 'x'));
    PlainTextRef second = prefix.with_tail("two\n");
    EXPECT_EQ(first->str(), "head\ntail one\n");
    EXPECT_TRUE(second->str() == "head\n" + std::string(5000, 'x') + "two\n");
    EXPECT_EQ(second->substr(5003, 5007), "xxtw");
    EXPECT_TRUE(second->run_at(2) == "ad\n" + std::string(5000, 'x'));
    EXPECT_EQ(second->run_at(5006), "wo\n");
    EXPECT_EQ(second->run_at(5009), "");
    EXPECT_EQ((*second)[5005], 't');
    EXPECT_EQ(PlainPrefix{}.with_tail("alone")->str(), "alone");
}

TEST(PlainText, CommonPrefix) {
    // Shared prefixes, separate texts and tails of either length give the same answer as a
    // byte-by-byte comparison.
    PlainPrefix shared;
    shared.append("abcdef");
    PlainPrefix longer;
    longer.append("abcdefgh");
    struct Case {
        PlainTextRef a, b;
        size_t common;
    };
    std::vector<Case> cases = {
        {shared.with_tail("gh"), shared.with_tail("gx"), 7},
        {shared.with_tail(""), shared.with_tail("gh"), 6},
        {shared.with_tail("gh"), longer.with_tail("ij"), 8},
        {shared.with_tail("gx"), longer.with_tail(""), 7},
        {std::make_shared<const PlainText>("abq"), shared.with_tail(""), 2},
        {std::make_shared<const PlainText>(""), shared.with_tail("z"), 0},
        {std::make_shared<const PlainText>(std::string(9000, 'a') + "b"),
         std::make_shared<const PlainText>(std::string(9000, 'a') + "c"), 9000},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(common_prefix(*c.a, *c.b), c.common) << i;
        EXPECT_EQ(common_prefix(*c.b, *c.a), c.common) << i;
        EXPECT_EQ(*c.a == *c.b, c.a->str() == c.b->str()) << i;
    }
    EXPECT_TRUE(*shared.with_tail("gh") == *longer.with_tail(""));
}

}  // namespace
}  // namespace zephrin::components::text
