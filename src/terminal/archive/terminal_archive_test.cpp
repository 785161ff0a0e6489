#include "terminal/archive/terminal_archive.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"

namespace zephrin::terminal_archive {
namespace {

TEST(TerminalArchive, KeepsTheEndOfTheTextOnACharacterBoundary) {
    std::string exact(kMaxOutputBytes, 'a');
    EXPECT_EQ(keep_end(exact).size(), kMaxOutputBytes);
    std::string one_over = "x" + exact;
    EXPECT_EQ(keep_end(one_over), exact);
    // A cut that would land inside "é" (two bytes) moves forward past it.
    std::string split = "\xC3\xA9" + std::string(kMaxOutputBytes - 1, 'b');
    EXPECT_EQ(keep_end(split), std::string(kMaxOutputBytes - 1, 'b'));
}

TEST(TerminalArchive, StoresReadsAndDeletes) {
    zephrin::testing::TempDir dir("archive");
    auto store = Store::open(dir / "terminals.sqlite3");
    ASSERT_TRUE(store) << store.error().to_string();
    auto first = store->store(80, 24, "$ ls\nfile\n");
    auto second = store->store(120, 40, "later");
    ASSERT_TRUE(first && second);
    EXPECT_LT(*first, *second);
    auto read = store->read(*first);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->columns, 80);
    EXPECT_EQ(read->lines, 24);
    EXPECT_EQ(read->output, "$ ls\nfile\n");
    ASSERT_TRUE(store->remove(*first));
    EXPECT_EQ(store->read(*first).error().to_string(), "Invalid terminal archive");
}

TEST(TerminalArchive, KeepsTheFiveNewestArchives) {
    zephrin::testing::TempDir dir("archive");
    auto store = Store::open(dir / "terminals.sqlite3");
    ASSERT_TRUE(store);
    std::vector<int64_t> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(*store->store(80, 24, "t" + std::to_string(i)));
    EXPECT_FALSE(store->read(ids[0]));
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(store->read(ids[i])) << i;
    EXPECT_EQ(*store->rows(), std::set<int64_t>(ids.begin() + 1, ids.end()));
}

// A row out of range is refused with the archive's text and left in place.
TEST(TerminalArchive, RowsOutOfRangeAreInvalid) {
    zephrin::testing::TempDir dir("archive");
    auto store = Store::open(dir / "terminals.sqlite3");
    ASSERT_TRUE(store);
    struct Case {
        int columns, lines;
        bool valid;
    };
    Case cases[] = {{2, 1, true},      {1000, 1000, true}, {1, 24, false},
                    {1001, 24, false}, {80, 0, false},     {80, 1001, false}};
    for (const auto& c : cases) {
        auto id =
            store->store(static_cast<uint16_t>(c.columns), static_cast<uint16_t>(c.lines), "x");
        ASSERT_TRUE(id);
        auto read = store->read(*id);
        EXPECT_EQ(read.ok(), c.valid) << c.columns << "x" << c.lines;
        if (!c.valid) {
            EXPECT_EQ(read.error().to_string(), "Invalid terminal archive");
        }
    }
}

TEST(TerminalArchive, OpenRefusesALinkedStoreFile) {
    zephrin::testing::TempDir dir("archive");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "terminals.sqlite3");
    EXPECT_FALSE(Store::open(dir / "terminals.sqlite3"));
}

}  // namespace
}  // namespace zephrin::terminal_archive
