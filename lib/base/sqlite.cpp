#include "base/sqlite.h"

#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace zephrin::sqlite {

namespace detail {

// The finished statements of one database, most recently finished last. Shared with the
// statements it handed out, so one that outlives its database finalizes itself instead of coming
// back to a cache that is gone.
struct StatementCache {
    std::mutex mutex;
    bool open{true};
    std::vector<std::pair<std::string, sqlite3_stmt*>> kept;
};

}  // namespace detail

namespace {

Error db_error(sqlite3* db, std::string_view what) {
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    ErrorCode code{db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM};
    return Error(std::move(message)).with_payload(code).context(std::string(what));
}

// SQLite gives every connection a first block of 20 cache pages (about 87 KiB) on its first read,
// however few pages it then holds. Our stores are small and several stay open for the whole run,
// so each cached page is allocated when it is first needed instead. This has to be set before the
// library initialises, that is before the first connection of the process opens.
void allocate_cache_pages_on_demand() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); });
}

}  // namespace

bool is_unreadable_contents(const Error& error) {
    const ErrorCode* code = error.find_payload<ErrorCode>();
    if (!code)
        return false;
    const int primary = code->value & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

Result<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
    return open(path, mode, OpenOptions{});
}

Result<Database> Database::open(const std::filesystem::path& path, OpenMode mode,
                                OpenOptions options) {
    int flags = options.single_thread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
    if (options.no_follow)
        flags |= SQLITE_OPEN_NOFOLLOW;
    switch (mode) {
        case OpenMode::ReadWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case OpenMode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
    }
    allocate_cache_pages_on_demand();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        Error e = db_error(db, "open " + path.string());
        sqlite3_close_v2(db);
        return e;
    }
    sqlite3_extended_result_codes(db, 1);
    Database out(db);
    out.set_busy_timeout(5000);
    return out;
}

bool Database::in_transaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

Result<int64_t> Database::data_version() {
    auto st = ZTRY(prepare("PRAGMA data_version"));
    return ZTRY(st.step()) ? st.column_int64(0) : 0;
}

Result<Database> Database::open_memory() {
    return open(":memory:");
}

Database::Database(sqlite3* db) : db_(db), cache_(std::make_shared<detail::StatementCache>()) {}

Database::Database(Database&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
    other.db_ = nullptr;
}
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = other.db_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
    }
    return *this;
}
Database::~Database() {
    close();
}

// Kept statements are finalized first: SQLite closes a connection only once none is left.
void Database::close() {
    if (cache_) {
        std::lock_guard lock(cache_->mutex);
        cache_->open = false;
        for (auto& [sql, stmt] : cache_->kept)
            sqlite3_finalize(stmt);
        cache_->kept.clear();
    }
    cache_.reset();
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

Result<void> Database::exec(std::string_view sql) {
    std::string text(sql);
    char* message = nullptr;
    if (int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
        Error e = Error(message ? message : sqlite3_errmsg(db_))
                      .with_payload(ErrorCode{sqlite3_extended_errcode(db_)});
        sqlite3_free(message);
        return e;
    }
    return ok();
}

Result<Statement> Database::prepare(std::string_view sql, Reuse reuse) {
    // A statement asked for once is taken from the kept ones when it is there, and goes back to
    // them: whoever else runs that text keeps it.
    if (cache_) {
        std::lock_guard lock(cache_->mutex);
        auto& kept = cache_->kept;
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            if (it->first == sql) {
                Statement out(db_, it->second, cache_, std::move(it->first));
                kept.erase(std::next(it).base());
                return out;
            }
        }
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        return db_error(db_, "prepare");
    }
    // Text that holds no statement (only a comment or spaces) prepares to nothing.
    if (!stmt || reuse == Reuse::Once)
        return Statement(db_, stmt, nullptr, std::string());
    return Statement(db_, stmt, cache_, std::string(sql));
}

Result<void> Database::run_kept(std::string_view sql) {
    auto st = prepare(sql);
    if (!st.ok())
        return exec(sql);
    int rc = sqlite3_step(st->stmt_);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return ok();
    Error e = Error(sqlite3_errmsg(db_)).with_payload(ErrorCode{sqlite3_extended_errcode(db_)});
    sqlite3_reset(st->stmt_);
    return e;
}

void Database::release_cached_pages() {
    if (db_)
        sqlite3_db_release_memory(db_);
}

void Database::set_busy_timeout(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}
int64_t Database::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}
int Database::changes() const {
    return sqlite3_changes(db_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      cache_(std::move(other.cache_)),
      sql_(std::move(other.sql_)),
      pending_error_(std::move(other.pending_error_)) {
    other.stmt_ = nullptr;
}
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        db_ = other.db_;
        stmt_ = other.stmt_;
        cache_ = std::move(other.cache_);
        sql_ = std::move(other.sql_);
        pending_error_ = std::move(other.pending_error_);
        other.stmt_ = nullptr;
    }
    return *this;
}
Statement::~Statement() {
    release();
}

// A kept statement goes back reset and without its bound values, so it holds no lock and no
// copy of a large value while it waits.
void Statement::release() {
    sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
    std::shared_ptr<detail::StatementCache> cache = std::move(cache_);
    if (!stmt)
        return;
    if (cache) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        std::lock_guard lock(cache->mutex);
        if (cache->open) {
            if (cache->kept.size() >= Database::kKeptStatements) {
                sqlite3_finalize(cache->kept.front().second);
                cache->kept.erase(cache->kept.begin());
            }
            cache->kept.emplace_back(std::move(sql_), stmt);
            return;
        }
    }
    sqlite3_finalize(stmt);
}

// A failed bind is remembered and reported by the next step, so call sites can chain binds.
#define ZSQL_BIND(call)                                                                \
    do {                                                                               \
        if ((call) != SQLITE_OK && !pending_error_)                                    \
            pending_error_ = std::make_unique<Error>(db_error(db_, "bind parameter")); \
    } while (0)

Statement& Statement::bind(int index, int64_t value) {
    ZSQL_BIND(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}
Statement& Statement::bind(int index, double value) {
    ZSQL_BIND(sqlite3_bind_double(stmt_, index, value));
    return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
    ZSQL_BIND(
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}
Statement& Statement::bind_blob(int index, std::span<const std::byte> bytes) {
    ZSQL_BIND(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}
Statement& Statement::bind_blob(int index, std::string_view bytes) {
    ZSQL_BIND(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}
Statement& Statement::bind_null(int index) {
    ZSQL_BIND(sqlite3_bind_null(stmt_, index));
    return *this;
}
#undef ZSQL_BIND

Result<bool> Statement::step() {
    if (pending_error_) {
        Error e = std::move(*pending_error_);
        pending_error_.reset();
        return e;
    }
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Error e = db_error(db_, "step");
    sqlite3_reset(stmt_);
    return e;
}

Result<void> Statement::run() {
    while (true) {
        auto r = step();
        if (!r)
            return std::move(r).error();
        if (!*r)
            return ok();
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    pending_error_.reset();
}

bool Statement::is_text(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_TEXT;
}
bool Statement::is_integer(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}
bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
int64_t Statement::column_int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}
double Statement::column_double(int column) const {
    return sqlite3_column_double(stmt_, column);
}
std::string Statement::column_text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
             : std::string();
}
std::string Statement::column_blob(int column) const {
    const void* p = sqlite3_column_blob(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}
std::optional<std::string> Statement::column_optional_text(int column) const {
    if (is_null(column))
        return std::nullopt;
    return column_text(column);
}

Result<Transaction> Transaction::begin_immediate(Database& db) {
    ZTRY(db.run_kept("BEGIN IMMEDIATE"));
    return Transaction(db);
}
Result<Transaction> Transaction::begin_deferred(Database& db) {
    ZTRY(db.run_kept("BEGIN DEFERRED"));
    return Transaction(db);
}
Transaction::Transaction(Transaction&& other) noexcept : db_(other.db_) {
    other.db_ = nullptr;
}
Transaction::~Transaction() {
    // Some failures (a full disk, an interrupted statement) already ended the transaction.
    if (db_ && db_->in_transaction())
        (void)db_->run_kept("ROLLBACK");
}
Result<void> Transaction::commit() {
    Database* db = db_;
    db_ = nullptr;
    if (!db)
        return Error("transaction already finished");
    Result<void> r = db->run_kept("COMMIT");
    if (!r.ok() && db->in_transaction())
        (void)db->run_kept("ROLLBACK");
    return r;
}

}  // namespace zephrin::sqlite
