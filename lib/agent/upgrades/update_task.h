#pragma once

// Keeps the adapters and the orvik harness current without user action: a clean-up of what older
// versions left behind once at start, then a pass every twelve hours that installs newer versions.
// A newer adapter is used only once it has been seen to start as a chat starts it; one that asks
// for another Node.js than the one found is not installed, and one that does not start is passed
// over until a newer one appears. Failures are never shown; they go to the standard error stream
// and the next pass tries again.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/agent_stores.h"
#include "agent/child_process.h"
#include "agent/search_path.h"

namespace zephrin::agent {

// The install folder names of the current specs of Codex, Claude and Pi.
std::vector<std::string> current_adapter_folder_names();

// Removes older orvik releases and staging folders untouched for an hour, keeping the newest.
void clean_orvik_installs(AgentStores& stores, const ChildCancel& cancel);
// Removes adapter installs and helper files that are not current, sparing recent ".partial" entries
// unless they are the staging folder of a process that no longer runs.
void clean_adapter_folder();
// One upgrade pass over the adapters and the orvik harness, its children under `cancel`.
void run_upgrade_pass(AgentStores& stores, const SearchPath& search_path,
                      const ChildCancel& cancel);

// The body of the upgrade thread: the clean-ups once, then a pass every twelve hours. Returns once
// `cancel` is cancelled, ending the pass under way.
void update_harness_adapters(AgentStores& stores, const ChildCancel& cancel);

}  // namespace zephrin::agent
