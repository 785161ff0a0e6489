#pragma once

// The terminal archive, terminals.sqlite3: the kept end of an idle terminal's text while its tab
// is dormant, under an archive id the terminal keeps in the session. At most the 5 newest
// archives are kept; a terminal restored from its archive deletes the row.
//
// The store is blocking SQLite work; callers run it off the main thread (archiving megabytes of
// scrollback must never hold up a frame) and one at a time. The file is open only while a piece of
// work runs: archives come and go when tabs go dormant and come back, and a connection kept open
// between would hold its schema, statements and cache for the whole run.
//
// Table `terminals`: id (autoincrement, so a higher id is a newer archive), columns, lines,
// output (at most 2,500,000 bytes of UTF-8 text).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/sqlite.h"

namespace zephrin::terminal_archive {

inline constexpr size_t kMaxOutputBytes = 2'500'000;
inline constexpr int kKeptArchives = 5;

struct Archive {
    uint16_t columns{0};
    uint16_t lines{0};
    std::string output;
};

// The end of `text`, at most kMaxOutputBytes long, starting on a character boundary.
std::string_view keep_end(std::string_view text);

class Store {
public:
    // Opens (creating) the store file through the store-file check and creates the schema; each
    // piece of work below opens it the same way again.
    static Result<Store> open(const std::filesystem::path& path);

    // Stores the end of `text` as a new archive and trims the store to the newest five, in one
    // transaction; returns the new archive id. Nothing changes on failure.
    Result<int64_t> store(uint16_t columns, uint16_t lines, std::string_view text);
    // Reads an archive back; "Invalid terminal archive" for a row out of range, and also for one
    // that is missing (trimmed away by later archives).
    Result<Archive> read(int64_t id);
    // Deletes an archive once its terminal was rebuilt.
    Result<void> remove(int64_t id);
    // The ids of every archive held, so that terminals whose rows were trimmed away can go.
    Result<std::set<int64_t>> rows();

private:
    explicit Store(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace zephrin::terminal_archive

namespace gui {
class App;
}

namespace zephrin::terminal_archive {

// The application global: the open store, shared with the background work that archives and
// restores terminals; one user at a time.
class ArchiveService {
public:
    explicit ArchiveService(Store store) : store_(std::move(store)) {}
    template <typename F>
    auto with_store(F&& f) {
        std::lock_guard lock(mutex_);
        return f(store_);
    }

private:
    std::mutex mutex_;
    Store store_;
};

struct ArchiveGlobal {
    std::shared_ptr<ArchiveService> service;
};

// Opens terminals.sqlite3 in the state directory and installs the global; on failure writes
// "Terminal archives unavailable: …" to standard error and installs nothing.
void open_at_launch(gui::App& app, const Result<std::filesystem::path>& state_dir);
// The same in two steps, so that the launch opens the file off the main thread: opening (any
// thread), then installing (main thread) with the same failure report.
Result<Store> open_launch_store(const Result<std::filesystem::path>& state_dir);
void install_at_launch(gui::App& app, Result<Store> store);

}  // namespace zephrin::terminal_archive
