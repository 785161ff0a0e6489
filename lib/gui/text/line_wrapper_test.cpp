#include "gui/text/line_wrapper.h"

#include <gtest/gtest.h>

#include "gui/text/test_support/fake_text_platform.h"

namespace gui {
namespace {

std::vector<size_t> wrap(std::string_view text, float width) {
    auto platform = std::make_shared<testing::FakeTextPlatform>();
    LineWrapper wrapper(platform, 0, 10);
    std::vector<size_t> out;
    for (auto b : wrapper.wrap_line(text, width))
        out.push_back(b.index);
    return out;
}

// Rows break after the last whitespace that fits; a word wider than a row breaks between
// characters; whitespace may hang past the edge; leading indentation never makes a row of its own.
// Every character is 10 px wide ("W" 20 px).
TEST(LineWrapper, WrapBoundaries) {
    struct Case {
        const char* name;
        std::string text;
        float width;
        std::vector<size_t> boundaries;
    } cases[] = {
        {"fits", "aaa bbb", 70, {}},
        {"word moves down", "aaa bbb ccc", 80, {8}},
        {"two breaks", "aaa bbb ccc", 40, {4, 8}},
        {"spaces hang", "aaa     bbb", 40, {8}},
        {"long word", "abcdefghij", 40, {4, 8}},
        {"indent is not a break", "    abcdefgh", 60, {6}},
        {"wide glyphs", "WWWW", 50, {2}},
        {"byte offsets", "\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9", 40, {7}},
        {"empty", "", 40, {}},
        {"narrower than a glyph", "abc", 5, {1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap(c.text, c.width), c.boundaries) << c.name;
}

// Advances are asked of the platform once per character, then kept.
TEST(LineWrapper, CachesAdvances) {
    auto platform = std::make_shared<testing::FakeTextPlatform>();
    LineWrapper wrapper(platform, 0, 10);
    (void)wrapper.wrap_line("abab \xc3\xa9\xc3\xa9", 1000);
    (void)wrapper.wrap_line("abab \xc3\xa9\xc3\xa9", 1000);
    EXPECT_EQ(platform->advance_calls, 4);
}

TEST(DecodeUtf8, ReplacesMalformedBytesOneByOne) {
    std::string s = "a\xff\xe2\x82";
    size_t i = 0;
    EXPECT_EQ(decode_utf8(s, i), U'a');
    EXPECT_EQ(decode_utf8(s, i), U'\xfffd');
    EXPECT_EQ(i, 2u);
    EXPECT_EQ(decode_utf8(s, i), U'\xfffd');  // truncated sequence
    EXPECT_EQ(i, 3u);
}

}  // namespace
}  // namespace gui
