#pragma once

// A small RAII layer over the SQLite C API: databases, prepared statements and immediate
// transactions. Every value reaches SQL through a bound parameter, never through the text.
// A database keeps the statements it prepared once they are done with and hands them out again
// for the same text: the stores run the same few statements many times a chat turn, and parsing
// them again each time cost more than running them. A statement a connection runs only once (a
// check or a read at its open) is asked for with `Reuse::Once` and is finalized when done, so it
// holds no memory for the rest of the run.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zephrin::sqlite {

enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };

// SQLite's extended result code, carried by every error of this layer.
struct ErrorCode {
    int value{0};
};
// Whether SQLite found the file is not a database, or a damaged one (not a busy or full disk).
bool is_unreadable_contents(const Error& error);

// Connection options beyond the mode. A connection that one thread owns at a time can skip
// SQLite's per-connection mutex; a store that refuses symbolic links asks SQLite not to follow one.
struct OpenOptions {
    bool single_thread{false};
    bool no_follow{false};
};

// Whether a finished statement is kept for the next `prepare` of the same text.
enum class Reuse : uint8_t { Keep, Once };

class Statement;

namespace detail {
struct StatementCache;
}

class Database {
public:
    static Result<Database> open(const std::filesystem::path& path,
                                 OpenMode mode = OpenMode::ReadWriteCreate);
    static Result<Database> open(const std::filesystem::path& path, OpenMode mode,
                                 OpenOptions options);
    static Result<Database> open_memory();

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    // Runs one or more statements that take no parameters (schema, pragmas).
    Result<void> exec(std::string_view sql);
    Result<Statement> prepare(std::string_view sql, Reuse reuse = Reuse::Keep);
    // How long a statement waits for another connection's lock before failing.
    void set_busy_timeout(int milliseconds);
    int64_t last_insert_rowid() const;
    int changes() const;
    // True while an explicit transaction is open on this connection.
    bool in_transaction() const;
    // SQLite's data version: it changes whenever another connection commits to the file, so a
    // caller that remembers what it wrote can tell the row is still its own.
    Result<int64_t> data_version();
    sqlite3* handle() const { return db_; }
    // Gives back the file pages this connection keeps cached; a later read takes what it needs
    // from the file again. For a store kept open for the whole run but used now and then, after
    // a piece of its work: its pages would otherwise stay on the heap between uses.
    void release_cached_pages();

    // How many finished statements the database keeps for reuse.
    static constexpr std::size_t kKeptStatements = 32;

private:
    explicit Database(sqlite3* db);
    // Runs one statement of no parameters and no rows through the statement cache, with its
    // error as `exec` gives it: for the transaction statements.
    Result<void> run_kept(std::string_view sql);
    void close();
    friend class Transaction;
    sqlite3* db_{nullptr};
    std::shared_ptr<detail::StatementCache> cache_;
};

// Gives back the connection's cached pages when the scope ends, however it ends: around one piece
// of work on a store kept open between uses.
class ReleaseCachedPagesAtEnd {
public:
    explicit ReleaseCachedPagesAtEnd(Database& db) : db_(db) {}
    ~ReleaseCachedPagesAtEnd() { db_.release_cached_pages(); }
    ReleaseCachedPagesAtEnd(const ReleaseCachedPagesAtEnd&) = delete;
    ReleaseCachedPagesAtEnd& operator=(const ReleaseCachedPagesAtEnd&) = delete;

private:
    Database& db_;
};

class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    // Parameters are numbered from 1, as in SQL.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Statement& bind_blob(int index, std::span<const std::byte> bytes);
    Statement& bind_blob(int index, std::string_view bytes);
    Statement& bind_null(int index);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    // Advances to the next row: true when a row is ready, false when done.
    Result<bool> step();
    // Steps until done; for statements that return no rows.
    Result<void> run();
    void reset();

    bool is_null(int column) const;
    // True when the column's value is stored as text.
    bool is_text(int column) const;
    // True when the column's value is stored as an integer.
    bool is_integer(int column) const;
    int64_t column_int64(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;
    std::string column_blob(int column) const;
    std::optional<std::string> column_optional_text(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<detail::StatementCache> cache,
              std::string sql)
        : db_(db), stmt_(stmt), cache_(std::move(cache)), sql_(std::move(sql)) {}
    // Gives the statement back to its database's cache, or finalizes it.
    void release();
    sqlite3* db_{nullptr};
    sqlite3_stmt* stmt_{nullptr};
    std::shared_ptr<detail::StatementCache> cache_;
    std::string sql_;
    std::unique_ptr<Error> pending_error_;
};

// A transaction that rolls back on destruction unless committed, so every early return of a
// failed or declined write leaves the database as it was. Errors read as the database gave them.
class Transaction {
public:
    // Takes the write lock at once: for read-modify-write work.
    static Result<Transaction> begin_immediate(Database& db);
    // Takes locks as statements need them.
    static Result<Transaction> begin_deferred(Database& db);
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Result<void> commit();

private:
    explicit Transaction(Database& db) : db_(&db) {}
    Database* db_;
};

enum class Begin { Deferred, Immediate };

// Runs `work` (returning Result<void>) in one transaction: committed when it succeeds, rolled back
// when it fails, with its error returned.
template <typename F>
Result<void> in_transaction(Database& db, Begin begin, F&& work) {
    auto tx = ZTRY(begin == Begin::Immediate ? Transaction::begin_immediate(db)
                                             : Transaction::begin_deferred(db));
    ZTRY(std::forward<F>(work)());
    return tx.commit();
}

}  // namespace zephrin::sqlite
