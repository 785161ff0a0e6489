/*
 * Exercises the terminal archive against real SQLite files in temporary directories: cutting text
 * to its size limit, storing and reading back, trimming to the newest five, and refusing bad rows
 * and linked files. Store holds just a path and connects anew for each call, so the tests can
 * remove or replace the file between calls and see how the next one reacts.
 */
#include "terminal/archive/terminal_archive.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"
#include "base/testing/open_files.h"

namespace zephrin::terminal_archive {
namespace {

TEST(TerminalArchive, KeepsTheEndOfTheTextOnACharacterBoundary) {
    std::string exact(kMaxOutputBytes, 'a');
    EXPECT_EQ(keep_end(exact).size(), kMaxOutputBytes);
    std::string one_over = "x" + exact;
    // One byte too many moves the start to index 1, which drops the "x" and keeps exactly the
    // limit.
    EXPECT_EQ(keep_end(one_over), exact);
    // A cut that would land inside "é" (two bytes) moves forward past it.
    std::string split = "\xC3\xA9" + std::string(kMaxOutputBytes - 1, 'b');
    // The text is 2,500,001 bytes, so the cut first lands at index 1, on the second byte of "é".
    // Moving to index 2 leaves one byte less than the limit, never half a character.
    EXPECT_EQ(keep_end(split), std::string(kMaxOutputBytes - 1, 'b'));
}

TEST(TerminalArchive, StoresReadsAndDeletes) {
    zephrin::testing::TempDir dir("archive");
    auto store = Store::open(dir / "terminals.sqlite3");
    ASSERT_TRUE(store) << store.error().to_string();
    auto first = store->store(80, 24, "$ ls\nfile\n");
    auto second = store->store(120, 40, "later");
    ASSERT_TRUE(first && second);
    // Trimming sorts by id, so a later archive must have the higher one.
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
    // The sixth store deletes the oldest row in its own transaction, before it returns.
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
    // The limits, 2 to 1000 columns and 1 to 1000 lines, are checked by read and not by store, so
    // the bad rows can be written first. All values fit uint16_t, so the casts do not change them.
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

// The file is open only while a piece of work runs, and each piece opens it again through the
// store-file check: a removed file is made again, a link planted since is refused.
TEST(TerminalArchive, TheFileIsOpenOnlyForEachPieceOfWork) {
    zephrin::testing::TempDir dir("archive");
    const auto path = dir / "terminals.sqlite3";
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    EXPECT_FALSE(zephrin::testing::holds_open(path)) << "closed after the open's checks";
    auto first = store->store(80, 24, "first");
    ASSERT_TRUE(first);
    EXPECT_FALSE(zephrin::testing::holds_open(path)) << "closed after the write";
    ASSERT_TRUE(store->read(*first));
    EXPECT_EQ(store->rows().value(), std::set<int64_t>{*first});
    EXPECT_FALSE(zephrin::testing::holds_open(path));

    std::filesystem::remove(path);
    // The read makes the file again with an empty table, so it fails for a missing row and not for
    // a missing file.
    EXPECT_EQ(store->read(*first).error().to_string(), "Invalid terminal archive");
    auto second = store->store(100, 30, "second");
    ASSERT_TRUE(second);
    // Ids start again in the new file, so this one equals the first archive's id; the text shows
    // which archive was read.
    EXPECT_EQ(store->read(*second).value().output, "second");

    std::filesystem::remove(path);
    // The link's target does not exist. Following the link would create it, so its absence
    // afterwards shows that nothing was written through the link.
    std::filesystem::create_symlink(dir / "elsewhere", path);
    EXPECT_FALSE(store->store(80, 24, "never through the link"));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(TerminalArchive, OpenRefusesALinkedStoreFile) {
    zephrin::testing::TempDir dir("archive");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "terminals.sqlite3");
    EXPECT_FALSE(Store::open(dir / "terminals.sqlite3"));
}

}  // namespace
}  // namespace zephrin::terminal_archive
