#include "agent/pool/launcher.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zephrin::agent {
namespace {

// Hands out one fixed adapter command, as a harness's launch recipe would.
class FixedCommandLauncher : public HarnessLauncher {
public:
    LaunchCommand command;
    std::vector<std::filesystem::path> dirs{"/opt/node/bin", "/home/u/.local/bin"};
    std::optional<std::string> adapter_package_spec(Harness) const override { return std::nullopt; }
    std::vector<std::filesystem::path> agent_search_path() const override { return dirs; }
    Result<LaunchCommand> harness_launch_command(Harness) const override { return command; }
    Result<TerminalCommand> orvik_login_command(std::vector<std::string>) const override {
        return Error("no orvik here");
    }
};

// The adapter finds node and the harness on the agent's search path, whatever PATH its recipe
// set, and a chat with a folder runs its adapter there: through /bin/sh, which enters the folder
// and then becomes the adapter with its own arguments.
TEST(RunCliInDirectory, TheAdapterGetsTheSearchPathAndRunsInTheChatsFolder) {
    const EnvPairs with_path{{"A", "1"}, {"PATH", "/usr/bin"}, {"B", "2"}};
    const std::string path = "/opt/node/bin:/home/u/.local/bin";
    struct Case {
        const char* name;
        EnvPairs env;
        std::optional<std::filesystem::path> directory;
        LaunchCommand expected;
    } cases[] = {
        {"a PATH of its own is replaced in its place",
         with_path,
         std::nullopt,
         {"/usr/bin/node", {"adapter.js", "--acp"}, {{"A", "1"}, {"PATH", path}, {"B", "2"}}}},
        {"no PATH: one is added",
         {{"A", "1"}},
         std::nullopt,
         {"/usr/bin/node", {"adapter.js", "--acp"}, {{"A", "1"}, {"PATH", path}}}},
        {"an empty folder is no folder",
         {},
         std::filesystem::path(),
         {"/usr/bin/node", {"adapter.js", "--acp"}, {{"PATH", path}}}},
        {"a folder",
         {},
         std::filesystem::path("/work/my project"),
         {"/bin/sh",
          {"-c", "cd -- \"$1\" && shift && exec \"$@\"", "sh", "/work/my project", "/usr/bin/node",
           "adapter.js", "--acp"},
          {{"PATH", path}}}},
    };
    for (const Case& c : cases) {
        FixedCommandLauncher launcher;
        launcher.command = {"/usr/bin/node", {"adapter.js", "--acp"}, c.env};
        auto got = run_cli_in_directory(launcher, Harness::Orvik, c.directory);
        ASSERT_TRUE(got.ok()) << c.name;
        EXPECT_EQ(got->program, c.expected.program) << c.name;
        EXPECT_EQ(got->args, c.expected.args) << c.name;
        EXPECT_EQ(got->env, c.expected.env) << c.name;
    }
}

// The wrapped command really starts in the folder, with the adapter's arguments as they were.
TEST(RunCliInDirectory, TheWrappedCommandStartsInTheFolder) {
    FixedCommandLauncher launcher;
    launcher.command = {"/bin/sh", {"-c", "pwd; echo \"$0|$1\"", "a b", "c"}, {}};
    auto got = run_cli_in_directory(launcher, Harness::Codex, std::filesystem::path("/usr/lib"));
    ASSERT_TRUE(got.ok());
    std::string script = "'" + got->program + "'";
    for (const auto& a : got->args) {
        std::string quoted;
        for (char ch : a)
            quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        script += " '" + quoted + "'";
    }
    FILE* out = ::popen(script.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, out))
        text.append(buf, n);
    EXPECT_EQ(::pclose(out), 0);
    EXPECT_EQ(text, "/usr/lib\na b|c\n");
}

// A search path that cannot be written as PATH starts nothing.
TEST(RunCliInDirectory, ASearchPathWithAColonStartsNothing) {
    FixedCommandLauncher launcher;
    launcher.command = {"/usr/bin/node", {}, {}};
    launcher.dirs = {"/opt/a:b"};
    EXPECT_FALSE(run_cli_in_directory(launcher, Harness::Pi, std::nullopt).ok());
}

}  // namespace
}  // namespace zephrin::agent
