#pragma once

// Lookups among the harnesses' own files: the harness a new chat starts with on this machine, and
// a native session entry under a folder's subfolders.

#include <filesystem>
#include <optional>
#include <string>

#include "agent/records/harness.h"

namespace zephrin::agent {

// Where a harness keeps its own files: CODEX_HOME, CLAUDE_CONFIG_DIR or PI_CODING_AGENT_DIR when
// set (a leading "~" component meaning HOME), else ".codex", ".claude", ".pi/agent" in HOME; Orvik
// always ".orvik" in HOME. None for every harness when HOME is not set. Does not check the folder.
std::optional<std::filesystem::path> harness_home_dir(Harness harness);

// Claude, Codex or Pi when that harness's home folder exists as a folder (in that order), else
// Orvik when the folder `.orvik` exists in HOME, else Claude.
Harness default_harness();

// The first subfolder of `folder`, in listing order, that holds `name` as a folder: that path.
std::optional<std::filesystem::path> find_session_file(const std::filesystem::path& folder,
                                                       const std::string& name);

}  // namespace zephrin::agent
