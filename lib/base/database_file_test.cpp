/*
 * Exercises the store-opening code on real files in temporary folders: the modes of what it
 * creates, the paths and file kinds it refuses, and the check for another owner's tables. The last
 * test measures disk syncs, for which `CountingSyncs` puts itself in front of SQLite's default
 * file system and forwards the file calls to it. It must be installed before a database is opened
 * and outlive that connection, because SQLite keeps pointers into it.
 */
#include "base/database_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/testing/env.h"

namespace zephrin {
namespace {

using zephrin::testing::TempDir;

// `lstat` reports on the path itself and not on a link's target, and the mask leaves the
// permission bits without the file type.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

TEST(OpenDatabaseFile, CreatesMissingFoldersPrivateAndTheFileOwnerOnly) {
    TempDir dir;
    ::umask(022);
    // With a umask of 022, a folder asked for with 0777 would end up 0755 and a file asked for
    // with 0666 would end up 0644. The exact 0700 and 0600 below therefore come from the modes
    // requested.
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
    // Only "a" is passed as known below. The index case passes because indexes are not examined,
    // whereas a view or a trigger counts against the store even when it refers to "a" alone.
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
            // The insert gives `sqlite_sequence` a row, so SQLite's own table is present and in
            // use when the names are checked.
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
    // The folder was set to 0755, which differs from the 0700 given to new folders, so any change
    // to it would show.
    EXPECT_EQ(mode_of(dir.path()), 0755u);
}

// "/" and "" both split into no components at all. "/tmp/.." splits into "tmp" and "..", so its
// folder is found and the last component is what gets refused.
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

    // The link needs an existing, valid store as its target, so that the refusal can come from the
    // link itself and not from a missing file.
    ASSERT_TRUE(open_database_file(dir / "real.sqlite3").ok());
    std::filesystem::create_symlink(dir / "real.sqlite3", dir / "link.sqlite3");
    auto link = open_database_file(dir / "link.sqlite3");
    ASSERT_FALSE(link.ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.sqlite3"));
}

TEST(OpenDatabaseFile, DotSegmentsAfterTheStartAreSkipped) {
    TempDir dir;
    // The trailing "/." is dropped, which leaves "store.sqlite3" as the last component and "sub"
    // as the folder to create.
    auto db = open_database_file((dir.path().string() + "//sub/./store.sqlite3/."));
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "sub/store.sqlite3"));
}

// The default file system of SQLite, counting the syncs of the files it opens while installed.
class CountingSyncs {
public:
    CountingSyncs() {
        // A null name asks for the current default file system. Its table is copied, so the
        // entries not replaced below still point at the real functions.
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "counting-syncs";
        // SQLite allocates this many bytes for each file it opens: a `File` header followed by the
        // room the real file system needs for its own object.
        vfs_.szOsFile = int(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &CountingSyncs::open;
        // The 1 makes this the default, so `open_database_file` uses it without naming it.
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~CountingSyncs() {
        sqlite3_vfs_unregister(&vfs_);
        // Registering the real file system again with 1 makes it the default once more.
        sqlite3_vfs_register(real_, 1);
    }
    int syncs() const { return syncs_; }

private:
    struct File {
        // Has to be the first member: SQLite passes a `sqlite3_file*` to this same address, and
        // `of` casts it back to the whole `File`.
        sqlite3_file base;
        CountingSyncs* owner;
        // The real object starts at the first byte after this header, in the extra room requested
        // through `szOsFile`.
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return of(f)->real(); }

    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* out_flags) {
        auto* self = static_cast<CountingSyncs*>(vfs->pAppData);
        File* f = of(file);
        f->owner = self;
        // SQLite calls `xClose` after a failed open if `pMethods` is set. Starting with null means
        // a file the real file system did not set up is not closed through the wrappers.
        f->base.pMethods = nullptr;
        // Passes the real file system and not `vfs`, whose `pAppData` now points at this class.
        const int rc = self->real_->xOpen(self->real_, name, f->real(), flags, out_flags);
        if (f->real()->pMethods) {
            self->methods_ = *f->real()->pMethods;
            // The wrappers below cover the methods up to version 3 of the table. With a higher
            // version SQLite could call a copied entry directly, and that function would take the
            // wrapper for its own file object.
            self->methods_.iVersion = std::min(self->methods_.iVersion, 3);
            // Like the wrappers after it, this goes through the real file's own method table.
            // Going through `methods_` would call the wrapper again without end.
            self->methods_.xClose = [](sqlite3_file* x) {
                return real(x)->pMethods->xClose(real(x));
            };
            self->methods_.xRead = [](sqlite3_file* x, void* b, int n, sqlite3_int64 o) {
                return real(x)->pMethods->xRead(real(x), b, n, o);
            };
            self->methods_.xWrite = [](sqlite3_file* x, const void* b, int n, sqlite3_int64 o) {
                return real(x)->pMethods->xWrite(real(x), b, n, o);
            };
            self->methods_.xTruncate = [](sqlite3_file* x, sqlite3_int64 n) {
                return real(x)->pMethods->xTruncate(real(x), n);
            };
            self->methods_.xSync = [](sqlite3_file* x, int flags) {
                // The journal is opened through the same file system as the database, so its syncs
                // are counted too.
                ++of(x)->owner->syncs_;
                return real(x)->pMethods->xSync(real(x), flags);
            };
            self->methods_.xFileSize = [](sqlite3_file* x, sqlite3_int64* n) {
                return real(x)->pMethods->xFileSize(real(x), n);
            };
            self->methods_.xLock = [](sqlite3_file* x, int l) {
                return real(x)->pMethods->xLock(real(x), l);
            };
            self->methods_.xUnlock = [](sqlite3_file* x, int l) {
                return real(x)->pMethods->xUnlock(real(x), l);
            };
            self->methods_.xCheckReservedLock = [](sqlite3_file* x, int* out) {
                return real(x)->pMethods->xCheckReservedLock(real(x), out);
            };
            self->methods_.xFileControl = [](sqlite3_file* x, int op, void* arg) {
                return real(x)->pMethods->xFileControl(real(x), op, arg);
            };
            self->methods_.xSectorSize = [](sqlite3_file* x) {
                return real(x)->pMethods->xSectorSize(real(x));
            };
            self->methods_.xDeviceCharacteristics = [](sqlite3_file* x) {
                return real(x)->pMethods->xDeviceCharacteristics(real(x));
            };
            self->methods_.xShmMap = [](sqlite3_file* x, int page, int size, int extend,
                                        void volatile** out) {
                return real(x)->pMethods->xShmMap(real(x), page, size, extend, out);
            };
            self->methods_.xShmLock = [](sqlite3_file* x, int offset, int n, int flags) {
                return real(x)->pMethods->xShmLock(real(x), offset, n, flags);
            };
            self->methods_.xShmBarrier = [](sqlite3_file* x) {
                real(x)->pMethods->xShmBarrier(real(x));
            };
            self->methods_.xShmUnmap = [](sqlite3_file* x, int del) {
                return real(x)->pMethods->xShmUnmap(real(x), del);
            };
            self->methods_.xFetch = [](sqlite3_file* x, sqlite3_int64 o, int n, void** out) {
                return real(x)->pMethods->xFetch(real(x), o, n, out);
            };
            self->methods_.xUnfetch = [](sqlite3_file* x, sqlite3_int64 o, void* p) {
                return real(x)->pMethods->xUnfetch(real(x), o, p);
            };
            f->base.pMethods = &self->methods_;
        }
        return rc;
    }

    sqlite3_vfs* real_{};
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    int syncs_{0};
};

// Gives -1 when the statement fails or has no row. `EXPECT_TRUE` does not end the function, hence
// the separate check before the result is used.
int64_t pragma(sqlite::Database& db, const char* name) {
    auto st = db.prepare(std::string("PRAGMA ") + name);
    EXPECT_TRUE(st.ok());
    if (!st.ok() || !st->step().value_or(false))
        return -1;
    return st->column_int64(0);
}

// A new store's tables cost no disk sync; a store that already holds something keeps its syncs
// for a table added to it, and both keep the connection's sync level.
TEST(CreateStoreTables, ANewStoreWaitsForNoSync) {
    TempDir dir;
    constexpr std::string_view kSchema =
        "CREATE TABLE IF NOT EXISTS a (x); CREATE TABLE IF NOT EXISTS b (y);"
        "CREATE INDEX IF NOT EXISTS b_y ON b (y);";
    // Declared ahead of both connections, so it is destroyed after them.
    CountingSyncs counting;
    {
        auto db = open_database_file(dir / "store.sqlite3");
        ASSERT_TRUE(db.ok()) << db.error().to_string();
        // The fallback is the wrong answer on purpose: an error gives false here and true in the
        // later check, and so fails either one.
        EXPECT_TRUE(is_new_store(*db).value_or(false));
        const auto created = create_store_tables(*db, kSchema);
        ASSERT_TRUE(created.ok()) << created.error().to_string();
        EXPECT_EQ(counting.syncs(), 0);
        // 2 is SQLite's FULL, the level the connection had before the tables were made.
        EXPECT_EQ(pragma(*db, "synchronous"), 2);
        EXPECT_FALSE(is_new_store(*db).value_or(true));
        // What is written next is synced as before.
        ASSERT_TRUE(db->exec("INSERT INTO a VALUES (1)").ok());
        // Also shows that the counter works, without which the zero above would prove nothing.
        EXPECT_GT(counting.syncs(), 0);
    }
    auto db = open_database_file(dir / "store.sqlite3");
    ASSERT_TRUE(db.ok());
    // NORMAL is level 1 and not the default 2, so the check further down can tell a kept level
    // from one that was reset.
    ASSERT_TRUE(db->exec("PRAGMA synchronous = NORMAL").ok());
    EXPECT_FALSE(is_new_store(*db).value_or(true));
    const int before = counting.syncs();
    ASSERT_TRUE(create_store_tables(*db, "CREATE TABLE IF NOT EXISTS c (z);").ok());
    EXPECT_GT(counting.syncs(), before);
    EXPECT_EQ(pragma(*db, "synchronous"), 1);
    auto rows = db->prepare("SELECT count(*) FROM a");
    ASSERT_TRUE(rows.ok());
    ASSERT_TRUE(rows->step().value_or(false));
    // The row written through the first connection is still there after the store was reopened and
    // extended.
    EXPECT_EQ(rows->column_int64(0), 1);
}

}  // namespace
}  // namespace zephrin
