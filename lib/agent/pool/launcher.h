#pragma once

// How the agent layer learns to start a harness's adapter. The harness install and launch recipes
// live elsewhere; the pool asks through this interface, and tests give their agent context one
// that starts a local test agent instead.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_stores.h"
#include "agent/child_process.h"
#include "agent/records/harness.h"
#include "agent/rpc/launch_command.h"
#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::agent {

class HarnessLauncher {
public:
    virtual ~HarnessLauncher() = default;
    // The npm package spec the harness's adapter should come from; none for Orvik.
    virtual std::optional<std::string> adapter_package_spec(Harness harness) const = 0;
    // The folders searched for node, npm and harness programs.
    virtual std::vector<std::filesystem::path> agent_search_path() const = 0;
    // The adapter's own command (may install it first: blocking).
    virtual Result<LaunchCommand> harness_launch_command(Harness harness) const = 0;
    // The Orvik program with `args`, for sign-in and setup.
    virtual Result<TerminalCommand> orvik_login_command(std::vector<std::string> args) const = 0;
    // Whether the next launch of the harness installs its adapter first (a slow npm run the user
    // should hear of); a launcher that installs nothing says no.
    virtual bool install_needed(Harness) const { return false; }
};

// The real launch recipes: adapters installed from npm and the orvik program, installed under
// the locks of `stores`, their installs ended by `cancel`.
std::shared_ptr<HarnessLauncher> make_recipe_launcher(std::shared_ptr<AgentStores> stores,
                                                      ChildCancel cancel);

// Blocking: the command that starts `harness`'s adapter with PATH set to the search path, run in
// `directory` when one is given (through /bin/sh, so the adapter sees the folder as its own).
Result<LaunchCommand> run_cli_in_directory(const HarnessLauncher& launcher, Harness harness,
                                           const std::optional<std::filesystem::path>& directory);

}  // namespace zephrin::agent
