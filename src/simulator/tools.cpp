/*
 * Runs the developer tools' programs through a replaceable `ToolRunner` and turns what they print
 * into `Result`s. The discovery goes through `run_tool`, which needs no developer directory;
 * device commands go through `run_simctl`, which passes on the directory the discovery found.
 * `find_xcode` keeps one discovery outcome for the process, and `list_simulators` chains it with
 * the device listing. A run is judged in a fixed order: whether it started, whether it exited
 * cleanly, and only then its output.
 */
#include "simulator/tools.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include "agent/child_process.h"

namespace zephrin::simulator {
namespace {

std::string trimmed(std::string_view text) {
    return std::string(agent::trim_whitespace(agent::utf8_lossy(text)));
}

std::string joined(const std::string& program, const std::vector<std::string>& args) {
    std::string out = program;
    for (const auto& a : args)
        out += " " + a;
    return out;
}

// Matches on the error text, since that is where simctl names the state: "Unable to boot device in
// current state: Booted" contains "current state: Booted" and becomes success. Other errors pass
// through untouched, and the output of a good run is dropped.
Result<void> tolerated(Result<std::string> result, std::string_view benign) {
    if (result || result.error().message().find(benign) != std::string::npos)
        return ok();
    return std::move(result).error();
}

}  // namespace

ToolRunner system_tool_runner() {
    ToolRunner runner;
    runner.run = [](const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env) {
        agent::ChildCommand command{program, args, {}};
        for (const auto& [k, v] : env)
            command.env[k] = v;
        ToolOutput out;
        auto ran = agent::run_to_completion(command, agent::ChildCancel());
        if (!ran) {
            // `clean_exit` stays false here as well, so callers must test `started` first;
            // otherwise they would report the empty standard error and lose this text.
            out.started = false;
            out.start_error = ran.error().message();
            return out;
        }
        out.clean_exit = ran->success();
        out.out = std::move(ran->out);
        out.err = std::move(ran->err);
        return out;
    };
    runner.exists = [](const std::string& path) {
        std::error_code ec;
        (void)std::filesystem::status(path, ec);
        // A missing path sets `ec` too, as does a directory that may not be searched, so both
        // count as absent and nothing throws.
        return !ec;
    };
    return runner;
}

Result<std::string> run_tool(const ToolRunner& runner, const std::string& program,
                             const std::vector<std::string>& args) {
    ToolOutput out = runner.run(program, args, {});
    if (!out.started)
        return Error(program + ": " + out.start_error);
    if (!out.clean_exit) {
        std::string err = trimmed(out.err);
        return Error(err.empty() ? joined(program, args) + " failed" : err);
    }
    return trimmed(out.out);
}

Result<std::string> run_simctl(const ToolRunner& runner, const std::string& developer_dir,
                               const std::string& a, const std::string& b) {
    // xcrun picks the simctl of the directory in DEVELOPER_DIR, so the command uses the Xcode that
    // was discovered even if another one is selected.
    ToolOutput out =
        runner.run("/usr/bin/xcrun", {"simctl", a, b}, {{"DEVELOPER_DIR", developer_dir}});
    if (!out.started)
        return Error("simctl: " + out.start_error);
    if (!out.clean_exit)
        return Error(trimmed(out.err));
    return agent::utf8_lossy(out.out);
}

Result<DeveloperTools> discover_tools(const ToolRunner& runner) {
    auto dir = run_tool(runner, "/usr/bin/xcode-select", {"-p"});
    if (!dir)
        return Error(std::string(kInstallXcode));
    // xcode-select also succeeds when only the command line tools are selected, and their
    // directory has no simctl, so a printed path alone proves nothing.
    if (!runner.exists((std::filesystem::path(*dir) / "usr/bin/simctl").string()))
        return Error(std::string(kInstallXcode));
    std::string label = "Xcode";
    // The label only decorates messages, so a failed version query keeps "Xcode" instead of
    // failing the discovery. "Xcode 15.4\r\nBuild version 15F31d" is cut at the newline, loses the
    // carriage return and gives "Xcode 15.4".
    if (auto version = run_tool(runner, "/usr/bin/xcrun", {"xcodebuild", "-version"})) {
        std::string first = version->substr(0, version->find('\n'));
        if (!first.empty() && first.back() == '\r')
            first.pop_back();
        if (!first.empty())
            label = first;
    }
    return DeveloperTools{*dir, label};
}

Result<std::shared_ptr<const DeveloperTools>> find_xcode() {
    // Computed once for the process, a failure too: tools installed later need a restart.
    static std::once_flag once;
    // Filled inside `call_once`, which makes concurrent first callers wait for the running
    // discovery, so the optional holds a value when it is read below.
    static std::optional<Result<std::shared_ptr<const DeveloperTools>>> outcome;
    std::call_once(once, [] {
        auto found = discover_tools(system_tool_runner());
        if (found)
            outcome.emplace(std::make_shared<const DeveloperTools>(std::move(*found)));
        else
            outcome.emplace(std::move(found).error());
    });
    return *outcome;
}

Result<void> simctl_boot(const ToolRunner& runner, const std::string& developer_dir,
                         const std::string& udid) {
    return tolerated(run_simctl(runner, developer_dir, "boot", udid), "current state: Booted");
}

Result<void> simctl_shutdown(const ToolRunner& runner, const std::string& developer_dir,
                             const std::string& udid) {
    return tolerated(run_simctl(runner, developer_dir, "shutdown", udid),
                     "current state: Shutdown");
}

Result<std::vector<SimulatorDevice>> simctl_list_devices(const ToolRunner& runner,
                                                         const std::string& developer_dir) {
    auto out = run_simctl(runner, developer_dir, "list", "--json");
    if (!out)
        return std::move(out).error();
    return read_device_list(*out);
}

Result<std::vector<SimulatorDevice>> list_simulators() {
    auto tools = find_xcode();
    if (!tools)
        return tools.error();
    return simctl_list_devices(system_tool_runner(), (*tools)->developer_dir);
}

}  // namespace zephrin::simulator
