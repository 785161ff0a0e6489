/*
 * Checks the JSON form of `Usage` in both directions, then the limits file built from it. Written
 * text is compared character by character and read back, while refused input is matched by a part
 * of its error message. Tables of cases drive the larger tests, so a new shape usually needs just
 * one more row.
 */
#include "agent/limits/usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent/limits/limits_file.h"
#include "agent/records/strict_json.h"

namespace zephrin::agent {
namespace {

// Follows the same route as an entry of the limits file: strict parse first, then a view that
// carries the repeated keys. Without `parsed->repeated` the duplicate field case below could not
// be noticed.
Result<Usage> read_usage(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed)
        return parsed.error();
    return usage_from_json(RecordView(parsed->value, "", parsed->repeated));
}

TEST(UsageJson, WritesKeysInOrderAndFloatsInTheirShortestForm) {
    // Between them the rows cover a window with and without a number, both scopes and none, and
    // present and null times. 42.5 is exact in binary, 0.1f shows the shortening, and 7 must come
    // out as 7.0 because it is a float.
    struct Case {
        Usage usage;
        const char* json;
    } cases[] = {
        {Usage{std::nullopt,
               {{{LimitWindowKind::Minutes, 300}, std::nullopt, 42.5f, std::nullopt}},
               0,
               {}},
         R"({"plan":null,"limits":[{"window":{"Minutes":300},"scope":null,"percent":42.5,"resets_at":null}],"resets":0,"reset_credits":[]})"},
        {Usage{"pro",
               {{{LimitWindowKind::Week},
                 LimitScope{LimitScopeKind::Model, "Sonnet"},
                 0.1f,
                 1700000000}},
               2,
               {{"c1", 5}, {"c2", std::nullopt}}},
         R"({"plan":"pro","limits":[{"window":"Week","scope":{"Model":"Sonnet"},"percent":0.1,"resets_at":1700000000}],"resets":2,"reset_credits":[{"id":"c1","expires_at":5},{"id":"c2","expires_at":null}]})"},
        {Usage{std::nullopt,
               {{{LimitWindowKind::Session}, LimitScope{LimitScopeKind::Bucket, "b"}, 7, -3}},
               0,
               {}},
         R"({"plan":null,"limits":[{"window":"Session","scope":{"Bucket":"b"},"percent":7.0,"resets_at":-3}],"resets":0,"reset_credits":[]})"},
    };
    for (const Case& c : cases) {
        // Comparing text instead of parsed values makes key order and number format part of the
        // test.
        EXPECT_EQ(usage_to_json(c.usage).dump(), c.json);
        auto back = read_usage(c.json);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(*back, c.usage) << c.json;
    }
}

TEST(UsageJson, ALimitWithoutAFinitePercentageIsLeftOut) {
    Usage usage;
    // Infinity and NaN must both go, while the finite 3 stays. The three windows differ, so the
    // kind of the survivor shows which limit was kept.
    usage.limits = {{{LimitWindowKind::Session},
                     std::nullopt,
                     std::numeric_limits<float>::infinity(),
                     std::nullopt},
                    {{LimitWindowKind::Week}, std::nullopt, std::nanf(""), std::nullopt},
                    {{LimitWindowKind::Unspecified}, std::nullopt, 3, std::nullopt}};
    auto text = usage_to_json(usage).dump();
    auto back = read_usage(text);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(back->limits.size(), 1u);
    EXPECT_EQ(back->limits[0].window.kind, LimitWindowKind::Unspecified);
}

TEST(UsageJson, ReadsDefaultsAndRefusesWhatIsMissingOrUnknown) {
    struct Case {
        const char* json;
        const char* error;  // null: reads
    } cases[] = {
        {R"({"limits":[]})", nullptr},
        {R"({"plan":null,"limits":[],"unknown":1})", nullptr},
        {R"({"plan":"x"})", "missing field `limits`"},
        {R"({"limits":[{"window":"Month","percent":1}]})", "Month"},
        {R"({"limits":[{"window":"Week"}]})", "missing field `percent`"},
        {R"({"limits":[{"window":"Week","percent":"1"}]})", "f32"},
        {R"({"limits":[],"limits":[]})", "duplicate field `limits`"},
        {R"({"limits":[{"window":"Week","percent":1,"scope":{"Team":"x"}}]})", "Team"},
        {R"({"limits":[],"reset_credits":[{"expires_at":1}]})", "missing field `id`"},
        {R"({"limits":[]} x)", "parse"},
    };
    for (const Case& c : cases) {
        auto usage = read_usage(c.json);
        if (!c.error) {
            ASSERT_TRUE(usage) << c.json << ": " << usage.error().to_string();
            // Neither accepted row mentions these fields, so they must hold their defaults.
            EXPECT_EQ(usage->resets, 0u);
            EXPECT_TRUE(usage->reset_credits.empty());
        } else {
            ASSERT_FALSE(usage) << c.json;
            EXPECT_NE(usage.error().to_string().find(c.error), std::string::npos)
                << c.json << ": " << usage.error().to_string();
        }
    }
}

TEST(LimitsFileText, KeysNameHarnessesAndAnUnknownOneSpoilsTheFile) {
    // The keys are not in enum order, and Orvik has no plan: neither matters to the reader.
    auto limits =
        parse_limits_file(R"({"Orvik":{"limits":[]},"Claude":{"plan":"max","limits":[]}})");
    ASSERT_TRUE(limits) << limits.error().to_string();
    EXPECT_EQ(limits->size(), 2u);
    EXPECT_TRUE(limits->count(Harness::Orvik));
    EXPECT_EQ(limits->at(Harness::Claude).plan, "max");
    EXPECT_FALSE(parse_limits_file(R"({"Gemini":{"limits":[]}})"));
    // An ordinary JSON object would quietly keep one of the two entries; the strict parse notes
    // the repeat, so the file is refused.
    EXPECT_FALSE(parse_limits_file(R"({"Codex":{"limits":[]},"Codex":{"limits":[]}})"));
    EXPECT_FALSE(parse_limits_file("[]"));
}

}  // namespace
}  // namespace zephrin::agent
