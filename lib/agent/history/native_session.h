#pragma once

// Where each harness keeps its own record of a chat's session: the newest "<id>.jsonl" at any
// depth below Codex's and Pi's "sessions" and Claude's "projects", and for orvik the session's
// "log.jsonl" (or the older "events.jsonl"). Only locates the file; never reads or changes it.
// Blocking: background threads only.

#include <filesystem>
#include <string_view>

#include "agent/records/chat_state.h"
#include "base/result.h"

namespace zephrin::agent {

// The path of the harness's session file for the chat, or an error whose text can be shown.
Result<std::filesystem::path> native_session_path(const ChatState& chat);

// Only ASCII letters, digits, '-' and '_', and not empty: such an id never names a path outside
// the harness's folders.
bool is_plain_session_id(std::string_view id);

// The newest file below `root` whose full path ends with `name`; symbolic links are never entered.
std::optional<std::filesystem::path> newest_file_ending_with(const std::filesystem::path& root,
                                                             std::string_view name);

}  // namespace zephrin::agent
