#pragma once

// The command that starts a harness's adapter, installing what is missing on the way (the npm
// package, the orvik executable, the helper files). Blocking: run it on a blocking thread.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/agent_stores.h"
#include "agent/child_process.h"
#include "agent/records/harness.h"
#include "agent/records/strict_json.h"
#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::agent {

struct AdapterCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    // Set on top of the inherited environment, in name order.
    std::map<std::string, std::string> env;
};

struct LoginCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    EnvPairs env;
};

// Every install on the way runs under `cancel`.
Result<AdapterCommand> harness_launch_command(AgentStores& stores, Harness harness,
                                              const SearchPath& search_path,
                                              const ChildCancel& cancel);
// The same for Codex, Claude or Pi with the adapter package `spec` in place of the harness's
// current one: how a chat would start that version.
Result<AdapterCommand> adapter_launch_command(AgentStores& stores, Harness harness,
                                              std::string_view spec, const SearchPath& search_path,
                                              const ChildCancel& cancel);
// The recipe with PATH set to the search path and, when `folder` is given and not empty, wrapped so
// that the adapter starts in that folder.
Result<AdapterCommand> prepare_adapter_command(AgentStores& stores, Harness harness,
                                               const std::optional<std::filesystem::path>& folder,
                                               const ChildCancel& cancel);
// The orvik sign-in command ("login", or "login" and a provider).
Result<LoginCommand> orvik_login_command(AgentStores& stores, const std::vector<std::string>& args,
                                         const ChildCancel& cancel);

// What an installed package's manifest (package.json) says to start, both read from outside
// input and so kept inside the package: the program of "bin" (its text, or the first text of
// its object) as a path relative to the package folder, and the command npm links for it in
// node_modules/.bin. None when the manifest names none, or one that leaves the package.
std::optional<std::string> manifest_program(const Json& manifest);
std::optional<std::string> manifest_command_name(const Json& manifest,
                                                 std::string_view package_name);

// The shell text that enters "$1" and then replaces itself with the rest of its arguments.
inline constexpr const char* kEnterFolderScript = R"(cd -- "$1" && shift && exec "$@")";

}  // namespace zephrin::agent
