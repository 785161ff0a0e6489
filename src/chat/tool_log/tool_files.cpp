/*
 * Keeps one entry per checked call and a set of ids still to check. `sync_calls` fills the set,
 * `take_batch` empties it in rounds, and `apply_results` writes the found paths back into the
 * entries for `path_for` to read. Between the last two, `resolve_tool_paths` works on copies alone
 * and touches no member.
 */
#include "chat/tool_log/tool_files.h"

namespace zephrin::chat::tool_log {

namespace fs = std::filesystem;

bool ToolFiles::sync_calls(const fs::path& directory, const std::vector<ToolFileCall>& calls) {
    // Compared as paths (by components), so "a/b" and "a//b" are the same folder.
    if (directory_.compare(directory) != 0) {
        entries_.clear();
        pending_.clear();
        directory_ = directory;
    }
    for (const auto& call : calls) {
        // A call whose kind changed away from Read or Edit loses its entry, and with it any path
        // found earlier.
        if (call.kind != agent::ToolKind::Read && call.kind != agent::ToolKind::Edit) {
            entries_.erase(call.id);
            pending_.erase(call.id);
            continue;
        }
        auto it = entries_.find(call.id);
        if (it != entries_.end() && it->second.live == call.live &&
            it->second.target == call.target)
            continue;
        // The new entry starts without a path, so a changed target never shows the old target's
        // file. It owns a copy of the target, since the call holds a view.
        entries_[call.id] = ToolFileEntry{std::string(call.target), call.live, std::nullopt};
        pending_.insert(call.id);
    }
    // Ids left from an earlier sync count too, so this can be true when these calls added nothing.
    return !pending_.empty();
}

std::optional<ResolveBatch> ToolFiles::take_batch() {
    if (pending_.empty())
        return std::nullopt;
    ResolveBatch batch{directory_, {}};
    while (!pending_.empty() && batch.items.size() < kResolveBatchSize) {
        std::uint64_t id = *pending_.begin();
        // The id leaves the set when it is handed out, so two batches taken in a row never share
        // work.
        pending_.erase(pending_.begin());
        auto it = entries_.find(id);
        if (it == entries_.end())
            continue;
        batch.items.push_back({it->second.target, id, it->second.live});
    }
    if (batch.items.empty())
        return std::nullopt;
    return batch;
}

bool ToolFiles::apply_results(const fs::path& directory,
                              const std::vector<ResolveResult>& results) {
    if (directory_.compare(directory) != 0)
        return false;
    bool changed = false;
    for (const auto& r : results) {
        auto it = entries_.find(r.id);
        // If a target went from "a" to "b" during the check, the result for "a" is skipped here
        // and "b" waits in the pending set.
        if (it == entries_.end() || it->second.target != r.target || it->second.live != r.live)
            continue;
        if (it->second.path != r.path)
            changed = true;
        it->second.path = r.path;
    }
    return changed;
}

const fs::path* ToolFiles::path_for(std::uint64_t id) const {
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.path)
        return nullptr;
    // Points into the entry: a later `sync_calls` that replaces or drops the entry ends its life.
    return &*it->second.path;
}

std::vector<ResolveResult> resolve_tool_paths(const std::vector<ResolveItem>& batch,
                                              const fs::path& directory) {
    std::vector<ResolveResult> results;
    results.reserve(batch.size());
    for (const auto& item : batch) {
        ResolveResult r{item.target, item.id, item.live, std::nullopt};
        if (!item.target.empty()) {
            fs::path path = directory / fs::path(item.target);
            // With an error code a missing file or a denied lookup gives false instead of
            // throwing, and the result goes back without a path.
            std::error_code ec;
            if (fs::is_regular_file(path, ec))
                r.path = std::move(path);
        }
        results.push_back(std::move(r));
    }
    return results;
}

}  // namespace zephrin::chat::tool_log
