#include "file_search/index_state.h"

#include <gtest/gtest.h>

namespace zephrin::file_search {
namespace {

IndexEntry entry(std::size_t i, std::uint32_t depth = 1) {
    return IndexEntry{"dir/file-" + std::to_string(i), depth, false};
}

std::vector<std::string> catalog_paths(IndexState& state) {
    std::vector<std::string> out;
    std::int64_t expected_rowid = 0;
    EXPECT_TRUE(state.catalog()
                    ->read(Catalog::Rows::All, 0,
                           [&](std::int64_t rowid, IndexEntry e) {
                               EXPECT_GT(rowid, expected_rowid);
                               expected_rowid = rowid;
                               out.push_back(e.path);
                               return true;
                           })
                    .ok());
    return out;
}

// A state keeps its entries in memory up to its entry limit; the next one moves them all, in
// order, into the catalog (rowids 1..n), and the budget no longer counts them.
TEST(IndexState, TheEntryPastTheLimitMovesEverythingIntoTheCatalog) {
    for (RootKind kind : {RootKind::Ordinary, RootKind::Home}) {
        auto budget = std::make_shared<MemoryBudget>();
        IndexState state(budget);
        const std::size_t limit = limits_for(kind).entries;
        for (std::size_t i = 0; i < limit; ++i)
            ASSERT_TRUE(state.push(entry(i), kind).ok());
        EXPECT_FALSE(state.in_catalog());
        EXPECT_EQ(budget->entries, limit);
        ASSERT_TRUE(state.push(entry(limit), kind).ok());
        ASSERT_TRUE(state.in_catalog());
        EXPECT_EQ(state.bytes(), 0u);
        EXPECT_TRUE(state.entries().empty());
        EXPECT_EQ(budget->entries, 0u);
        EXPECT_EQ(budget->bytes, 0u);
        const auto paths = catalog_paths(state);
        ASSERT_EQ(paths.size(), limit + 1);
        EXPECT_EQ(paths.front(), "dir/file-0");
        EXPECT_EQ(paths.back(), "dir/file-" + std::to_string(limit));
    }
}

// A refresh's batch too big for memory is kept in a catalog of its own; merged, every one of
// its entries joins the state's, which moves into its catalog to hold them.
TEST(IndexState, ABatchKeptInItsCatalogIsMergedWhole) {
    auto budget = std::make_shared<MemoryBudget>();
    IndexState state(budget);
    IndexState batch(budget);
    ASSERT_TRUE(state.push(entry(0, 0), RootKind::Ordinary).ok());
    const std::size_t limit = limits_for(RootKind::Ordinary).entries;
    for (std::size_t i = 1; i <= limit + 1; ++i)
        ASSERT_TRUE(batch.push(entry(i), RootKind::Ordinary).ok());
    ASSERT_TRUE(batch.in_catalog());
    ASSERT_TRUE(merge_batch(state, batch, RootKind::Ordinary, false).ok());
    ASSERT_TRUE(state.in_catalog());
    const auto paths = catalog_paths(state);
    ASSERT_EQ(paths.size(), limit + 2);
    EXPECT_EQ(paths.front(), "dir/file-0");
    EXPECT_EQ(paths.back(), "dir/file-" + std::to_string(limit + 1));
}

// The home folder's byte limit (2 MiB) can come first: long paths move it sooner.
TEST(IndexState, TheHomeFolderMovesAtItsByteLimit) {
    auto budget = std::make_shared<MemoryBudget>();
    IndexState state(budget);
    const std::string long_name(1000, 'x');
    std::size_t pushed = 0;
    while (!state.in_catalog()) {
        ASSERT_TRUE(
            state.push({long_name + std::to_string(pushed), 0, false}, RootKind::Home).ok());
        ++pushed;
    }
    // 2 MiB / (1000 + digits + 144) is about 1830 entries, far below the 10,000 entry limit.
    EXPECT_LT(pushed, 2000u);
    EXPECT_GT(pushed, 1700u);
}

// With the whole budget's entries used, any state in memory moves on its next add, however
// small it is; dropping the states gives everything back.
TEST(IndexState, AFullBudgetMovesEvenASmallState) {
    auto budget = std::make_shared<MemoryBudget>();
    std::vector<std::unique_ptr<IndexState>> big;
    for (int s = 0; s < 4; ++s) {
        big.push_back(std::make_unique<IndexState>(budget));
        for (std::size_t i = 0; i < 50'000; ++i)
            ASSERT_TRUE(big.back()->push(entry(i), RootKind::Ordinary).ok());
    }
    EXPECT_EQ(budget->entries, 200'000u);
    IndexState small(budget);
    ASSERT_TRUE(small.push(entry(0), RootKind::Ordinary).ok());
    EXPECT_TRUE(small.in_catalog());
    EXPECT_EQ(budget->entries, 200'000u);
    big.clear();
    EXPECT_EQ(budget->entries, 0u);
    EXPECT_EQ(budget->bytes, 0u);
}

// Replacing the top level drops exactly the depth-0 entries, keeps the rest in order, changes
// the serial and takes the batch's partial flag but not its status; a fitting batch is appended
// as a block, with no budget traffic.
TEST(IndexState, MergingABatch) {
    auto budget = std::make_shared<MemoryBudget>();
    IndexState state(budget);
    for (auto e : {IndexEntry{"a", 0, true}, IndexEntry{"a/x", 1, false}, IndexEntry{"b", 0, false},
                   IndexEntry{"a/y", 1, false}})
        ASSERT_TRUE(state.push(e, RootKind::Ordinary).ok());
    state.status = IndexStatus::Incomplete;
    const auto serial = state.serial();
    IndexState batch(budget);
    batch.partial = true;
    batch.status = IndexStatus::Complete;
    ASSERT_TRUE(batch.push({"c", 0, false}, RootKind::Ordinary).ok());
    const std::size_t counted = budget->entries;
    ASSERT_TRUE(merge_batch(state, batch, RootKind::Ordinary, true).ok());
    std::vector<std::string> paths;
    for (const auto& e : state.entries())
        paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a/x", "a/y", "c"}));
    EXPECT_NE(state.serial(), serial);
    EXPECT_TRUE(state.partial);
    EXPECT_EQ(state.status, IndexStatus::Incomplete);
    EXPECT_EQ(budget->entries, counted - 2);
    EXPECT_TRUE(batch.entries().empty());

    // An empty batch without replacement changes nothing.
    IndexState empty(budget);
    const auto before = state.serial();
    ASSERT_TRUE(merge_batch(state, empty, RootKind::Ordinary, false).ok());
    EXPECT_EQ(state.serial(), before);
    EXPECT_EQ(state.entries().size(), 3u);
}

// A batch that would pass the root's limit goes entry by entry and moves the state at the first
// entry that does not fit; on a state in its catalog, replacing the top level deletes depth-0 rows.
TEST(IndexState, AnOverflowingBatchMovesTheStateAndCatalogsReplaceTheirTopLevel) {
    auto budget = std::make_shared<MemoryBudget>();
    IndexState state(budget);
    for (std::size_t i = 0; i < 9'999; ++i)
        ASSERT_TRUE(state.push(entry(i, i % 2), RootKind::Home).ok());
    IndexState batch(budget);
    for (std::size_t i = 0; i < 5; ++i)
        ASSERT_TRUE(batch.push(entry(20'000 + i, 0), RootKind::Home).ok());
    ASSERT_TRUE(merge_batch(state, batch, RootKind::Home, false).ok());
    ASSERT_TRUE(state.in_catalog());
    EXPECT_EQ(catalog_paths(state).size(), 10'004u);
    IndexState top(budget);
    ASSERT_TRUE(top.push({"new-top", 0, false}, RootKind::Home).ok());
    ASSERT_TRUE(merge_batch(state, top, RootKind::Home, true).ok());
    const auto paths = catalog_paths(state);
    EXPECT_EQ(paths.size(), 5'000u);  // the odd ones (depth 1) and the new top entry
    EXPECT_EQ(paths.back(), "new-top");
    EXPECT_EQ(budget->entries, 0u);
}

}  // namespace
}  // namespace zephrin::file_search
