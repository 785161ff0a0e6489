#include "chat/tool_log/tool_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/env.h"

namespace zephrin::chat::tool_log {
namespace {

namespace fs = std::filesystem;
using agent::ToolKind;

// Reads and edits are checked, other kinds never; an unchanged call is not checked again, a
// changed target or live flag is.
TEST(ToolFiles, WhichCallsArePending) {
    ToolFiles files;
    EXPECT_TRUE(files.sync_calls("/p", {{1, ToolKind::Read, "a", true},
                                        {2, ToolKind::Run, "ls", true},
                                        {3, ToolKind::Edit, "b", false}}));
    auto batch = files.take_batch();
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->items.size(), 2u);
    EXPECT_EQ(batch->items[0].id, 1u);
    EXPECT_EQ(batch->items[1].id, 3u);
    EXPECT_FALSE(
        files.sync_calls("/p", {{1, ToolKind::Read, "a", true}, {3, ToolKind::Edit, "b", false}}));
    EXPECT_TRUE(files.sync_calls("/p", {{1, ToolKind::Read, "a", false}}));
    EXPECT_EQ(files.take_batch()->items.size(), 1u);
    EXPECT_TRUE(files.sync_calls("/p", {{3, ToolKind::Edit, "c", false}}));
}

// Forty reads arriving at once are checked in rounds of 32 and 8, smallest ids first.
TEST(ToolFiles, BatchesOf32) {
    ToolFiles files;
    std::vector<ToolFileCall> calls;
    for (std::uint64_t id = 40; id >= 1; --id)
        calls.push_back({id, ToolKind::Read, "f", false});
    files.sync_calls("/p", calls);
    auto first = files.take_batch();
    auto second = files.take_batch();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->items.size(), 32u);
    EXPECT_EQ(first->items.front().id, 1u);
    EXPECT_EQ(second->items.size(), 8u);
    EXPECT_EQ(second->items.front().id, 33u);
    EXPECT_FALSE(files.take_batch());
}

// Results for another directory, or for an entry changed meanwhile, are dropped; a directory
// change forgets every path and checks again.
TEST(ToolFiles, StaleResultsDropped) {
    ToolFiles files;
    files.sync_calls("/p", {{1, ToolKind::Read, "a", false}, {2, ToolKind::Read, "b", false}});
    (void)files.take_batch();
    files.sync_calls("/p", {{2, ToolKind::Read, "b2", false}});
    files.apply_results("/p",
                        {{"a", 1, false, fs::path("/p/a")}, {"b", 2, false, fs::path("/p/b")}});
    ASSERT_TRUE(files.path_for(1));
    EXPECT_EQ(*files.path_for(1), "/p/a");
    EXPECT_FALSE(files.path_for(2));
    EXPECT_FALSE(files.apply_results("/q", {{"a", 1, false, fs::path("/q/a")}}));
    EXPECT_EQ(*files.path_for(1), "/p/a");
    files.sync_calls("/q", {{1, ToolKind::Read, "a", false}});
    EXPECT_FALSE(files.path_for(1));
    EXPECT_TRUE(files.has_pending());
}

// A target names a file when it is not empty and is an existing regular file; folders and
// missing names give nothing; an absolute target stands alone.
TEST(ToolFiles, ResolvePaths) {
    zephrin::testing::TempDir dir;
    fs::create_directories(dir.path() / "src");
    std::ofstream(dir.path() / "src/main.rs") << "fn main() {}";
    auto results = resolve_tool_paths({{"src/main.rs", 1, false},
                                       {"src", 2, false},
                                       {"missing.rs", 3, false},
                                       {"", 4, false},
                                       {(dir.path() / "src/main.rs").string(), 5, true}},
                                      dir.path());
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].path, dir.path() / "src/main.rs");
    EXPECT_FALSE(results[1].path);
    EXPECT_FALSE(results[2].path);
    EXPECT_FALSE(results[3].path);
    EXPECT_EQ(results[4].path, dir.path() / "src/main.rs");
    EXPECT_TRUE(results[4].live);
}

}  // namespace
}  // namespace zephrin::chat::tool_log
