/*
 * Checks the trimming against a table of inputs: ASCII and multi-byte spaces at both ends, inner
 * spaces that stay, and blank or empty text that yields nothing.
 */
#include "chat/transcript/text_trim.h"

#include <gtest/gtest.h>

namespace zephrin::chat {
namespace {

TEST(TextTrimTest, UnicodeWhiteSpaceGoesAtBothEnds) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"  hi  ", "hi"}, {"\xC2\xA0\xE3\x80\x80hi there\xE2\x80\xA8\n", "hi there"},
        {" \t\n ", ""},   {"", ""},
        {"a", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_white_space(c.in), c.out);
}

}  // namespace
}  // namespace zephrin::chat
