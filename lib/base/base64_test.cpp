#include "base/base64.h"

#include <gtest/gtest.h>

namespace zephrin {
namespace {

// Whole standard Base64 decodes to its bytes; anything else decodes to nothing.
TEST(DecodeBase64, WholeStandardTextOnly) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"TWFu", std::string("Man")},
        {"TWE=", std::string("Ma")},
        {"TQ==", std::string("M")},
        {"AP8=", std::string("\x00\xff", 2)},
        {"TWF", std::nullopt},         // not a multiple of four
        {"TW=u", std::nullopt},        // padding inside
        {"TQ==TWFu", std::nullopt},    // padding before the end
        {"TW-u", std::nullopt},        // the URL alphabet is not standard
        {"TWFu\nTWFu", std::nullopt},  // line breaks are not skipped
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace zephrin
