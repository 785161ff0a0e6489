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
        {"a word that does not fit moves down whole", "aaa bbbb", 60, {4}},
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

// Each well-formed sequence is one character; a byte that cannot start one, or a sequence cut off
// by the end of the text (a line is a view into a larger buffer, so the bytes after it may well
// continue the sequence), is one replacement character and one byte.
TEST(DecodeUtf8, DecodesWholeSequencesWithinTheTextOnly) {
    const std::string buffer = "\xe2\x82\xac";  // "€", of which the text below holds two bytes
    struct Case {
        const char* name;
        std::string_view text;
        char32_t ch;
        size_t next;
    } cases[] = {
        {"ascii", "a", U'a', 1},
        {"two bytes", "\xc3\xa9", U'\u00e9', 2},
        {"three bytes", "\xe2\x82\xac", U'\u20ac', 3},
        {"four bytes", "\xf0\x9f\x98\x80", U'\U0001F600', 4},
        {"a lone continuation byte", "\x80", U'\xfffd', 1},
        {"no lead byte", "\xf8\x80\x80\x80\x80", U'\xfffd', 1},
        {"cut off by the end of the text", std::string_view(buffer.data(), 2), U'\xfffd', 1},
    };
    for (const auto& c : cases) {
        size_t i = 0;
        EXPECT_EQ(decode_utf8(c.text, i), c.ch) << c.name;
        EXPECT_EQ(i, c.next) << c.name;
    }
}

}  // namespace
}  // namespace gui
