#pragma once

// At every start: old session folders are tidied away, and a crash or panic report of an
// earlier run that the user has not been shown yet is revealed.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace zephrin::diagnostics {

struct SessionFolder {
    std::filesystem::path path;
    unsigned __int128 start_ms = 0;
    int32_t pid = 0;
};

// Parses "session-<start>-<pid>": an unsigned start time and a signed process id.
std::optional<SessionFolder> parse_session_folder_name(std::string_view name);

// The session folders in `root` whose names parse; everything else is skipped.
std::vector<SessionFolder> session_folders(const std::filesystem::path& root);

// Removes all but the ten newest session folders that are older than 14 days, whose process is
// gone and that are not `current`.
void tidy_session_folders(const std::filesystem::path& root, const std::filesystem::path& current);

// The newest crash or panic report outside `current`, or nothing.
std::optional<std::filesystem::path> newest_report(const std::filesystem::path& root,
                                                   const std::filesystem::path& current);

// Background job run once per start with this run's session folder.
void check_previous_crash(const std::optional<std::filesystem::path>& session_folder);

}  // namespace zephrin::diagnostics
