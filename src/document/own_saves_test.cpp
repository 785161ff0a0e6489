#include "document/own_saves.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::document {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::write_file;

OwnSave own_save(const fs::path& path, uint64_t inode, uint64_t mark,
                 std::vector<uint64_t> earlier = {}) {
    OwnSave save;
    save.path = path;
    save.identity.device = 1;
    save.identity.inode = inode;
    save.identity.size = 10;
    save.identity.modified_seconds = 1765800000;
    save.identity.modified_nanoseconds = 250;
    save.sha256 = std::string(64, 'a');
    save.mark = mark;
    save.earlier = std::move(earlier);
    return save;
}

// A draft taken under the save's own mark was taken while the save was written; under a mark the
// save names as earlier, before it; under any other mark, by another document.
TEST(OwnSaves, ADraftsMarkSaysHowItStandsToTheSave) {
    const OwnSave save = own_save("/p/a.txt", 1, 7, {5, 3});
    struct Case {
        uint64_t mark;
        DraftAge age;
    } cases[] = {
        {7, DraftAge::NewerThanSave}, {5, DraftAge::OlderThanSave}, {3, DraftAge::OlderThanSave},
        {11, DraftAge::Unrelated},    {0, DraftAge::Unrelated},
    };
    for (const Case& c : cases)
        EXPECT_EQ(draft_age(save, c.mark), c.age) << c.mark;
}

// A record is found by its path and the file's identity, the status-change time aside (the
// rename that puts the file in place stamps a new one); any other identity is another file.
TEST(OwnSaves, ARecordNamesOneFileAsTheSaveLeftIt) {
    zephrin::testing::TempDir dir("own-saves");
    const fs::path folder = dir / "state" / "saving";
    const OwnSave save = own_save("/p/a.txt", 42, 7, {5});
    ASSERT_TRUE(note_own_save(folder, save).ok());

    persist::FileIdentity renamed = save.identity;
    renamed.changed_seconds = 1765800009;
    renamed.changed_nanoseconds = 9;
    auto found = find_own_save(folder, "/p/a.txt", renamed);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, save);

    struct Case {
        const char* name;
        fs::path path;
        persist::FileIdentity identity;
    };
    auto with = [&](auto change) {
        persist::FileIdentity id = save.identity;
        change(id);
        return id;
    };
    const Case others[] = {
        {"another path", "/p/b.txt", save.identity},
        {"another inode", "/p/a.txt", with([](auto& id) { id.inode = 43; })},
        {"another device", "/p/a.txt", with([](auto& id) { id.device = 2; })},
        {"another size", "/p/a.txt", with([](auto& id) { id.size = 11; })},
        {"written since", "/p/a.txt", with([](auto& id) { id.modified_nanoseconds = 251; })},
        {"written a second later", "/p/a.txt", with([](auto& id) { ++id.modified_seconds; })},
    };
    for (const Case& c : others)
        EXPECT_FALSE(find_own_save(folder, c.path, c.identity)) << c.name;
    EXPECT_FALSE(find_own_save(dir / "elsewhere", "/p/a.txt", save.identity)) << "no records";

    // A path that is not UTF-8 cannot be noted; the records stay as they were.
    EXPECT_FALSE(note_own_save(folder, own_save("/p/\xff.txt", 44, 9)).ok());
    EXPECT_TRUE(find_own_save(folder, "/p/a.txt", renamed));
}

// The records keep the newest saves: four of each file, sixty-four in all; a newer save of the
// same file in place is found before an older one.
TEST(OwnSaves, TheNewestSavesAreKept) {
    zephrin::testing::TempDir dir("own-saves-kept");
    const fs::path folder = dir.path();
    for (uint64_t i = 1; i <= 6; ++i)
        ASSERT_TRUE(note_own_save(folder, own_save("/p/a.txt", i, 100 + i)).ok());
    for (uint64_t i = 1; i <= 6; ++i)
        EXPECT_EQ(find_own_save(folder, "/p/a.txt", own_save("", i, 0).identity).has_value(), i > 2)
            << i;
    // The same file in place twice (a save of an equal text kept its inode and times): the newer.
    ASSERT_TRUE(note_own_save(folder, own_save("/p/a.txt", 6, 200)).ok());
    EXPECT_EQ(find_own_save(folder, "/p/a.txt", own_save("", 6, 0).identity)->mark, 200u);

    for (uint64_t i = 0; i < 70; ++i)
        ASSERT_TRUE(note_own_save(folder, own_save("/q/" + std::to_string(i), 1, i + 1)).ok());
    for (uint64_t i = 0; i < 70; ++i)
        EXPECT_EQ(find_own_save(folder, "/q/" + std::to_string(i), own_save("", 1, 0).identity)
                      .has_value(),
                  i >= 6)
            << i;
}

// Records that cannot be read are none: nothing is taken for a save, and the next save writes
// them anew. A file of records larger than 1 MiB is none of this program's.
TEST(OwnSaves, UnreadableRecordsAreNoneAndTheNextSaveWritesThemAnew) {
    zephrin::testing::TempDir dir("own-saves-unreadable");
    const fs::path folder = dir.path();
    const OwnSave save = own_save("/p/a.txt", 1, 7);
    ASSERT_TRUE(note_own_save(folder, save).ok());
    const std::string valid = zephrin::testing::read_file(folder / kOwnSavesFile);
    const std::string at_limit = valid + std::string((1u << 20) - valid.size(), ' ');
    write_file(folder / kOwnSavesFile, at_limit);
    EXPECT_TRUE(find_own_save(folder, "/p/a.txt", save.identity)) << "1 MiB is read";
    for (const std::string& junk :
         {std::string("not json"), std::string("{\"saves\":{}}"), std::string("[1,2]"),
          std::string("{\"saves\":[{\"path\":\"/p/a.txt\"}]}"), at_limit + " "}) {
        write_file(folder / kOwnSavesFile, junk);
        EXPECT_FALSE(find_own_save(folder, "/p/a.txt", save.identity)) << junk.substr(0, 40);
        ASSERT_TRUE(note_own_save(folder, save).ok());
        EXPECT_TRUE(find_own_save(folder, "/p/a.txt", save.identity)) << junk.substr(0, 40);
    }
}

}  // namespace
}  // namespace zephrin::document
