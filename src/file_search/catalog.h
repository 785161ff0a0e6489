#pragma once

// The temporary SQLite catalog of one index state: a private database that SQLite deletes when
// the connection closes (opened with an empty file name), tuned for a throwaway table — no
// journal, no syncs, 256 KiB of page cache, no memory mapping — and kept inside one transaction
// that is never committed, so every insert and delete stays in the connection's own cache.
//
//   paths(path BLOB NOT NULL, directory INTEGER NOT NULL, depth INTEGER NOT NULL)
//   index depth ON paths(depth)
//
// Rows go in in walk order, so ascending rowid is insertion order and a reader's position (the
// rowid of the last row it handled) names the same entries before and after a state moves here.
// A catalog belongs to one state and is used only under that state's lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/sqlite.h"
#include "file_search/walk.h"

namespace zephrin::file_search {

class Catalog {
public:
    // Prepared statements kept per connection; the least recently used goes first.
    static constexpr std::size_t statement_cache_size = 16;

    static Result<Catalog> create();

    Catalog(Catalog&&) noexcept = default;
    Catalog& operator=(Catalog&&) noexcept = default;

    Result<void> insert(const IndexEntry& entry);
    // Removes every row of depth 0: the root's own entries, before a new top level goes in.
    Result<void> delete_top_level();

    enum class Rows : std::uint8_t { All, TopLevel };
    // Hands each row after rowid `after` to `row` in rowid order; `row` returns false to stop.
    Result<void> read(Rows rows, std::int64_t after,
                      const std::function<bool(std::int64_t rowid, IndexEntry entry)>& row);

private:
    explicit Catalog(sqlite::Database db)
        : db_(std::make_unique<sqlite::Database>(std::move(db))) {}
    Result<sqlite::Statement*> statement(std::string_view sql);

    std::unique_ptr<sqlite::Database> db_;
    std::vector<std::pair<std::string, std::unique_ptr<sqlite::Statement>>> statements_;
};

}  // namespace zephrin::file_search
