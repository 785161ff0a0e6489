#pragma once

// The incremental import of one session file: an unchanged file is not opened; a file that grew
// (same device and inode, larger, and still holding the bytes seen at its start and just before
// the saved offset) is read from where the last import stopped; anything else is read again from
// its start, its earlier contributions removed in the same transaction.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/usage_history/records.h"
#include "base/result.h"
#include "base/sqlite.h"

namespace zephrin::agent::usage_history {

inline constexpr size_t kMarkBytes = 256;

// An open file with the status the import records.
class ImportPlan {
public:
    ImportPlan(int fd, int64_t device, int64_t inode, int64_t size, int64_t modified, State state,
               bool from_start)
        : fd_(fd),
          device(device),
          inode(inode),
          size(size),
          modified(modified),
          state(std::move(state)),
          from_start(from_start) {}
    ImportPlan(ImportPlan&& other) noexcept;
    ImportPlan& operator=(ImportPlan&&) = delete;
    ~ImportPlan();
    int fd() const { return fd_; }

private:
    int fd_;

public:
    int64_t device, inode, size, modified;
    State state;
    bool from_start;
};

struct Skip {};
using Plan = std::variant<Skip, ImportPlan>;

// What a stored row says of the file at its last import.
struct SourceRow {
    std::string state;
    std::string head, anchor;
    int64_t device{0}, inode{0}, size{0};
};

// Continue after the saved state, or read again from the start (none).
Result<std::optional<State>> check_resume(const SourceRow& row, int fd, int64_t device,
                                          int64_t inode, int64_t size);

Result<Plan> plan_session_file(sqlite::Database& db, const std::filesystem::path& path);

Result<void> import_session_file(sqlite::Database& db, const std::filesystem::path& path,
                                 UsageHarness harness, ImportPlan plan, std::string_view cutoff,
                                 const std::atomic<bool>& cancelled);

// The path as the store keeps it: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace zephrin::agent::usage_history
