#include "persist/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace zephrin::persist::json_text {
namespace {

using namespace std::string_view_literals;

std::string string_text(std::string_view text) {
    std::string out = "[";
    append_string(out, text);
    return out;
}

// Only the quotation mark, the reverse solidus and the characters below U+0020 are escaped, the
// five with a short form that way; the text between them is copied as it is.
TEST(JsonText, StringsEscapeOnlyWhatJsonRequires) {
    const struct {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {""sv, R"(["")"sv},
        {"plain"sv, R"(["plain")"sv},
        {"a\"b\\c"sv, R"(["a\"b\\c")"sv},
        {"\b\t\n\f\r"sv, R"(["\b\t\n\f\r")"sv},
        {"x\x01y\x1fz"sv, R"(["x\u0001y\u001fz")"sv},
        {"\0"sv, R"(["\u0000")"sv},
        {"\x0b\x1b"sv, R"(["\u000b\u001b")"sv},
        {"del\x7f \xC3\xA9 \xE2\x80\xAE"sv, "[\"del\x7f \xC3\xA9 \xE2\x80\xAE\""sv},
        {"line one\nline two\n"sv, R"(["line one\nline two\n")"sv},
    };
    for (const auto& c : cases)
        EXPECT_EQ(string_text(c.text), c.expected);
}

// A float is written with the fewest digits that read back as the same float, and always looks
// like one; what JSON cannot hold is null.
TEST(JsonText, FloatsAreShortestAndAlwaysLookLikeFloats) {
    const struct {
        float value;
        std::string_view expected;
    } cases[] = {
        {1100.0f, "1100.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {-2.25f, "-2.25"},
        {1e30f, "1e+30"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        std::string out = "=";
        append_f32(out, c.value);
        EXPECT_EQ(out, "=" + std::string(c.expected)) << c.expected;
    }
}

TEST(JsonText, IntegersAndBooleansAreWrittenWhole) {
    std::string out;
    append_u64(out, 0);
    out += ',';
    append_u64(out, std::numeric_limits<uint64_t>::max());
    out += ',';
    append_i64(out, std::numeric_limits<int64_t>::min());
    out += ',';
    append_i64(out, 42);
    out += ',';
    append_bool(out, true);
    out += ',';
    append_bool(out, false);
    EXPECT_EQ(out, "0,18446744073709551615,-9223372036854775808,42,true,false");
}

// Well-formed UTF-8 only: no stray continuation byte, no sequence cut short, no overlong form, no
// surrogate and nothing past U+10FFFF.
TEST(JsonText, OnlyWellFormedUtf8IsValid) {
    const struct {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {""sv, true},
        {"ascii \x7f"sv, true},
        {"\xC2\x80"sv, true},
        {"\xDF\xBF"sv, true},
        {"\xE0\xA0\x80"sv, true},
        {"\xED\x9F\xBF"sv, true},
        {"\xEE\x80\x80"sv, true},
        {"\xF0\x90\x80\x80"sv, true},
        {"\xF4\x8F\xBF\xBF"sv, true},
        {"a\xC3\xA9z"sv, true},
        {"\x80"sv, false},
        {"a\xBFz"sv, false},
        {"\xC3"sv, false},
        {"\xC3z"sv, false},
        {"\xE2\x82"sv, false},
        {"\xE2\x82z"sv, false},
        {"\xF0\x9F\x98"sv, false},
        {"\xF0\x9F\x98z"sv, false},
        {"\xC0\x80"sv, false},
        {"\xC1\xBF"sv, false},
        {"\xE0\x9F\xBF"sv, false},
        {"\xF0\x8F\xBF\xBF"sv, false},
        {"\xED\xA0\x80"sv, false},
        {"\xED\xBF\xBF"sv, false},
        {"\xF4\x90\x80\x80"sv, false},
        {"\xF8\x88\x80\x80\x80"sv, false},
        {"\xFC\x80\x80\x80"sv, false},
        {"\xFF"sv, false},
    };
    // Only the bytes in view count, not what follows them in memory.
    const std::string_view whole = "ab\xC3\xA9";
    EXPECT_TRUE(is_valid_utf8(whole.substr(0, 2)));
    EXPECT_FALSE(is_valid_utf8(whole.substr(0, 3)));
    EXPECT_TRUE(is_valid_utf8(whole));
    for (const auto& c : cases) {
        std::string shown;
        for (unsigned char b : c.bytes)
            shown += std::to_string(b) + " ";
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << shown;
    }
}

}  // namespace
}  // namespace zephrin::persist::json_text
