#include "chat/models/selection.h"

#include <gtest/gtest.h>

namespace zephrin::chat::selection {
namespace {

// A selection reads from an object (missing or null model and reasoning give none, unknown keys
// are skipped) or from a three-element array; a repeated key, a missing harness, a short array
// or another type is refused.
TEST(Selection, Reader) {
    struct Case {
        std::string text;
        std::optional<Selection> want;
    } cases[] = {
        {R"({"harness":"Claude"})", Selection{Harness::Claude, std::nullopt, std::nullopt}},
        {R"({"harness":"Codex","model":null,"reasoning":"high","extra":[1]})",
         Selection{Harness::Codex, std::nullopt, "high"}},
        {R"( ["Pi","m",null] )", Selection{Harness::Pi, "m", std::nullopt}},
        {R"({"harness":"Codex","harness":"Pi"})", std::nullopt},
        {R"({"model":"m"})", std::nullopt},
        {R"(["Pi","m"])", std::nullopt},
        {R"({"harness":"Gemini"})", std::nullopt},
        {R"("Codex")", std::nullopt},
        {R"({"harness":"Codex"} x)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = read_selection(c.text);
        if (c.want) {
            ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().to_string();
            EXPECT_EQ(*got, *c.want) << c.text;
        } else {
            EXPECT_FALSE(got.ok()) << c.text;
        }
    }
    EXPECT_NE(
        read_selection(R"(["Pi"])").error().to_string().find("struct Selection with 3 elements"),
        std::string::npos);
}

// The writer is compact, in field order, with null for absent values, and reads back.
TEST(Selection, WriterRoundTrip) {
    Selection s{Harness::Orvik, "m\"1", std::nullopt};
    EXPECT_EQ(write_selection(s), R"({"harness":"Orvik","model":"m\"1","reasoning":null})");
    EXPECT_EQ(*read_selection(write_selection(s)), s);
}

// A permission mode is a JSON string naming it, or an object whose single key names it.
TEST(Selection, PermissionModes) {
    EXPECT_EQ(*read_permission_mode("\"Plan\""), PermissionMode::Plan);
    EXPECT_EQ(*read_permission_mode(" {\"Auto\": null} "), PermissionMode::Auto);
    EXPECT_FALSE(read_permission_mode("Plan").ok());
    EXPECT_FALSE(read_permission_mode("\"plan\"").ok());
    EXPECT_FALSE(read_permission_mode("{}").ok());
    EXPECT_EQ(write_permission_mode(PermissionMode::BypassPermissions), "\"BypassPermissions\"");
}

// Speed tiers read as objects or [id, name] pairs.
TEST(Selection, ServiceTiers) {
    auto tiers = read_service_tiers(R"([{"id":"fast","name":"Fast"},["flex","Flex"]])");
    ASSERT_TRUE(tiers.ok());
    EXPECT_EQ(*tiers, (std::vector<ServiceTier>{{"fast", "Fast"}, {"flex", "Flex"}}));
    EXPECT_FALSE(read_service_tiers(R"([{"id":"fast"}])").ok());
    EXPECT_FALSE(read_service_tiers(R"([["fast"]])").ok());
}

// A favourite key is a JSON pair of harness name and model id; quotes are escaped and read back.
TEST(Selection, FavouriteKey) {
    EXPECT_EQ(write_favourite_key(Harness::Codex, "gpt-5"), R"(["Codex","gpt-5"])");
    auto back = read_favourite_key(write_favourite_key(Harness::Claude, "a\"b"));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->first, Harness::Claude);
    EXPECT_EQ(back->second, "a\"b");
    for (const char* bad :
         {R"(["Codex"])", R"(["Codex",1])", R"(["X","m"])", R"({"Codex":"m"})", "x"}) {
        EXPECT_FALSE(read_favourite_key(bad).ok()) << bad;
    }
}

// One unreadable harness selection fails the whole map.
TEST(Selection, HarnessSelectionMap) {
    auto ok = read_harness_selections(
        {{"Codex", R"({"harness":"Codex","model":"a"})"}, {"Pi", R"(["Pi",null,null])"}});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->at("Codex").model, "a");
    EXPECT_FALSE(read_harness_selections({{"Codex", R"({"harness":"Codex"})"}, {"Pi", "{}"}}).ok());
}

TEST(Selection, ModelUnavailableText) {
    EXPECT_EQ(model_unavailable_text("gpt-4"), "The model 'gpt-4' is no longer available.");
}

}  // namespace
}  // namespace zephrin::chat::selection
