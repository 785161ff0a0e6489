/*
 * Checks that model records parsed from JSON keep their fields, with the id standing in for a
 * missing name, and that a cached list is found only under its own harness and folder.
 */
#include "chat/catalog.h"

#include <gtest/gtest.h>

namespace zephrin::chat {
namespace {

TEST(CatalogTest, ReadsModelRecordsAndSkipsEntriesWithoutAnId) {
    // Four entries go in and two come out: the record without an id and the bare string are
    // dropped without failing the rest.
    auto models = models_from_json(nlohmann::json::parse(R"([
        {"id": "opus", "name": "Opus", "reasoning": ["low", "high"], "default_reasoning": "high",
         "service_tiers": [{"id": "fast", "name": "Fast"}], "capabilities_known": true},
        {"name": "nameless"},
        "text",
        {"id": "sonnet"}
    ])"));
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].name, "Opus");
    EXPECT_EQ(models[0].reasoning, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(models[0].default_reasoning, "high");
    EXPECT_TRUE(models[0].offers_tier("fast"));
    EXPECT_TRUE(models[0].capabilities_known);
    EXPECT_EQ(models[1].name, "sonnet");
    EXPECT_FALSE(models[1].capabilities_known);
}

TEST(CatalogTest, ListsAreKeptPerHarnessAndFolder) {
    Catalog catalog;
    catalog.cache(agent::Harness::Claude, "/p", {model_from_json({{"id", "opus"}}).value()});
    EXPECT_EQ(catalog.models_for(agent::Harness::Claude, "/p").size(), 1u);
    // Changing either half of the key must miss.
    EXPECT_TRUE(catalog.models_for(agent::Harness::Claude, "/q").empty());
    EXPECT_TRUE(catalog.models_for(agent::Harness::Codex, "/p").empty());
}

}  // namespace
}  // namespace zephrin::chat
