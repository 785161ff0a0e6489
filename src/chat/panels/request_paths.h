#pragma once

// Where the paths a permission request names really lead. An agent names a file inside the
// project, but a symbolic link on the way can take the change elsewhere; the card says so, with
// the place it leads, so the user does not allow an edit of a file outside the project unaware.
// The check reads the file system and runs off the main thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/updates/agent_request.h"

namespace zephrin::chat::panels {

// Whether a detail's label is a path the agent names: a changed file's.
bool names_path(const agent::RequestDetail& detail);

// `path` (absolute) with every symbolic link on the way followed, as opening or creating it
// would: a component that does not exist ends the links, and the rest is taken as written. None
// when the links go round.
std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// Where `named` (relative to `project`, or absolute) leads when that lies outside `project`, both
// resolved through their links; none when it stays inside or cannot be told.
std::optional<std::filesystem::path> leads_outside(std::string_view named,
                                                   const std::filesystem::path& project);

// The card's line under such a path: where it leads, with the path's control characters escaped.
std::string leads_outside_text(const std::filesystem::path& target);

// For each detail, the card's line when it names a path that leads outside `project`.
std::vector<std::optional<std::string>> details_outside(
    const std::vector<agent::RequestDetail>& details, const std::filesystem::path& project);

}  // namespace zephrin::chat::panels
