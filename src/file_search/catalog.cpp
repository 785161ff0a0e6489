/*
 * Stores index entries as rows of a scratch SQLite table and hands them back in rowid order. The
 * factory opens the connection and leaves a transaction open; inserts, deletes and reads then
 * fetch their SQL through one small cache of prepared statements. A reader pages by passing the
 * last rowid it handled and gets only what follows. A failing SQLite step ends the call early
 * through ZTRY.
 */
#include "file_search/catalog.h"

#include <algorithm>

namespace zephrin::file_search {

namespace {

constexpr std::string_view kSetUp =
    "PRAGMA journal_mode=OFF;"
    "PRAGMA synchronous=OFF;"
    "PRAGMA cache_size=-256;"
    "PRAGMA mmap_size=0;"
    "CREATE TABLE paths (path BLOB NOT NULL, directory INTEGER NOT NULL, depth INTEGER NOT NULL);"
    "CREATE INDEX depth ON paths(depth);"
    "BEGIN;";
constexpr std::string_view kInsert = "INSERT INTO paths VALUES (?1, ?2, ?3)";
constexpr std::string_view kDeleteTop = "DELETE FROM paths WHERE depth=0";
constexpr std::string_view kSelectAll =
    "SELECT rowid, path, directory, depth FROM paths WHERE rowid>?1 ORDER BY rowid";
constexpr std::string_view kSelectTop =
    "SELECT rowid, path, directory, depth FROM paths WHERE depth=0 AND rowid>?1 ORDER BY rowid";

}  // namespace

Result<Catalog> Catalog::create() {
    auto db = ZTRY(sqlite::Database::open("", sqlite::OpenMode::ReadWriteCreate,
                                          sqlite::OpenOptions{.single_thread = true}));
    ZTRY(db.exec(kSetUp));
    return Catalog(std::move(db));
}

// The pointer stays good while the vector shifts or grows, since each statement sits behind its
// own unique_ptr; only eviction ends it. A cached statement is reset first, because SQLite refuses
// new bindings on one that is partly stepped.
Result<sqlite::Statement*> Catalog::statement(std::string_view sql) {
    auto found = std::find_if(statements_.begin(), statements_.end(),
                              [&](const auto& s) { return s.first == sql; });
    if (found != statements_.end()) {
        // Most recently used at the back.
        std::rotate(found, found + 1, statements_.end());
        statements_.back().second->reset();
        return statements_.back().second.get();
    }
    auto prepared = ZTRY(db_->prepare(sql));
    if (statements_.size() >= statement_cache_size)
        statements_.erase(statements_.begin());
    statements_.emplace_back(std::string(sql),
                             std::make_unique<sqlite::Statement>(std::move(prepared)));
    return statements_.back().second.get();
}

Result<void> Catalog::insert(const IndexEntry& entry) {
    sqlite::Statement* s = ZTRY(statement(kInsert));
    s->bind_blob(1, std::string_view(entry.path))
        .bind(2, entry.directory ? 1 : 0)
        .bind(3, static_cast<std::int64_t>(entry.depth));
    return s->run();
}

Result<void> Catalog::delete_top_level() {
    sqlite::Statement* s = ZTRY(statement(kDeleteTop));
    return s->run();
}

// `row` must not start another read of the same `rows`: it would get this very statement, reset
// and rebound in the middle of the loop.
Result<void> Catalog::read(Rows rows, std::int64_t after,
                           const std::function<bool(std::int64_t, IndexEntry)>& row) {
    sqlite::Statement* s = ZTRY(statement(rows == Rows::All ? kSelectAll : kSelectTop));
    s->bind(1, after);
    while (ZTRY(s->step())) {
        IndexEntry entry{s->column_blob(1), static_cast<std::uint32_t>(s->column_int64(3)),
                         s->column_int64(2) != 0};
        if (!row(s->column_int64(0), std::move(entry)))
            break;
    }
    s->reset();
    return {};
}

}  // namespace zephrin::file_search
