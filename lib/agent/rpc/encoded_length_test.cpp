#include "agent/rpc/encoded_length.h"

#include <gtest/gtest.h>

#include <limits>

namespace zephrin::agent {
namespace {

using nlohmann::json;

TEST(EncodedLength, CountsWhatTheCompactWriterWrites) {
    const json cases[] = {
        nullptr,
        true,
        false,
        0,
        -7,
        // The last number of one width and the first of the next.
        9,
        10,
        -10,
        99,
        100,
        1234567890123LL,
        std::numeric_limits<std::uint64_t>::max(),
        std::numeric_limits<std::int64_t>::min(),
        0.5,
        1e300,
        -2.25,
        "",
        "plain",
        "quote\" and \\",
        "tab\t line\n",
        std::string("\x01\x1f", 2),
        "caf\u00e9",
        json::array(),
        json::array({1, "a", nullptr}),
        json::object(),
        json{{"jsonrpc", "2.0"}, {"params", {{"prompt", json::array({{{"type", "text"}}})}}}},
    };
    for (const json& v : cases)
        EXPECT_EQ(json_encoded_len(v), v.dump().size()) << v.dump();
    // The spelled-out rules: a quotation mark counts two, a tab two, 0x01 six.
    EXPECT_EQ(json_encoded_len("\""), 4u);
    EXPECT_EQ(json_encoded_len("\t"), 4u);
    EXPECT_EQ(json_encoded_len(std::string("\x01", 1)), 8u);
    EXPECT_EQ(json_encoded_len(std::numeric_limits<double>::infinity()), 4u);
}

}  // namespace
}  // namespace zephrin::agent
