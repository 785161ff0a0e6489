#include "persist/json_read.h"

#include <gtest/gtest.h>

namespace zephrin::persist::json_read {
namespace {

bool top_and_settings(size_t depth, std::string_view root_key) {
    return depth == 0 || (depth == 1 && root_key == "settings");
}

TEST(JsonParse, RefusesRepeatedKeysOnlyWhereTheCheckSays) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: parses
    };
    const Case cases[] = {
        {R"({"a": 1, "a": 2})", "duplicate field `a`"},
        {R"({"settings": {"x": 1, "x": 2}})", "duplicate field `x`"},
        // Another record at the same depth, and anything deeper, is free-form.
        {R"({"other": {"x": 1, "x": 2}})", nullptr},
        {R"({"settings": {"x": {"y": 1, "y": 2}}})", nullptr},
        // The key the root holds a record under is tracked past earlier records.
        {R"({"other": {}, "settings": {"x": 1, "x": 2}})", "duplicate field `x`"},
        // A root array has no keys to name its records.
        {R"([{"x": 1, "x": 2}])", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text, top_and_settings);
        if (c.error) {
            ASSERT_FALSE(parsed.ok()) << c.text;
            EXPECT_EQ(parsed.error().to_string(), c.error) << c.text;
        } else {
            EXPECT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().to_string();
        }
    }
}

TEST(JsonParse, WithoutACheckRepeatsAreKeptAndSyntaxErrorsReadPlainly) {
    auto parsed = parse(R"({"a": 1, "a": 2})");
    ASSERT_TRUE(parsed.ok());
    auto broken = parse("{\"a\": ");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().to_string().rfind("parse error at line 1", 0), 0u)
        << broken.error().to_string();
}

// A document nested deeper than its bound fails as a syntax error does, plainly worded, whether
// or not repeats are checked; the bound is the outside one unless the caller names another.
TEST(JsonParse, ADocumentNestedTooDeeplyFailsAsASyntaxError) {
    auto nested = [](std::size_t depth) {
        return R"({"settings":{"a":1},"x":)" + std::string(depth, '[') + std::string(depth, ']') +
               "}";
    };
    struct Case {
        std::string text;
        std::size_t max_depth;
        bool parses;
    } cases[] = {
        {nested(kJsonDepthLimit - 1), kJsonDepthLimit, true},
        {nested(kJsonDepthLimit), kJsonDepthLimit, false},
        {nested(kJsonDepthLimit), kSavedJsonDepthLimit, true},
        {nested(100'000), kSavedJsonDepthLimit, false},
    };
    for (const Case& c : cases) {
        for (const DuplicateCheck& check : {DuplicateCheck(top_and_settings), DuplicateCheck()}) {
            auto parsed = parse(c.text, check, c.max_depth);
            EXPECT_EQ(parsed.ok(), c.parses) << c.text.substr(0, 40) << " " << c.max_depth;
            if (!c.parses && !parsed.ok()) {
                EXPECT_EQ(parsed.error().to_string(), "parse error: nesting deeper than " +
                                                          std::to_string(c.max_depth) + " levels");
            }
        }
    }
    EXPECT_FALSE(parse(nested(kJsonDepthLimit)).ok());
    // The repeats are still checked below the bound.
    EXPECT_EQ(parse(R"({"settings":{"a":1,"a":2},"x":[[]]})", top_and_settings).error().to_string(),
              "duplicate field `a`");
}

TEST(JsonRead, AnUnknownNameIsToldTheNamesThatWouldDo) {
    constexpr std::string_view one[] = {"Close"};
    constexpr std::string_view two[] = {"Move", "Close"};
    EXPECT_EQ(unknown_variant("Open", one).to_string(), "unknown variant `Open`, expected `Close`");
    EXPECT_EQ(unknown_variant("Open", two).to_string(),
              "unknown variant `Open`, expected one of `Move`, `Close`");
}

}  // namespace
}  // namespace zephrin::persist::json_read
