#include "base/sqlite.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zephrin::sqlite
