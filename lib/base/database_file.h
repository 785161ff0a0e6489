#pragma once

// The store-file check every SQLite store of the application goes through before SQLite opens it
// (session store, recent folders, terminal archive, usage history, chat input, chat
// preferences): missing folders are created
// with mode 0700, a missing store file with mode 0600, and a store file that is a symbolic link or
// not a regular file is refused, so a planted link or device can never become the database.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/sqlite.h"

namespace zephrin {

// Whether the connection is used from one thread at a time (the default) or shared between
// threads, when SQLite must serialise every call itself.
enum class StoreThreading : uint8_t { Single, Shared };

Result<sqlite::Database> open_database_file(const std::filesystem::path& path,
                                            StoreThreading threading = StoreThreading::Single);

// A store is the owner's only when every table, view and trigger in it is one the owner knows
// (SQLite's own aside): a file left by another program, or a hostile one with a trigger of its
// own, is neither extended with the owner's tables nor read, and stays untouched.
inline constexpr std::string_view kForeignStore =
    "Store holds tables Zephrin does not know; original data has been retained";
Result<void> require_known_tables(sqlite::Database& db,
                                  std::initializer_list<std::string_view> known);

// Creates a store's tables: `schema` is CREATE ... IF NOT EXISTS statements. A store file with
// nothing in it yet (just made) gets them in one transaction that waits for no disk sync: it
// holds nothing a lost write could cost, and a first launch would otherwise wait for several syncs
// a table before its window shows. The connection keeps its sync level for what follows.
Result<void> create_store_tables(sqlite::Database& db, std::string_view schema);

// Whether the store file holds nothing yet: no page, not even SQLite's header.
Result<bool> is_new_store(sqlite::Database& db);

// Whether opening a store failed on what the file holds (not a database, damaged, tables of
// another program, not a regular file) rather than on a passing condition such as a lock: the
// store cannot be read, and stays as it is.
bool is_unreadable_store(const Error& error);

// The text of an open failure for the user: for a store that cannot be read, only SQLite's own
// reason ("file is not a database"), without the steps of this layer ("prepare: …").
std::string store_error_text(const Error& error);

// An open failure on the file's contents told as the owner's text and the cause, ending in
// "; original data has been retained" ("Saved chat input is unreadable: file is not a database;
// original data has been retained"); any other failure is returned unchanged.
Error unreadable_store_error(Error error, std::string_view what);

// Creates `folder` and every missing folder above it, each with mode 0700; existing folders keep
// their mode.
Result<void> create_private_folders(const std::filesystem::path& folder);

namespace detail {
// A path read component by component the way a path reader does: repeated separators are skipped,
// and so is a "." segment anywhere but at the start. `rooted` is set for an absolute path.
struct PathComponents {
    bool rooted{false};
    std::vector<std::string> parts;
};
PathComponents split_path(const std::string& text);
}  // namespace detail

}  // namespace zephrin
