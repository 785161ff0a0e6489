/*
 * Supplies launch and login commands from the real recipes, and prepares a command to run in a
 * chosen directory. RecipeLauncher forwards to the free functions of the same names, passing along
 * the stores and the cancel handle it was built with. run_cli_in_directory works with any
 * launcher: it sets PATH first and then wraps the command in a shell if a directory is given.
 */
#include "agent/pool/launcher.h"

#include "agent/adapter_install.h"
#include "agent/launch_recipes.h"

namespace zephrin::agent {

namespace {

// The real recipes: the adapters installed from npm and the orvik program.
class RecipeLauncher : public HarnessLauncher {
public:
    RecipeLauncher(std::shared_ptr<AgentStores> stores, ChildCancel cancel)
        : stores_(std::move(stores)), cancel_(std::move(cancel)) {}

    std::optional<std::string> adapter_package_spec(Harness harness) const override {
        // The full qualification is needed: the bare name would find this member and call itself.
        return ::zephrin::agent::adapter_package_spec(harness);
    }
    std::vector<std::filesystem::path> agent_search_path() const override {
        return ::zephrin::agent::agent_search_path();
    }
    Result<LaunchCommand> harness_launch_command(Harness harness) const override {
        AdapterCommand cmd = ZTRY(::zephrin::agent::harness_launch_command(
            *stores_, harness, agent_search_path(), cancel_));
        LaunchCommand out{cmd.program.string(), std::move(cmd.args), {}};
        for (auto& [k, v] : cmd.env)
            out.env.emplace_back(k, v);
        return out;
    }
    Result<TerminalCommand> orvik_login_command(std::vector<std::string> args) const override {
        LoginCommand cmd = ZTRY(::zephrin::agent::orvik_login_command(*stores_, args, cancel_));
        // The label stays empty here; the diagnosis sets it when it makes a remedy of the command.
        return TerminalCommand{cmd.program.string(), std::move(cmd.args), std::move(cmd.env), ""};
    }
    bool install_needed(Harness harness) const override { return adapter_install_needed(harness); }

private:
    std::shared_ptr<AgentStores> stores_;
    ChildCancel cancel_;
};

}  // namespace

std::shared_ptr<HarnessLauncher> make_recipe_launcher(std::shared_ptr<AgentStores> stores,
                                                      ChildCancel cancel) {
    return std::make_shared<RecipeLauncher>(std::move(stores), std::move(cancel));
}

Result<LaunchCommand> run_cli_in_directory(const HarnessLauncher& launcher, Harness harness,
                                           const std::optional<std::filesystem::path>& directory) {
    std::string path = ZTRY(join_search_path_or_error(launcher.agent_search_path()));
    LaunchCommand cmd = ZTRY(launcher.harness_launch_command(harness));
    bool replaced = false;
    // An existing PATH is overwritten in place and one is appended only if none was there, so no
    // second entry is added.
    for (auto& [k, v] : cmd.env) {
        if (k == "PATH") {
            v = path;
            replaced = true;
        }
    }
    if (!replaced)
        cmd.env.emplace_back("PATH", path);
    if (directory && !directory->empty()) {
        // "sh" becomes $0, the directory $1 and the program $2, so after the shift "$@" is the
        // program with its arguments. Passed this way, spaces or quotes in the directory are not
        // read as shell code. If cd fails, && keeps the program from starting elsewhere.
        std::vector<std::string> args = {"-c", "cd -- \"$1\" && shift && exec \"$@\"", "sh",
                                         directory->string(), cmd.program};
        args.insert(args.end(), cmd.args.begin(), cmd.args.end());
        cmd.program = "/bin/sh";
        cmd.args = std::move(args);
    }
    return cmd;
}

}  // namespace zephrin::agent
