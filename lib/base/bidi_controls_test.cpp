#include "base/bidi_controls.h"

#include <gtest/gtest.h>

namespace zephrin::bidi {
namespace {

// Every control is named, and nothing else is: a mark after Hebrew, the zero-width joiner and
// a bad byte are not controls.
TEST(BidiControls, EachControlHasItsNameAndNothingElseIsOne) {
    const struct {
        char32_t c;
        std::string_view name;
    } controls[] = {{0x061c, "ALM"}, {0x200e, "LRM"}, {0x200f, "RLM"}, {0x202a, "LRE"},
                    {0x202b, "RLE"}, {0x202c, "PDF"}, {0x202d, "LRO"}, {0x202e, "RLO"},
                    {0x2066, "LRI"}, {0x2067, "RLI"}, {0x2068, "FSI"}, {0x2069, "PDI"}};
    for (const auto& c : controls) {
        EXPECT_TRUE(is_control(c.c)) << std::hex << unsigned(c.c);
        EXPECT_EQ(control_name(c.c), c.name);
    }
    for (char32_t other : {U'a', U'\u05D0', U'\u200D', U'\u2029', U'\u2065', U'\u206A', U'\u2029',
                           U'\uFEFF', U'\u061B'}) {
        EXPECT_FALSE(is_control(other)) << std::hex << unsigned(other);
        EXPECT_EQ(control_name(other), "");
    }
}

TEST(BidiControls, FoundAnywhereInAText) {
    EXPECT_FALSE(has_control(""));
    EXPECT_FALSE(has_control("plain \u05D0\u05D1 \u2014 text"));
    EXPECT_FALSE(has_control("\xe2\x80"));  // cut short
    EXPECT_TRUE(has_control("user\u202E"));
    EXPECT_TRUE(has_control("\u061Cx"));
    EXPECT_TRUE(has_control("a\u2069"));
}

}  // namespace
}  // namespace zephrin::bidi
