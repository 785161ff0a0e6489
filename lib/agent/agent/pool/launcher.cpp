/*
 * Holds the process-wide harness launcher and builds from it the command that runs a harness's
 * CLI. A mutex guards the slot, and callers receive their own shared pointer. A launcher must be
 * set before a command is requested, or the request ends in an error.
 */
#include "agent/pool/launcher.h"

#include <mutex>

namespace zephrin::agent {

namespace {
std::mutex& launcher_mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<HarnessLauncher>& launcher_slot() {
    static std::shared_ptr<HarnessLauncher> slot;
    return slot;
}
}  // namespace

std::shared_ptr<HarnessLauncher> harness_launcher() {
    std::lock_guard lock(launcher_mutex());
    return launcher_slot();
}

void set_harness_launcher(std::shared_ptr<HarnessLauncher> launcher) {
    std::lock_guard lock(launcher_mutex());
    launcher_slot() = std::move(launcher);
}

Result<LaunchCommand> run_cli_in_directory(Harness harness,
                                           const std::optional<std::filesystem::path>& directory) {
    // The local copy keeps the launcher alive if another thread replaces it meanwhile.
    std::shared_ptr<HarnessLauncher> launcher = harness_launcher();
    if (!launcher) return Error("No harness launcher is configured");
    std::string path = ZTRY(join_search_path_or_error(launcher->agent_search_path()));
    LaunchCommand cmd = ZTRY(launcher->harness_launch_command(harness));
    bool replaced = false;
    for (auto& [k, v] : cmd.env) {
        if (k == "PATH") {
            v = path;
            replaced = true;
        }
    }
    if (!replaced) cmd.env.emplace_back("PATH", path);
    if (directory && !directory->empty()) {
        // The directory and program travel as arguments, so spaces or quotes in them are not
        // parsed by the shell: "$1" is the directory, `shift` drops it, and `exec` replaces the
        // shell with the program.
        std::vector<std::string> args = {"-c", "cd -- \"$1\" && shift && exec \"$@\"", "sh",
                                         directory->string(), cmd.program};
        args.insert(args.end(), cmd.args.begin(), cmd.args.end());
        cmd.program = "/bin/sh";
        cmd.args = std::move(args);
    }
    return cmd;
}

}  // namespace zephrin::agent
