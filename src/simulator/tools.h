#pragma once

// The only contact with the developer tools' programs: finding the developer directory once per
// process, booting and shutting down a device through simctl, and reading its device list. On a
// machine without the tools (every Linux machine) the discovery fails with the text the views
// show. Everything here blocks on child processes: background threads only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "simulator/device.h"

namespace zephrin::simulator {

inline constexpr std::string_view kInstallXcode = "Install Xcode to use the iOS Simulator";

struct DeveloperTools {
    std::string developer_dir;
    // The first line of `xcodebuild -version`, or "Xcode"; used only inside messages.
    std::string xcode_label;
};

// What a program run gave: its exit, standard output and standard error, or a start failure.
struct ToolOutput {
    bool started{true};
    std::string start_error;
    bool clean_exit{false};
    std::string out;
    std::string err;
};

// Runs a program with arguments and extra environment, waiting for it; the seam tests replace.
struct ToolRunner {
    std::function<ToolOutput(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env)>
        run;
    // Whether a path exists (following links).
    std::function<bool(const std::string& path)> exists;
};
// Child processes and the real file system.
ToolRunner system_tool_runner();

// The trimmed standard output of a program, or its failure text.
Result<std::string> run_tool(const ToolRunner& runner, const std::string& program,
                             const std::vector<std::string>& args);
// simctl's standard output (untrimmed), or its trimmed standard error (which may be empty).
Result<std::string> run_simctl(const ToolRunner& runner, const std::string& developer_dir,
                               const std::string& a, const std::string& b);

// The discovery itself, without the process-wide memory.
Result<DeveloperTools> discover_tools(const ToolRunner& runner);
// The process-wide outcome: discovered once, on first use, failure included.
Result<std::shared_ptr<const DeveloperTools>> find_xcode();

// Booting a running device and shutting down a stopped one count as success.
Result<void> simctl_boot(const ToolRunner& runner, const std::string& developer_dir,
                         const std::string& udid);
Result<void> simctl_shutdown(const ToolRunner& runner, const std::string& developer_dir,
                             const std::string& udid);
Result<std::vector<SimulatorDevice>> simctl_list_devices(const ToolRunner& runner,
                                                         const std::string& developer_dir);
// The discovery, then the device list; the discovery's failure text when it failed.
Result<std::vector<SimulatorDevice>> list_simulators();

}  // namespace zephrin::simulator
