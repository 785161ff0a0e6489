#include <cstdlib>
#include <string>

#include "base/sqlite.h"
#include "fuzz_entries.h"
#include "recent_directories/recent_directories.h"
#include "scratch.h"

namespace zephrin::fuzz {

// Rows of history.sqlite3 as another program or an old version may have left them: each line
// is a row, its first byte the time and the rest the path text. The list holds only existing
// folders, at most 100, and recording a folder afterwards works.
void run_history_rows(const std::uint8_t* data, std::size_t size) {
    const auto path = scratch_dir() / "history.sqlite3";
    std::error_code ec;
    for (const char* side : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path.string() + side, ec);
    {
        auto store = recent_directories::RecentDirectoriesStore::open(path);  // the schema
        (void)store;
    }
    {
        auto db = sqlite::Database::open(path);
        if (!db)
            std::abort();
        // One transaction, not synced: the reader is what is explored, not the disk.
        if (!db->exec("PRAGMA synchronous=OFF; BEGIN"))
            std::abort();
        auto insert = db->prepare("INSERT OR REPLACE INTO recent_directories VALUES (?1, ?2)");
        if (!insert)
            std::abort();
        std::string_view text = as_text(data, size);
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty())
                continue;
            insert->reset();
            insert->bind(1, line.substr(1)).bind(2, static_cast<int64_t>(line[0]) * 1000);
            (void)insert->run();
        }
        if (!db->exec("COMMIT"))
            std::abort();
    }
    auto store = recent_directories::RecentDirectoriesStore::open(path);
    auto listed = store.list();
    if (!listed)
        return;
    if (listed->size() > 100)
        std::abort();
    for (const auto& folder : *listed)
        if (!std::filesystem::is_directory(folder, ec))
            std::abort();
    if (!store.record(scratch_dir(), 1'000'000'000))
        std::abort();
    auto after = store.list();
    if (!after || after->empty() ||
        after->front() != std::filesystem::canonical(scratch_dir()).string())
        std::abort();
}

}  // namespace zephrin::fuzz
