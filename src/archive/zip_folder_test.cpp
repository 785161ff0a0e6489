#include "archive/zip_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::archive {
namespace {

using zephrin::testing::write_file;

// A ZIP whose entries carry exactly the given stored names (folders end in "/"), written with the
// reader's own library so that names `zip` would refuse can be stored.
void make_zip(const Path& path, const std::vector<std::string>& names) {
    if (names.empty()) {
        // The library writes no file for an archive without entries: the bare end record.
        write_file(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
        return;
    }
    int error = 0;
    ::zip* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& name : names) {
        if (!name.empty() && name.back() == '/') {
            ASSERT_GE(zip_dir_add(z, name.c_str(), ZIP_FL_ENC_RAW), 0) << name;
            continue;
        }
        zip_source_t* src = zip_source_buffer(z, name.data(), name.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

// A ZIP written byte by byte: one central directory record per stored name (no file data, which
// listing never reads), then Zip64 end records, so that it may claim more entries than the classic
// end record's 16-bit count can hold.
void write_bare_zip(const Path& path, const std::vector<std::string>& names) {
    std::string out;
    const auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    for (const std::string& name : names) {
        put(0x02014b50, 4);  // central directory record
        put(45, 2);          // made by
        put(20, 2);          // needed
        put(0, 2);           // flags
        put(0, 2);           // stored
        put(0, 4);           // time and date
        put(0, 4);           // crc
        put(0, 4);           // compressed size
        put(0, 4);           // size
        put(name.size(), 2);
        put(0, 2);  // extra
        put(0, 2);  // comment
        put(0, 2);  // disk
        put(0, 2);  // internal attributes
        put(0, 4);  // external attributes
        put(0, 4);  // local header offset
        out += name;
    }
    const uint64_t directory_size = out.size();
    const uint64_t end64_at = out.size();
    put(0x06064b50, 4);  // Zip64 end record
    put(44, 8);
    put(45, 2);
    put(45, 2);
    put(0, 4);
    put(0, 4);
    put(names.size(), 8);
    put(names.size(), 8);
    put(directory_size, 8);
    put(0, 8);
    put(0x07064b50, 4);  // its locator
    put(0, 4);
    put(end64_at, 8);
    put(1, 4);
    put(0x06054b50, 4);  // the classic end record, deferring to the Zip64 one
    put(0xffff, 2);
    put(0xffff, 2);
    put(0xffff, 2);
    put(0xffff, 2);
    put(0xffffffff, 4);
    put(0xffffffff, 4);
    put(0, 2);
    write_file(path, out);
}

std::vector<std::string> children(const ZipFolder& f, const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& c : f.folders.at(folder))
        out.push_back(c.path + (c.is_folder() ? "/" : ""));
    return out;
}

std::string read_error(const Path& path) {
    auto r = read_zip_folder(path);
    return r ? std::string("ok") : r.error().to_string();
}

struct ZipFolderTest : ::testing::Test {
    zephrin::testing::TempDir dir{"zip-folder"};
};

TEST_F(ZipFolderTest, AZipMadeByZipListsItsFoldersIncludingImpliedOnes) {
    write_file(dir.path() / "src" / "a" / "b" / "c.txt", "c");
    write_file(dir.path() / "src" / "B.txt", "b");
    write_file(dir.path() / "src" / "a.txt", "a");
    write_file(dir.path() / "src" / "A.txt", "A");
    const Path out = dir.path() / "fixture.zip";
    // -D: no folder entries, so "a" and "a/b" exist only through the file below them.
    const std::string cmd = "cd '" + (dir.path() / "src").string() + "' && zip -q -D -r '" +
                            out.string() + "' a a.txt A.txt B.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto folder = read_zip_folder(out);
    ASSERT_TRUE(folder) << folder.error().to_string();
    const ZipFolder& f = **folder;
    EXPECT_EQ(f.path, std::filesystem::canonical(out));
    EXPECT_EQ(children(f, ""), (std::vector<std::string>{"a/", "A.txt", "a.txt", "B.txt"}));
    EXPECT_EQ(children(f, "a"), (std::vector<std::string>{"a/b/"}));
    EXPECT_EQ(children(f, "a/b"), (std::vector<std::string>{"a/b/c.txt"}));
    EXPECT_EQ(f.folders.size(), 3u);
    auto bytes = f.archive->read(f.files.at("a/b/c.txt"), 1024);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "c");
    EXPECT_TRUE(zip_unchanged(f));
}

TEST_F(ZipFolderTest, EntryPathsAreTakenOrRefusedByTheirTable) {
    struct Case {
        std::vector<std::string> names;
        std::string result;  // "ok" or the error text
        std::vector<std::string> top;
    };
    const std::vector<Case> cases = {
        {{}, "ok", {}},
        {{"a/../b.txt"}, "ok", {"b.txt"}},
        {{"/etc/hosts"}, "ok", {"etc/"}},
        {{"C:\\tmp\\x"}, "ok", {"tmp/"}},
        {{"./", "/"}, "ok", {}},
        {{"../x.txt"}, kInvalidEntryPath, {}},
        {{"a/../../x.txt"}, kInvalidEntryPath, {}},
        {{"docs", "docs/readme.md"}, kConflictingNames, {}},
        {{"x/", "x"}, kConflictingNames, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const Path zip = dir.path() / ("case" + std::to_string(n++) + ".zip");
        make_zip(zip, c.names);
        auto r = read_zip_folder(zip);
        if (c.result != "ok") {
            ASSERT_FALSE(r) << c.names[0];
            EXPECT_EQ(r.error().to_string(), c.result) << c.names[0];
            continue;
        }
        ASSERT_TRUE(r) << (c.names.empty() ? "" : c.names[0]) << ": " << r.error().to_string();
        EXPECT_EQ(children(**r, ""), c.top);
    }
}

TEST_F(ZipFolderTest, ALaterEntryOfTheSamePathWins) {
    // The reader's own library refuses to write a name twice; Python's writer does not.
    const std::string cmd =
        "python3 -c \"import zipfile,warnings; warnings.simplefilter('ignore');"
        " z=zipfile.ZipFile('" +
        (dir.path() / "twice.zip").string() +
        "','w'); z.writestr('notes.txt','a'); z.writestr('notes.txt','b')\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto r = read_zip_folder(dir.path() / "twice.zip");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->files.at("notes.txt"), 1u);
}

TEST_F(ZipFolderTest, DepthIsLimitedTo64Components) {
    std::string deep;
    for (int i = 0; i < 63; ++i)
        deep += "d/";
    make_zip(dir.path() / "64.zip", {deep + "f"});
    EXPECT_EQ(read_error(dir.path() / "64.zip"), "ok");
    make_zip(dir.path() / "65.zip", {deep + "d/f"});
    EXPECT_EQ(read_error(dir.path() / "65.zip"), kNestedTooDeeply);
}

// The entries the archive claims, and the paths they make with the folders they imply, are each
// limited to 100,000.
TEST_F(ZipFolderTest, EntriesAndPathsAreLimitedTo100000) {
    const auto error_of = [&](const std::vector<std::string>& names) {
        const Path zip = dir.path() / "many.zip";
        write_bare_zip(zip, names);
        std::string error = read_error(zip);
        std::filesystem::remove(zip);
        return error;
    };
    // One path stored again and again: only the claimed count is over the limit.
    EXPECT_EQ(error_of(std::vector<std::string>(kMaxEntries, "f")), "ok");
    EXPECT_EQ(error_of(std::vector<std::string>(kMaxEntries + 1, "f")), kTooManyEntries);
    // Each file in a folder of its own: half as many entries as paths.
    const auto in_folders = [](size_t count) {
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i)
            names.push_back("d" + std::to_string(i) + "/f");
        return names;
    };
    EXPECT_EQ(error_of(in_folders(kMaxEntries / 2)), "ok");
    EXPECT_EQ(error_of(in_folders(kMaxEntries / 2 + 1)), kTooManyEntries);
}

TEST_F(ZipFolderTest, WhatIsNotAReadableZipIsSaid) {
    write_file(dir.path() / "plain.zip", "not a zip at all");
    std::filesystem::create_directory(dir.path() / "folder.zip");
    EXPECT_EQ(read_error(dir.path() / "missing.zip").rfind(kCannotOpenZip, 0), 0u);
    EXPECT_EQ(read_error(dir.path() / "plain.zip").rfind(kCannotReadZip, 0), 0u);
    EXPECT_EQ(read_error(dir.path() / "folder.zip"), kChooseZipFile);
}

TEST_F(ZipFolderTest, ANameThatIsNotUtf8IsReadAsCodePage437) {
    EXPECT_EQ(entry_name_text("caf\x82.txt"), "caf\xc3\xa9.txt");
    EXPECT_EQ(entry_name_text("plain.txt"), "plain.txt");
    make_zip(dir.path() / "cp437.zip", {"caf\x82.txt"});
    auto r = read_zip_folder(dir.path() / "cp437.zip");
    ASSERT_TRUE(r);
    EXPECT_EQ(children(**r, ""), (std::vector<std::string>{"caf\xc3\xa9.txt"}));
}

TEST_F(ZipFolderTest, TheSafePathRuleDropsPrefixesAndRefusesEscapes) {
    using V = std::vector<std::string>;
    struct Case {
        std::string name;
        std::optional<V> components;
    };
    const Case cases[] = {
        {"a/b.txt", V{"a", "b.txt"}},
        {"a\\b.txt", V{"a", "b.txt"}},
        {"./a//b", V{"a", "b"}},
        {"\\\\server\\share\\x.txt", V{"x.txt"}},
        {"\\\\?\\C:\\x/y", V{"x/y"}},
        {"..", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_entry_components(c.name), c.components) << c.name;
}

TEST_F(ZipFolderTest, ChangingTheFileIsNoticed) {
    make_zip(dir.path() / "t.zip", {"a.txt"});
    auto r = read_zip_folder(dir.path() / "t.zip");
    ASSERT_TRUE(r);
    EXPECT_TRUE(zip_unchanged(**r));
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "t.zip").c_str(), times, 0), 0);
    EXPECT_FALSE(zip_unchanged(**r));
    std::filesystem::remove(dir.path() / "t.zip");
    EXPECT_FALSE(zip_unchanged(**r));
}

TEST_F(ZipFolderTest, TheArchiveForAPathIsTheNearestRegularZipFile) {
    make_zip(dir.path() / "Backup.ZIP", {"x/y"});
    std::filesystem::create_directory(dir.path() / "dir.zip");
    write_file(dir.path() / ".zip", "");
    auto hit = zip_archive_for_path(dir.path() / "Backup.ZIP" / "x" / "y");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->archive, dir.path() / "Backup.ZIP");
    EXPECT_EQ(hit->member, "x/y");
    EXPECT_EQ(zip_archive_for_path(dir.path() / "Backup.ZIP")->member, "");
    EXPECT_FALSE(zip_archive_for_path(dir.path() / "dir.zip" / "a"));
    EXPECT_FALSE(zip_archive_for_path(dir.path() / ".zip"));
    EXPECT_FALSE(zip_archive_for_path(dir.path() / "missing.zip"));
}

}  // namespace
}  // namespace zephrin::archive
