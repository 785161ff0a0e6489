#include "terminal/archive/terminal_archive.h"

#include "base/database_file.h"
#include "terminal/archive/texts.h"

namespace zephrin::terminal_archive {

namespace {

// Full automatic vacuuming hands the space of deleted archives back to the file system; SQLite
// only applies it to a database that has no tables yet, so it comes first.
constexpr std::string_view kSchema =
    "PRAGMA auto_vacuum = FULL;\n             CREATE TABLE IF NOT EXISTS terminals (\n"
    "                 id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                 columns INTEGER NOT NULL, lines INTEGER NOT NULL,\n"
    "                 output TEXT NOT NULL CHECK(length(CAST(output AS BLOB)) <= 2500000)\n"
    "             );";
constexpr std::string_view kInsert =
    "INSERT INTO terminals(columns, lines, output) VALUES (?1, ?2, ?3)";
constexpr std::string_view kTrim =
    "DELETE FROM terminals WHERE id NOT IN\n             (SELECT id FROM terminals ORDER BY id "
    "DESC LIMIT ?1)";
constexpr std::string_view kSelect = "SELECT columns, lines, output FROM terminals WHERE id = ?1";
constexpr std::string_view kDelete = "DELETE FROM terminals WHERE id = ?1";
constexpr std::string_view kRows = "SELECT id FROM terminals";

// The store, checked and with its table, for one piece of work. A file removed since the last use
// is made again: the archives it held are gone, and reading one fails as for a trimmed archive.
Result<sqlite::Database> connect(const std::filesystem::path& path) {
    auto db = ZTRY(open_database_file(path));
    ZTRY(require_known_tables(db, {"terminals"}));
    ZTRY(create_store_tables(db, kSchema));
    return db;
}

}  // namespace

std::string_view keep_end(std::string_view text) {
    if (text.size() <= kMaxOutputBytes)
        return text;
    size_t start = text.size() - kMaxOutputBytes;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start;
    return text.substr(start);
}

Result<Store> Store::open(const std::filesystem::path& path) {
    ZTRY(connect(path));
    return Store(path);
}

// An archive is written once and read once, when its terminal comes back: with the connection
// closed after either, its pages are not kept cached, or a restored terminal's output would be
// held twice.
Result<int64_t> Store::store(uint16_t columns, uint16_t lines, std::string_view text) {
    auto db = ZTRY(connect(path_));
    auto tx = ZTRY(sqlite::Transaction::begin_deferred(db));
    auto insert = ZTRY(db.prepare(kInsert));
    insert.bind(1, static_cast<int64_t>(columns))
        .bind(2, static_cast<int64_t>(lines))
        .bind(3, keep_end(text));
    ZTRY(insert.run());
    int64_t id = db.last_insert_rowid();
    auto trim = ZTRY(db.prepare(kTrim));
    trim.bind(1, kKeptArchives);
    ZTRY(trim.run());
    ZTRY(tx.commit());
    return id;
}

Result<Archive> Store::read(int64_t id) {
    auto db = ZTRY(connect(path_));
    auto select = ZTRY(db.prepare(kSelect));
    select.bind(1, id);
    if (!ZTRY(select.step()))
        return Error(std::string(texts::kInvalid));
    int64_t columns = select.column_int64(0);
    int64_t lines = select.column_int64(1);
    std::string output = select.column_text(2);
    if (columns < 2 || columns > 1000 || lines < 1 || lines > 1000 ||
        output.size() > kMaxOutputBytes)
        return Error(std::string(texts::kInvalid));
    return Archive{static_cast<uint16_t>(columns), static_cast<uint16_t>(lines), std::move(output)};
}

Result<void> Store::remove(int64_t id) {
    auto db = ZTRY(connect(path_));
    auto del = ZTRY(db.prepare(kDelete));
    del.bind(1, id);
    return del.run();
}

Result<std::set<int64_t>> Store::rows() {
    auto db = ZTRY(connect(path_));
    auto select = ZTRY(db.prepare(kRows));
    std::set<int64_t> ids;
    while (ZTRY(select.step()))
        ids.insert(select.column_int64(0));
    return ids;
}

}  // namespace zephrin::terminal_archive

#include <cstdio>

#include "gui/app/app.h"

namespace zephrin::terminal_archive {

Result<Store> open_launch_store(const Result<std::filesystem::path>& state_dir) {
    return state_dir ? Store::open(*state_dir / texts::kFileName)
                     : Result<Store>(state_dir.error());
}

void open_at_launch(gui::App& app, const Result<std::filesystem::path>& state_dir) {
    install_at_launch(app, open_launch_store(state_dir));
}

void install_at_launch(gui::App& app, Result<Store> store) {
    if (!store) {
        std::fprintf(stderr, "%s%s\n", std::string(texts::kUnavailableAtLaunch).c_str(),
                     store.error().to_string().c_str());
        return;
    }
    app.set_global(ArchiveGlobal{std::make_shared<ArchiveService>(std::move(*store))});
}

}  // namespace zephrin::terminal_archive
