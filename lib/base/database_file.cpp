/*
 * Opens a store file in stages: the path is split, its folders are created, the folder is resolved
 * to its real location, the file is opened once to check its type, and then SQLite gets the
 * resolved path. The remaining functions work on the open connection, to recognise the store's
 * tables or create them, and on errors, to tell unreadable contents from other failures and word
 * them for the user. Failures travel as `Result` values, which `ZTRY` passes up to the caller.
 */
#include "base/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/user_notice.h"

namespace zephrin {

namespace {

constexpr std::string_view kDatabaseHasNoFolder = "Database has no folder";
constexpr std::string_view kDatabaseHasNoFileName = "Database has no file name";
// `is_unreadable_store` recognises this failure by comparing the text, so both uses have to share
// the constant.
constexpr std::string_view kDatabaseMustBeRegularFile = "Database must be a regular file";

// The system's message alone, the way the user reads it after "Settings unavailable: ".
Error system_error(int code) {
    return Error(std::strerror(code));
}

}  // namespace

namespace detail {

// "//sub/./x/." gives a rooted path with the parts "sub" and "x", while "./x" keeps its "." as the
// first part. A ".." is kept as a part wherever it stands and is not resolved here.
PathComponents split_path(const std::string& text) {
    PathComponents out;
    out.rooted = !text.empty() && text.front() == '/';
    size_t i = 0;
    // `i` may equal the size, where `substr` still gives an empty part that is skipped. Setting
    // `i` past `end` then finishes the loop, also for empty text.
    while (i <= text.size()) {
        size_t end = text.find('/', i);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(i, end - i);
        i = end + 1;
        if (part.empty())
            continue;
        bool at_start = !out.rooted && out.parts.empty();
        if (part == "." && !at_start)
            continue;
        out.parts.push_back(std::move(part));
    }
    return out;
}

}  // namespace detail

Result<void> create_private_folders(const std::filesystem::path& folder) {
    std::string text = folder.string();
    if (text.empty())
        return ok();
    std::string prefix = text.front() == '/' ? "/" : "";
    for (const auto& part : detail::split_path(text).parts) {
        if (!prefix.empty() && prefix.back() != '/')
            prefix += '/';
        prefix += part;
        // Creating first and asking afterwards means a folder that another process makes at the
        // same moment is met as `EEXIST` and accepted below.
        if (::mkdir(prefix.c_str(), 0700) == 0)
            continue;
        int code = errno;
        if (code != EEXIST)
            return system_error(code);
        struct stat st {};
        // `stat` follows symbolic links, so a link to a folder counts as a folder here.
        if (::stat(prefix.c_str(), &st) != 0)
            return system_error(errno);
        if (!S_ISDIR(st.st_mode))
            return system_error(ENOTDIR);
    }
    return ok();
}

bool is_unreadable_store(const Error& error) {
    if (sqlite::is_unreadable_contents(error))
        return true;
    // Looks at the messages of the whole chain, so a cause is still found after callers have put
    // their own context around it.
    for (const auto& message : error.chain()) {
        if (message == kForeignStore || message == kDatabaseMustBeRegularFile)
            return true;
    }
    return false;
}

std::string store_error_text(const Error& error) {
    return is_unreadable_store(error) ? error.root_message() : error.to_string();
}

Error unreadable_store_error(Error error, std::string_view what) {
    if (!is_unreadable_store(error))
        return error;
    // Text that already ends in the notice goes back as it is, which keeps the notice from
    // appearing twice.
    if (error.to_string().ends_with(user_notice::kDataRetained))
        return error;
    return Error(std::string(what) + ": " + store_error_text(error) + "; " +
                 std::string(user_notice::kDataRetained));
}

Result<void> require_known_tables(sqlite::Database& db,
                                  std::initializer_list<std::string_view> known) {
    // The underscore is escaped because `LIKE` reads a bare one as any character, and a table
    // named "sqlitex" would then slip through as SQLite's own. Indexes are not listed.
    auto objects = ZTRY(
        db.prepare("SELECT name FROM sqlite_master WHERE type IN ('table','view','trigger') AND "
                   "name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                   sqlite::Reuse::Once));
    // An unknown name fails the check, but a missing known one does not, so an empty store passes.
    while (ZTRY(objects.step())) {
        std::string name = objects.column_text(0);
        if (std::find(known.begin(), known.end(), name) == known.end())
            return Error(std::string(kForeignStore));
    }
    return ok();
}

Result<bool> is_new_store(sqlite::Database& db) {
    auto pages = ZTRY(db.prepare("PRAGMA page_count", sqlite::Reuse::Once));
    const bool any = ZTRY(pages.step());
    return any && pages.column_int64(0) == 0;
}

Result<void> create_store_tables(sqlite::Database& db, std::string_view schema) {
    if (!ZTRY(is_new_store(db)))
        return db.exec(schema);
    int64_t kept = 2;  // SQLite's own default, FULL
    {
        auto level = ZTRY(db.prepare("PRAGMA synchronous", sqlite::Reuse::Once));
        if (ZTRY(level.step()))
            kept = level.column_int64(0);
    }
    ZTRY(db.exec("PRAGMA synchronous = OFF"));
    // The outcome is held back rather than passed up with `ZTRY`, so that the sync level is
    // restored even when the schema fails. The level is changed outside the transaction because
    // SQLite does not allow it inside one.
    Result<void> created =
        sqlite::in_transaction(db, sqlite::Begin::Immediate, [&] { return db.exec(schema); });
    Result<void> restored = db.exec("PRAGMA synchronous = " + std::to_string(kept));
    // A failure to create the tables is reported ahead of a failure to restore the level.
    ZTRY(std::move(created));
    return restored;
}

Result<sqlite::Database> open_database_file(const std::filesystem::path& path,
                                            StoreThreading threading) {
    auto components = detail::split_path(path.string());
    if (components.parts.empty())
        return Error(std::string(kDatabaseHasNoFolder));

    // The folder is the path without its last component ("" for a bare relative name).
    std::string folder = components.rooted ? "/" : "";
    // "/a/b/store" gives the folder "/a/b", and "/store" gives "/".
    for (size_t i = 0; i + 1 < components.parts.size(); ++i) {
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        folder += components.parts[i];
    }
    if (folder.empty())
        folder.push_back('.');
    ZTRY(create_private_folders(folder));

    std::error_code ec;
    // Resolves links in the folder part. `O_NOFOLLOW` below looks at the last component alone, so
    // a linked folder is allowed while a linked store file is refused.
    std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
    if (ec)
        return system_error(ec.value());

    const std::string& name = components.parts.back();
    if (name == "." || name == "..")
        return Error(std::string(kDatabaseHasNoFileName));
    std::filesystem::path joined = canonical / name;

    // Creates a missing file with mode 0600. `O_NONBLOCK` keeps the open from waiting when the
    // path names something like a device, whose type is checked only after it is open.
    int fd = ::open(joined.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return system_error(errno);
    struct stat st {};
    int stat_rc = ::fstat(fd, &st);
    // Saved before `close`, which may overwrite `errno`.
    int stat_errno = errno;
    ::close(fd);
    if (stat_rc != 0)
        return system_error(stat_errno);
    if (!S_ISREG(st.st_mode))
        return Error(std::string(kDatabaseMustBeRegularFile));

    return sqlite::Database::open(
        joined, sqlite::OpenMode::ReadWrite,
        sqlite::OpenOptions{.single_thread = threading == StoreThreading::Single,
                            .no_follow = true});
}

}  // namespace zephrin
