#pragma once

// Moving a chat to another folder: resolving the folder the user chose and, for a Claude chat
// whose folder disappeared, moving the harness's own session files into the project folder of the
// new directory. Everything here touches the file system and runs as background work.

#include <filesystem>
#include <optional>
#include <string>

#include "agent/harness_lookups.h"
#include "agent/records/chat_state.h"
#include "base/result.h"

namespace zephrin::chat {

// What the folder chooser hands to the background job.
struct FolderChangeRequest {
    std::string chosen;
    std::filesystem::path current;
    // Present only when the chat's folder is missing: its session files move along.
    std::optional<agent::ChatState> state;
};

// Resolves what the user typed into a canonical folder; a relative path is taken from `base`.
Result<std::filesystem::path> require_directory(const std::string& text,
                                                const std::filesystem::path& base);

// The nearest existing ancestor of `path`, or `path` itself when none exists.
std::filesystem::path nearest_existing_folder(const std::filesystem::path& path);

// Claude's own home folder: CLAUDE_CONFIG_DIR, else `.claude` in the home directory.
std::optional<std::filesystem::path> claude_home_dir();

// The folder of Claude's project that holds the sessions of `directory`.
std::filesystem::path claude_project_folder(const std::filesystem::path& claude_home,
                                            const std::filesystem::path& directory);

// A session id that can be part of a path: what the agent reports is outside input, so only ids
// made of letters, digits, '-', '_' and inner '.' pass, none of them "." or "..".
bool is_safe_session_id(const std::string& id);

// The harness's own transcript of the chat's session, none when there is no such file yet.
Result<std::optional<std::filesystem::path>> native_session_path(const agent::ChatState& state);

// Renames without ever replacing what is at `to`.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The background job of a folder change: the new directory, or the error text to show.
Result<std::filesystem::path> move_to_project(const FolderChangeRequest& request);

}  // namespace zephrin::chat
