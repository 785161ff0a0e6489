#include "base/json_member.h"

#include <gtest/gtest.h>

namespace zephrin {
namespace {

using nlohmann::json;

TEST(JsonMember, AMemberIsReadOnlyFromAnObjectThatHasIt) {
    // Each case: the value, and whether its "k" member is found.
    struct Case {
        const char* value;
        bool found;
    } cases[] = {
        {R"({"k": 1})", true},      {R"({"k": null})", true},  // present, even if null
        {R"({"other": 1})", false}, {R"([1, 2])", false},      // not an object
        {R"("k")", false},          {"null", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_member(json::parse(c.value), "k") != nullptr, c.found) << c.value;
}

TEST(JsonMember, AStringMemberMustBeAString) {
    // Each case: the value, and the string its "k" member reads as (none: absent).
    struct Case {
        const char* value;
        std::optional<std::string> text;
    } cases[] = {
        {R"({"k": "a"})", "a"},        {R"({"k": ""})", ""},
        {R"({"k": 1})", std::nullopt}, {R"({"k": ["a"]})", std::nullopt},
        {R"({})", std::nullopt},       {R"(["k"])", std::nullopt},
    };
    for (const Case& c : cases) {
        json v = json::parse(c.value);
        EXPECT_EQ(json_string(v, "k"), c.text) << c.value;
        const std::string* ref = json_string_member(v, "k");
        EXPECT_EQ(ref ? std::optional<std::string>(*ref) : std::nullopt, c.text) << c.value;
    }
}

}  // namespace
}  // namespace zephrin
