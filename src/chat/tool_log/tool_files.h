#pragma once

// Which read and edit call targets of a chat name existing files, so the tool log can show them
// as file chips. The checks touch the file system and run off the UI thread in batches of at
// most 32; an unchanged call is never checked twice, and results for a changed call or an old
// directory are dropped.
//
// Threading: `ToolFiles` lives on the UI thread. `take_batch` hands a copy of the work to the
// resolve task, which runs `resolve_tool_paths` on the background executor and gives the results
// back to `apply_results` on the UI thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/records/child.h"

namespace zephrin::chat::tool_log {

struct ToolFileEntry {
    std::string target;
    bool live = false;
    std::optional<std::filesystem::path> path;
};

struct ResolveItem {
    std::string target;
    std::uint64_t id = 0;
    bool live = false;
};

struct ResolveResult {
    std::string target;
    std::uint64_t id = 0;
    bool live = false;
    std::optional<std::filesystem::path> path;
};

struct ResolveBatch {
    std::filesystem::path directory;
    std::vector<ResolveItem> items;
};

// What `sync_calls` reads of a call.
struct ToolFileCall {
    std::uint64_t id = 0;
    agent::ToolKind kind = agent::ToolKind::Other;
    std::string_view target;
    bool live = false;
};

inline constexpr std::size_t kResolveBatchSize = 32;

class ToolFiles {
public:
    // Takes the chat's directory (forgetting everything checked against another one) and the
    // calls of one tool log; returns true when checks are pending.
    bool sync_calls(const std::filesystem::path& directory, const std::vector<ToolFileCall>& calls);

    // The next round: the smallest pending ids, at most 32; none when nothing is pending.
    std::optional<ResolveBatch> take_batch();

    // Stores results computed for `directory` when it is still the current one and each entry
    // still has the target and live flag the result was computed for. True when a path changed.
    bool apply_results(const std::filesystem::path& directory,
                       const std::vector<ResolveResult>& results);

    // The file a call names, when checked and found.
    const std::filesystem::path* path_for(std::uint64_t id) const;

    const std::filesystem::path& directory() const { return directory_; }
    bool has_pending() const { return !pending_.empty(); }
    // The resolve task's slot: set while a round runs.
    bool task_running = false;

private:
    std::filesystem::path directory_;
    std::unordered_map<std::uint64_t, ToolFileEntry> entries_;
    std::set<std::uint64_t> pending_;
};

// Joins each target to the directory (an absolute target stands alone) and keeps the path when it
// names an existing regular file, links followed. Blocks on the file system.
std::vector<ResolveResult> resolve_tool_paths(const std::vector<ResolveItem>& batch,
                                              const std::filesystem::path& directory);

}  // namespace zephrin::chat::tool_log
