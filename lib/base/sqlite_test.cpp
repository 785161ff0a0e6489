#include "base/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/testing/env.h"

namespace zephrin::sqlite {
namespace {

TEST(Sqlite, BoundValuesRoundTripAndNeverBecomeSql) {
    auto db = Database::open_memory();
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(
        db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB, score REAL)").ok());
    auto insert = db->prepare("INSERT INTO t (name, data, score) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(insert.ok());
    const std::string hostile = "x'); DROP TABLE t; --";
    std::string blob("\0\1\2", 3);
    ASSERT_TRUE(
        insert->bind(1, hostile).bind_blob(2, std::string_view(blob)).bind(3, 0.5).run().ok());
    insert->reset();
    ASSERT_TRUE(insert->bind(1, std::optional<std::string>()).bind_null(2).bind(3, 1.5).run().ok());

    auto select = db->prepare("SELECT name, data, score FROM t ORDER BY id");
    ASSERT_TRUE(select.ok());
    ASSERT_TRUE(*select->step());
    EXPECT_EQ(select->column_text(0), hostile);
    EXPECT_EQ(select->column_blob(1), blob);
    EXPECT_DOUBLE_EQ(select->column_double(2), 0.5);
    ASSERT_TRUE(*select->step());
    EXPECT_EQ(select->column_optional_text(0), std::nullopt);
    EXPECT_FALSE(*select->step());
}

// A connection to a small store holds the few pages it has read, not a block of cache made
// ready for many more: several stores stay open for the whole run.
TEST(Sqlite, AnOpenConnectionHoldsOnlyThePagesItRead) {
    zephrin::testing::TempDir dir("sqlite-cache");
    const auto path = dir.path() / "small.sqlite3";
    {
        auto db = Database::open(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(
            db->exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('one'), ('two')").ok());
    }
    const sqlite3_int64 before = sqlite3_memory_used();
    auto db = Database::open(path);
    ASSERT_TRUE(db.ok());
    auto select = db->prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(select.ok());
    ASSERT_TRUE(*select->step());
    EXPECT_EQ(select->column_int64(0), 2);
    // The schema, the statement and two pages come to about 25 KiB; a block of cache made ready
    // at the first read would add 87 KiB more.
    EXPECT_LT(sqlite3_memory_used() - before, 48 * 1024);
}

// Released pages leave the connection's cache, and the next read takes them from the file again.
TEST(Sqlite, ReleasedPagesAreReadAgainWhenNeeded) {
    zephrin::testing::TempDir dir("sqlite-release");
    auto db = Database::open(dir.path() / "store.sqlite3");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("CREATE TABLE t (v TEXT)").ok());
    {
        auto insert = db->prepare("INSERT INTO t VALUES (?1)");
        ASSERT_TRUE(insert.ok());
        ASSERT_TRUE(insert->bind(1, std::string(64 * 1024, 'x')).run().ok());
    }
    auto cached = [&] {
        int current = 0, highest = 0;
        sqlite3_db_status(db->handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
        return current;
    };
    auto length = [&] {
        auto select = db->prepare("SELECT length(v) FROM t");
        EXPECT_TRUE(select.ok() && *select->step());
        return select->column_int64(0);
    };
    EXPECT_EQ(length(), 64 * 1024);
    EXPECT_GT(cached(), 64 * 1024);
    {
        ReleaseCachedPagesAtEnd release(*db);
        EXPECT_EQ(length(), 64 * 1024);
    }
    EXPECT_LT(cached(), 8 * 1024);
    EXPECT_EQ(length(), 64 * 1024);
    EXPECT_GT(cached(), 64 * 1024);
    db->release_cached_pages();
    EXPECT_LT(cached(), 8 * 1024);
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
    auto db = Database::open_memory();
    ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER)").ok());
    {
        auto tx = Transaction::begin_immediate(*db);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(db->exec("INSERT INTO t VALUES (1)").ok());
    }
    {
        auto tx = Transaction::begin_immediate(*db);
        ASSERT_TRUE(db->exec("INSERT INTO t VALUES (2)").ok());
        ASSERT_TRUE(tx->commit().ok());
    }
    auto count = db->prepare("SELECT group_concat(v) FROM t");
    ASSERT_TRUE(*count->step());
    EXPECT_EQ(count->column_text(0), "2");
}

TEST(Sqlite, InTransactionCommitsWorkThatSucceedsAndUndoesWorkThatFails) {
    auto db = Database::open_memory();
    ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER)").ok());
    for (Begin begin : {Begin::Deferred, Begin::Immediate}) {
        auto failed = in_transaction(*db, begin, [&]() -> Result<void> {
            ZTRY(db->exec("INSERT INTO t VALUES (1)"));
            return Error("stop here");
        });
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().to_string(), "stop here");
        EXPECT_FALSE(db->in_transaction());
    }
    ASSERT_TRUE(in_transaction(*db, Begin::Deferred, [&] {
                    return db->exec("INSERT INTO t VALUES (2)");
                }).ok());
    EXPECT_FALSE(db->in_transaction());
    auto count = db->prepare("SELECT group_concat(v) FROM t");
    ASSERT_TRUE(*count->step());
    EXPECT_EQ(count->column_text(0), "2");
}

TEST(Sqlite, ErrorsCarryTheDatabaseMessage) {
    auto db = Database::open_memory();
    auto bad = db->prepare("SELEC nonsense");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().to_string().find("syntax error"), std::string::npos);
    auto missing = Database::open("/nonexistent-dir/x.sqlite3", OpenMode::ReadWrite);
    EXPECT_FALSE(missing.ok());
}

// A statement handed out again for the same text starts afresh: no row, value or error of its
// last use shows through, and a statement still in use is never handed out twice.
TEST(Sqlite, KeptStatementsStartAfreshEachTime) {
    auto db = Database::open_memory();
    ASSERT_TRUE(db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)").ok());
    constexpr const char* kInsert = "INSERT INTO t (k, v) VALUES (?1, ?2)";
    constexpr const char* kSelect = "SELECT v FROM t WHERE k=?1";
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(db->prepare(kInsert)->bind(1, k).bind(2, "v" + std::to_string(k)).run().ok());
    {
        // Left mid-rows and with a bound value that would fail a later insert.
        auto partial = db->prepare("SELECT v FROM t ORDER BY k");
        ASSERT_TRUE(*partial->step());
        auto failing = db->prepare(kInsert);
        ASSERT_FALSE(failing->bind(1, 1).bind(2, "duplicate").run().ok());
    }
    auto again = db->prepare("SELECT v FROM t ORDER BY k");
    ASSERT_TRUE(*again->step());
    EXPECT_EQ(again->column_text(0), "v1");
    // Unbound parameters are null again, not the last use's values.
    auto unbound = db->prepare(kInsert);
    ASSERT_TRUE(unbound->bind(2, "fourth").run().ok());
    auto nulls = db->prepare("SELECT count(*) FROM t WHERE v='duplicate'");
    ASSERT_TRUE(*nulls->step());
    EXPECT_EQ(nulls->column_int64(0), 0);

    auto outer = db->prepare(kSelect);
    auto inner = db->prepare(kSelect);
    outer->bind(1, 1);
    inner->bind(1, 2);
    ASSERT_TRUE(*outer->step());
    ASSERT_TRUE(*inner->step());
    EXPECT_EQ(outer->column_text(0), "v1");
    EXPECT_EQ(inner->column_text(0), "v2");
}

// A finished statement holds no lock: another connection can write and the log can be folded
// into the database while it waits to be used again, and it sees the other writer's rows.
TEST(Sqlite, KeptStatementsHoldNoLock) {
    zephrin::testing::TempDir dir("sqlite-kept");
    auto path = dir / "kept.sqlite3";
    auto a = Database::open(path);
    auto b = Database::open(path);
    ASSERT_TRUE(a->exec("PRAGMA journal_mode=WAL; CREATE TABLE t (v INTEGER)").ok());
    ASSERT_TRUE(a->exec("INSERT INTO t VALUES (1)").ok());
    {
        auto read = a->prepare("SELECT count(*) FROM t");
        ASSERT_TRUE(*read->step());
    }
    ASSERT_TRUE(b->exec("INSERT INTO t VALUES (2)").ok());
    int log = -1;
    int folded = -1;
    ASSERT_EQ(
        sqlite3_wal_checkpoint_v2(b->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &folded),
        SQLITE_OK);
    auto read = a->prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(*read->step());
    EXPECT_EQ(read->column_int64(0), 2);
}

// A statement asked for once is finalized when done, unless a kept one of the same text served
// it; asked for again, it is prepared anew and gives the same rows.
TEST(Sqlite, StatementsAskedForOnceAreNotKept) {
    auto db = Database::open_memory();
    ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (7)").ok());
    auto held = [&] {
        int count = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(db->handle(), nullptr); s;
             s = sqlite3_next_stmt(db->handle(), s))
            ++count;
        return count;
    };
    auto read = [&](std::string_view sql, Reuse reuse) {
        auto st = db->prepare(sql, reuse);
        EXPECT_TRUE(st.ok() && *st->step());
        return st->column_int64(0);
    };
    struct Case {
        const char* why;
        const char* sql;
        Reuse reuse;
        int64_t value;
        int held_after;
    };
    const Case cases[] = {
        {"a check run once is let go", "SELECT v FROM t", Reuse::Once, 7, 0},
        {"and prepared anew the next time", "SELECT v FROM t", Reuse::Once, 7, 0},
        {"a statement kept for reuse stays", "SELECT v FROM t", Reuse::Keep, 7, 1},
        {"asked for once, the kept one serves and stays", "SELECT v FROM t", Reuse::Once, 7, 1},
        {"another text asked for once adds nothing", "SELECT v + 1 FROM t", Reuse::Once, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(read(c.sql, c.reuse), c.value);
        EXPECT_EQ(held(), c.held_after);
    }
}

// A statement may outlive its database, and a table changed under a kept statement is read anew.
TEST(Sqlite, KeptStatementsSurviveSchemaChangesAndTheirDatabase) {
    std::optional<Statement> survivor;
    {
        auto db = Database::open_memory();
        ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)").ok());
        (void)db->prepare("SELECT * FROM t");
        ASSERT_TRUE(db->exec("DROP TABLE t; CREATE TABLE t (a TEXT, b TEXT);"
                             "INSERT INTO t VALUES ('x', 'y')")
                        .ok());
        auto read = db->prepare("SELECT * FROM t");
        ASSERT_TRUE(*read->step());
        EXPECT_EQ(read->column_text(1), "y");
        survivor.emplace(std::move(*read));
        auto other = db->prepare("SELECT 1");
        ASSERT_TRUE(other.ok());
        // Many texts: the oldest kept ones are let go.
        for (int i = 0; i < 3 * static_cast<int>(Database::kKeptStatements); ++i)
            ASSERT_TRUE(db->prepare("SELECT " + std::to_string(i)).ok());
    }
    survivor.reset();
}

}  // namespace
}  // namespace zephrin::sqlite
