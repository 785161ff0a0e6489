#include "base/database_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/env.h"

namespace zephrin {
namespace {

using zephrin::testing::TempDir;

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

TEST(OpenDatabaseFile, CreatesMissingFoldersPrivateAndTheFileOwnerOnly) {
    TempDir dir;
    ::umask(022);
    auto db = open_database_file(dir / "a/b/store.sqlite3");
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "a/b"), 0700u);
    EXPECT_EQ(mode_of(dir / "a/b/store.sqlite3"), 0600u);
    ASSERT_TRUE(db->exec("CREATE TABLE t (x)").ok());
}

TEST(RequireKnownTables, AStoreWithObjectsOfAnotherOwnerIsNotOurs) {
    struct Case {
        const char* schema;
        bool ours;
    };
    const Case cases[] = {
        {"", true},
        {"CREATE TABLE a (x); CREATE INDEX a_x ON a (x)", true},
        {"CREATE TABLE a (x INTEGER PRIMARY KEY AUTOINCREMENT)", true},  // sqlite_sequence
        {"CREATE TABLE a (x); CREATE TABLE accounts (user, password)", false},
        {"CREATE TABLE a (x); CREATE VIEW v AS SELECT x FROM a", false},
        {"CREATE TABLE a (x); CREATE TRIGGER t AFTER INSERT ON a BEGIN DELETE FROM a; END", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto db = open_database_file(dir / "store.sqlite3");
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->exec(c.schema).ok()) << c.schema;
        if (std::string_view(c.schema).find("AUTOINCREMENT") != std::string_view::npos) {
            ASSERT_TRUE(db->exec("INSERT INTO a DEFAULT VALUES").ok());
        }
        auto known = require_known_tables(*db, {"a"});
        EXPECT_EQ(known.ok(), c.ours) << c.schema;
        if (!known.ok()) {
            EXPECT_EQ(known.error().to_string(),
                      "Store holds tables Zephrin does not know; original data has been retained");
        }
    }
}

TEST(OpenDatabaseFile, ExistingFoldersKeepTheirMode) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(open_database_file(dir / "store.sqlite3").ok());
    EXPECT_EQ(mode_of(dir.path()), 0755u);
}

TEST(OpenDatabaseFile, RefusesPathsWithoutFolderOrName) {
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"/", "Database has no folder"},
        {"", "Database has no folder"},
        {"/tmp/..", "Database has no file name"},
    };
    for (const auto& c : cases) {
        auto db = open_database_file(c.path);
        ASSERT_FALSE(db.ok()) << c.path;
        EXPECT_EQ(db.error().to_string(), c.message) << c.path;
    }
}

TEST(OpenDatabaseFile, RefusesAPipeAndASymbolicLinkAndLeavesThemInPlace) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto pipe = open_database_file(dir / "pipe");
    ASSERT_FALSE(pipe.ok());
    EXPECT_EQ(pipe.error().to_string(), "Database must be a regular file");

    ASSERT_TRUE(open_database_file(dir / "real.sqlite3").ok());
    std::filesystem::create_symlink(dir / "real.sqlite3", dir / "link.sqlite3");
    auto link = open_database_file(dir / "link.sqlite3");
    ASSERT_FALSE(link.ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.sqlite3"));
}

TEST(OpenDatabaseFile, DotSegmentsAfterTheStartAreSkipped) {
    TempDir dir;
    auto db = open_database_file((dir.path().string() + "//sub/./store.sqlite3/."));
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "sub/store.sqlite3"));
}

}  // namespace
}  // namespace zephrin
