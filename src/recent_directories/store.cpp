#include <system_error>

#include "base/database_file.h"
#include "base/user_notice.h"
#include "base/utf8.h"
#include "recent_directories/recent_directories.h"
#include "recent_directories/texts.h"

// The store alone, apart from the thread and the application global, so that its readers can be
// exercised without the rest of the application.

namespace zephrin::recent_directories {

namespace {

constexpr std::string_view kSchema =
    "PRAGMA trusted_schema = OFF;\n        CREATE TABLE IF NOT EXISTS recent_directories (\n"
    "            path TEXT PRIMARY KEY NOT NULL,\n            opened_at INTEGER NOT NULL\n"
    "        );";
constexpr std::string_view kList =
    "SELECT path FROM recent_directories ORDER BY opened_at DESC LIMIT 100";
// The newest record always sorts first, even when the clock went back or two records share a
// millisecond: its time is at least one more than the largest stored one.
constexpr std::string_view kInsert =
    "INSERT INTO recent_directories (path, opened_at)\n         VALUES (?1, MAX(?2, "
    "COALESCE((SELECT MAX(opened_at) + 1 FROM recent_directories), 0)))\n         ON "
    "CONFLICT(path) DO UPDATE SET opened_at = excluded.opened_at";
constexpr std::string_view kPrune =
    "DELETE FROM recent_directories WHERE path NOT IN\n        (SELECT path FROM "
    "recent_directories ORDER BY opened_at DESC LIMIT 100)";

bool is_directory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) && !ec;
}

}  // namespace

RecentDirectoriesStore RecentDirectoriesStore::open(const std::filesystem::path& path) {
    RecentDirectoriesStore store;
    // The store is never rewritten while it cannot be opened, so the user is told both that
    // the folder list is gone for this run and that the file itself is kept.
    auto unavailable = [&](const Error& error) {
        store.open_error_ = error.to_string();
        user_notice::post(std::string(texts::kUnavailable) +
                          user_notice::data_retained(store_error_text(error)));
        return std::move(store);
    };
    auto db = open_database_file(path);
    if (!db)
        return unavailable(db.error());
    db->set_busy_timeout(250);
    if (auto known = require_known_tables(*db, {"recent_directories"}); !known)
        return unavailable(known.error());
    if (auto schema = db->exec(kSchema); !schema)
        return unavailable(schema.error());
    // The list is read and a folder recorded now and then: between those the pages wait on the
    // file rather than on the heap.
    db->release_cached_pages();
    store.db_.emplace(std::move(*db));
    return store;
}

RecentDirectoriesStore RecentDirectoriesStore::unavailable(std::string open_error) {
    RecentDirectoriesStore store;
    store.open_error_ = std::move(open_error);
    return store;
}

std::optional<std::string> RecentDirectoriesStore::open_error() const {
    if (db_)
        return std::nullopt;
    return open_error_;
}

Result<void> RecentDirectoriesStore::record(const std::filesystem::path& path, int64_t now_ms) {
    if (!db_)
        return Error(open_error_);
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec)
        return Error(ec.message());
    if (!std::filesystem::is_directory(canonical, ec) || ec)
        return Error(std::string(texts::kNotADirectory));
    const std::string& text = canonical.native();
    if (!utf8::is_valid(text))
        return Error(std::string(texts::kNotUtf8));
    sqlite::ReleaseCachedPagesAtEnd release(*db_);
    auto tx = ZTRY(sqlite::Transaction::begin_deferred(*db_));
    auto insert = ZTRY(db_->prepare(kInsert));
    insert.bind(1, text).bind(2, now_ms);
    ZTRY(insert.run());
    auto prune = ZTRY(db_->prepare(kPrune));
    ZTRY(prune.run());
    return tx.commit();
}

Result<std::vector<std::string>> RecentDirectoriesStore::list() {
    if (!db_)
        return Error(open_error_);
    sqlite::ReleaseCachedPagesAtEnd release(*db_);
    auto query = ZTRY(db_->prepare(kList));
    std::vector<std::string> paths;
    while (ZTRY(query.step())) {
        std::string path = query.column_text(0);
        // A folder removed since it was recorded is left out but kept until pruned.
        if (is_directory(path))
            paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace zephrin::recent_directories
