/*
 * Tests the tools layer against `FakeTools`, which answers from a map of exact command lines and
 * records what was run. Each test sets answers, calls a function with a runner made from the fake
 * and checks the value or the error text. The exceptions are `find_xcode` and `list_simulators`,
 * which use the real runner and therefore expect a machine without Xcode.
 */
#include "simulator/tools.h"

#include <gtest/gtest.h>

#include <map>

namespace zephrin::simulator {
namespace {

// A fake of the developer tools: canned answers by command line, and the calls made.
struct FakeTools {
    // The key is the program and its arguments joined by spaces, then each environment entry in
    // brackets, as in "/usr/bin/xcrun simctl boot U [DEVELOPER_DIR=/dev]". A changed argument or
    // variable no longer matches, so a matching key also proves what was passed.
    std::map<std::string, ToolOutput> answers;
    std::vector<std::string> calls;
    bool simctl_exists = true;

    // The runner points back at this object, which must outlive it. Answers are looked up at call
    // time, so a change reaches runners already made.
    ToolRunner runner() {
        ToolRunner r;
        r.run = [this](const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env) {
            std::string line = program;
            for (const auto& a : args)
                line += " " + a;
            for (const auto& [k, v] : env)
                line += " [" + k + "=" + v + "]";
            calls.push_back(line);
            auto it = answers.find(line);
            if (it == answers.end()) {
                // A command without an answer looks like a program that could not be started, so
                // an unexpected call surfaces as an error.
                ToolOutput missing;
                missing.started = false;
                missing.start_error = "No such file or directory";
                return missing;
            }
            return it->second;
        };
        r.exists = [this](const std::string&) { return simctl_exists; };
        return r;
    }
};

ToolOutput clean(std::string out) {
    return ToolOutput{true, {}, true, std::move(out), {}};
}
// Started but not cleanly ended, so the caller takes the standard error path and not the start
// failure path.
ToolOutput failed(std::string err) {
    return ToolOutput{true, {}, false, {}, std::move(err)};
}

// This machine has no developer tools: the discovery fails with the views' text.
TEST(SimulatorTools, WithoutXcode) {
    FakeTools tools;
    auto found = discover_tools(tools.runner());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().to_string(), kInstallXcode);
    // The single call shows that the discovery stops at the first failure and never asks for the
    // version.
    EXPECT_EQ(tools.calls, std::vector<std::string>{"/usr/bin/xcode-select -p"});
    // The real discovery on this machine says the same, every time.
    auto real = find_xcode();
    ASSERT_FALSE(real);
    EXPECT_EQ(real.error().to_string(), kInstallXcode);
    // Answered from the outcome stored by the first call; `list_simulators` gets the same stored
    // failure and never reaches simctl.
    EXPECT_EQ(find_xcode().error().to_string(), kInstallXcode);
    EXPECT_EQ(list_simulators().error().to_string(), kInstallXcode);
}

TEST(SimulatorTools, DiscoveryAndLabel) {
    FakeTools tools;
    // The spaces in front and the newline behind check that the path is trimmed before it is used.
    tools.answers["/usr/bin/xcode-select -p"] = clean("  /Apps/Xcode.app/Contents/Developer\n");
    tools.answers["/usr/bin/xcrun xcodebuild -version"] =
        clean("Xcode 15.4\r\nBuild version 15F31d\n");
    auto found = discover_tools(tools.runner());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->developer_dir, "/Apps/Xcode.app/Contents/Developer");
    EXPECT_EQ(found->xcode_label, "Xcode 15.4");
    // The query succeeds with an empty first line, which must not replace the default label.
    tools.answers["/usr/bin/xcrun xcodebuild -version"] = clean("");
    EXPECT_EQ(discover_tools(tools.runner())->xcode_label, "Xcode");
    // xcode-select still answers, so this failure comes from the check for simctl alone.
    tools.simctl_exists = false;
    EXPECT_EQ(discover_tools(tools.runner()).error().to_string(), kInstallXcode);
}

// Running a tool: its start failure, its standard error, or "… failed" when that is empty.
TEST(SimulatorTools, RunToolTexts) {
    FakeTools tools;
    // With no answer registered the start fails, and the text names the program without its
    // arguments.
    EXPECT_EQ(run_tool(tools.runner(), "/bin/x", {"-a"}).error().to_string(),
              "/bin/x: No such file or directory");
    tools.answers["/bin/x -a"] = failed("  broken\n");
    EXPECT_EQ(run_tool(tools.runner(), "/bin/x", {"-a"}).error().to_string(), "broken");
    tools.answers["/bin/x -a"] = failed("");
    EXPECT_EQ(run_tool(tools.runner(), "/bin/x", {"-a"}).error().to_string(), "/bin/x -a failed");
}

// simctl runs through xcrun with DEVELOPER_DIR; booting a running device and shutting down a
// stopped one succeed, other failures pass on unchanged, an empty standard error included.
TEST(SimulatorTools, BootAndShutdown) {
    FakeTools tools;
    const std::string boot = "/usr/bin/xcrun simctl boot U [DEVELOPER_DIR=/dev]";
    const std::string down = "/usr/bin/xcrun simctl shutdown U [DEVELOPER_DIR=/dev]";
    tools.answers[boot] = clean("");
    EXPECT_TRUE(simctl_boot(tools.runner(), "/dev", "U"));
    tools.answers[boot] = failed("Unable to boot device in current state: Booted");
    EXPECT_TRUE(simctl_boot(tools.runner(), "/dev", "U"));
    tools.answers[boot] = failed("Invalid device: U");
    EXPECT_EQ(simctl_boot(tools.runner(), "/dev", "U").error().to_string(), "Invalid device: U");
    tools.answers[down] = failed("Unable to shutdown device in current state: Shutdown");
    EXPECT_TRUE(simctl_shutdown(tools.runner(), "/dev", "U"));
    // An empty text does not contain the tolerated state, so it stays a failure.
    tools.answers[down] = failed("");
    auto empty = simctl_shutdown(tools.runner(), "/dev", "U");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "");
    // The other directory changes the bracketed part of the key, so the answer for "/dev" does not
    // match and the start fails.
    EXPECT_EQ(simctl_boot(tools.runner(), "/none", "U").error().to_string(),
              "simctl: No such file or directory");
}

TEST(SimulatorTools, ListDevicesReadsSimctl) {
    FakeTools tools;
    // "list" and "--json" fill the two argument places that otherwise hold a command and a UDID.
    tools.answers["/usr/bin/xcrun simctl list --json [DEVELOPER_DIR=/dev]"] = clean(
        R"({"runtimes":[{"identifier":"r","name":"iOS 18","version":"18.0","platform":"iOS"}],)"
        R"("devices":{"r":[{"udid":"U","name":"iPhone","state":"Booted","isAvailable":true}]}})");
    auto devices = simctl_list_devices(tools.runner(), "/dev");
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_TRUE(devices->front().booted);
}

}  // namespace
}  // namespace zephrin::simulator
