/*
 * Tests the reading of model records and the cache of model lists, in memory and through the
 * SQLite file. The fixture gives each test its own folder, so a test can open a Catalog, look at
 * or add rows through a separate connection, and open another Catalog to see what was really
 * stored. The helpers known and bare build the two kinds of report that matter to the cache: one
 * with capabilities and one without.
 */
#include "chat/models/catalog.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"

namespace zephrin::chat {
namespace {

TEST(CatalogTest, ReadsModelRecordsAndSkipsEntriesWithoutAnId) {
    auto models = models_from_json(nlohmann::json::parse(R"([
        {"id": "opus", "name": "Opus", "reasoning": ["low", "high"], "default_reasoning": "high",
         "service_tiers": [{"id": "fast", "name": "Fast"}], "capabilities_known": true},
        {"name": "nameless"},
        "text",
        {"id": "sonnet"}
    ])"));
    // Two of the four entries survive: the one without an id and the plain string are dropped, and
    // the rest keep their order.
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].name, "Opus");
    EXPECT_EQ(models[0].reasoning, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(models[0].default_reasoning, "high");
    EXPECT_TRUE(offers_tier(models[0], "fast"));
    EXPECT_TRUE(models[0].capabilities_known);
    EXPECT_EQ(models[1].name, "sonnet");
    EXPECT_FALSE(models[1].capabilities_known);
}

TEST(CatalogTest, ListsAreKeptPerHarnessAndFolder) {
    Catalog catalog;
    // The inner braces form a key and value pair, so the argument is the JSON object {"id":
    // "opus"}.
    catalog.cache(agent::Harness::Claude, "/p", {model_from_json({{"id", "opus"}}).value()});
    EXPECT_EQ(catalog.models_for(agent::Harness::Claude, "/p").size(), 1u);
    catalog.cache(agent::Harness::Claude, "/q", {model_from_json({{"id", "sonnet"}}).value()});
    EXPECT_EQ(catalog.models_for(agent::Harness::Claude, "/p")[0].id, "opus");
    EXPECT_EQ(catalog.models_for(agent::Harness::Claude, "/r")[0].id, "sonnet")
        << "the newest for an unseen folder";
    // The fallback to another folder stays within the harness: Codex has no list, and Claude's
    // list for the same folder is not offered instead.
    EXPECT_TRUE(catalog.models_for(agent::Harness::Codex, "/p").empty());
}

}  // namespace
}  // namespace zephrin::chat

namespace zephrin::chat {
namespace {

Model known(std::string id, std::optional<std::string> provider = std::nullopt) {
    Model m;
    m.id = id;
    m.name = id;
    m.provider = std::move(provider);
    m.capabilities_known = true;
    m.reasoning = {"low", "high"};
    m.default_reasoning = "high";
    m.service_tiers = {{"fast", "Fast"}};
    return m;
}

Model bare(std::string id, std::optional<std::string> provider = std::nullopt) {
    Model m;
    m.id = id;
    // A name unlike the id shows whether a record with carried-over capabilities kept the newly
    // reported name.
    m.name = "reported " + id;
    m.provider = std::move(provider);
    return m;
}

class CatalogCacheTest : public ::testing::Test {
protected:
    Catalog open() { return Catalog::open(dir_.path() / "config.json").value(); }
    // Counts through a connection of its own, so it sees what has been written to the file and not
    // the lists a Catalog holds in memory.
    int rows() {
        auto db = sqlite::Database::open(dir_.path() / "chat-preferences.sqlite3").value();
        auto st = db.prepare("SELECT count(*) FROM model_catalogs").value();
        EXPECT_TRUE(st.step().value());
        return static_cast<int>(st.column_int64(0));
    }
    // Matches the folder text exactly and gives -1 when there is no row. A rewritten row gets a
    // higher rowid, so comparing two results tells whether a list was written again.
    int64_t rowid_of(const std::string& directory) {
        auto db = sqlite::Database::open(dir_.path() / "chat-preferences.sqlite3").value();
        auto st = db.prepare("SELECT rowid FROM model_catalogs WHERE directory = ?1").value();
        st.bind(1, directory);
        return st.step().value() ? st.column_int64(0) : -1;
    }

    zephrin::testing::TempDir dir_{"chat-catalog"};
    zephrin::testing::TempDir home_{"chat-catalog-home"};
    // Declared after home_ because it uses that folder's path; members are destroyed in reverse
    // order, so this one goes before the folder does.
    zephrin::testing::ScopedEnv h_{"HOME", home_.path().string()};
};

TEST_F(CatalogCacheTest, ListsSurviveReopeningAndRepeatsAreWrittenOnce) {
    {
        // The block ends this Catalog before the file is opened again, so the lists checked
        // afterwards can come only from the file.
        Catalog c = open();
        c.cache(agent::Harness::Claude, "/p", {known("opus")});
        const int64_t first = rowid_of("/p");
        c.cache(agent::Harness::Claude, "/p/", {known("opus")});
        EXPECT_EQ(rowid_of("/p"), first)
            << "the same list for the same folder is not written again";
        c.cache(agent::Harness::Claude, "/q", {known("sonnet")});
        // The list equals the one cached for "/p", but "/q" came in between, so it is written
        // again and becomes the newest.
        c.cache(agent::Harness::Claude, "/p", {known("opus")});
        EXPECT_GT(rowid_of("/p"), first) << "after another folder's list it is the newest again";
    }
    Catalog reopened = open();
    EXPECT_EQ(reopened.models_for(agent::Harness::Claude, "/./p").front().id, "opus");
    EXPECT_EQ(reopened.models_for(agent::Harness::Claude, "/elsewhere").front().id, "opus")
        << "an unseen folder gets the harness's newest list";
    EXPECT_TRUE(reopened.models_for(agent::Harness::Pi, "/p").empty());
    EXPECT_EQ(reopened.cached_name(agent::Harness::Claude, "sonnet"),
              std::optional<std::string>("sonnet"));
}

TEST_F(CatalogCacheTest, CapabilitiesCarryOverOnlyForTheSameIdAndProvider) {
    Catalog c = open();
    c.cache(agent::Harness::Codex, "/p", {known("a", "openai"), known("b", "openai")});
    // Only a agrees in both id and provider; b changed from openai to azure, and c was not cached
    // before.
    auto out =
        c.cache(agent::Harness::Codex, "/p", {bare("a", "openai"), bare("b", "azure"), bare("c")});
    EXPECT_TRUE(out[0].capabilities_known);
    EXPECT_EQ(out[0].name, "reported a");
    EXPECT_EQ(out[0].reasoning, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(out[0].service_tiers.size(), 1u);
    EXPECT_FALSE(out[1].capabilities_known) << "another provider";
    EXPECT_FALSE(out[2].capabilities_known);
    EXPECT_TRUE(open().models_for(agent::Harness::Codex, "/p")[0].capabilities_known)
        << "stored so";
}

TEST_F(CatalogCacheTest, UnreadableAndForeignRowsAreSkippedAtLoad) {
    // Opening once creates the file and its table, which the rows inserted by hand below need.
    open();
    {
        auto db = sqlite::Database::open(dir_.path() / "chat-preferences.sqlite3").value();
        // The first row's key, 'Claude', names no harness; the key in use is 'Claude Code', as the
        // third row shows. The second row's models are not JSON. Only the third loads.
        ASSERT_TRUE(
            db.exec("INSERT INTO model_catalogs VALUES ('Claude', '/p', '[]');"
                    "INSERT INTO model_catalogs VALUES ('Codex', '/p', 'not json');"
                    "INSERT INTO model_catalogs VALUES ('Claude Code', '/p', "
                    "'[{\"id\":\"x\",\"name\":\"X\",\"capabilities_known\":false,\"reasoning\":[],"
                    "\"service_tiers\":[]}]');")
                .ok());
    }
    Catalog c = open();
    ASSERT_EQ(c.catalogs.size(), 1u);
    EXPECT_EQ(c.catalogs[0].harness, agent::Harness::Claude);
    EXPECT_EQ(c.catalogs[0].models[0].name, "X");
}

TEST_F(CatalogCacheTest, TheOldestListsGoPastTheLimit) {
    open();
    {
        auto db = sqlite::Database::open(dir_.path() / "chat-preferences.sqlite3").value();
        const std::string models = agent::models_to_json({known("m")}).dump();
        ASSERT_TRUE(sqlite::in_transaction(db, sqlite::Begin::Deferred, [&]() -> Result<void> {
                        for (size_t i = 0; i < kCachedCatalogs; ++i) {
                            auto st = ZTRY(
                                db.prepare("INSERT INTO model_catalogs VALUES ('Pi', ?1, ?2)"));
                            st.bind(1, "/d" + std::to_string(i)).bind(2, models);
                            ZTRY(st.run());
                        }
                        return {};
                    }).ok());
    }
    // Opened only now, because the lists are read from the file once, at the open.
    Catalog c = open();
    ASSERT_EQ(c.catalogs.size(), kCachedCatalogs);
    c.cache(agent::Harness::Pi, "/new", {known("m")});
    EXPECT_EQ(c.catalogs.size(), kCachedCatalogs);
    // The rows were /d0 to /d999 and /new made 1001, so /d0 went from memory and from the file,
    // and both hold 1000 again.
    EXPECT_EQ(c.catalogs.front().directory, "/d1");
    EXPECT_EQ(rows(), static_cast<int>(kCachedCatalogs));
    EXPECT_EQ(rowid_of("/d0"), -1);
}

TEST(CatalogUnavailable, CachesInMemory) {
    Catalog c;
    c.cache(agent::Harness::Claude, "/p", {known("opus")});
    EXPECT_EQ(c.models_for(agent::Harness::Claude, "/p").size(), 1u);
}

}  // namespace
}  // namespace zephrin::chat
