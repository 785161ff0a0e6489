// A row's strings: short ones stand in the handle, longer ones in a block of their own; either
// way they read back, copy and move as the text they were made from.

#include "markdown_preview/row_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephrin::markdown_preview {
namespace {

TEST(RowString, ReadsBackWhatItWasMadeFrom) {
    struct Case {
        std::string text;
        bool in_handle;
    };
    const std::vector<Case> cases = {
        {"", false},
        {"1.", true},
        {"python", true},
        {"123456.", true},  // the most the handle holds
        {"1234567.", false},
        {"https://example.com/a/long/address", false},
        {std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) {
        const RowString s(c.text);
        EXPECT_EQ(s.view(), c.text) << c.text;
        EXPECT_EQ(s.size(), c.text.size()) << c.text;
        EXPECT_EQ(s.empty(), c.text.empty()) << c.text;
        EXPECT_EQ(s.is_inline(), c.in_handle) << c.text;
        EXPECT_EQ(std::string(s), c.text) << c.text;

        RowString copy = s;
        EXPECT_EQ(copy, s) << c.text;
        RowString moved = std::move(copy);
        EXPECT_EQ(moved.view(), c.text) << c.text;
        EXPECT_TRUE(copy.empty()) << c.text;
        RowString assigned("something else entirely, past the handle");
        assigned = moved;
        EXPECT_EQ(assigned.view(), c.text) << c.text;
        assigned = RowString("7.");
        EXPECT_EQ(assigned, "7.") << c.text;
    }
    EXPECT_FALSE(RowString("12.") == RowString("12"));
}

}  // namespace
}  // namespace zephrin::markdown_preview
