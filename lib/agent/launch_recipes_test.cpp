#include "agent/launch_recipes.h"

#include <gtest/gtest.h>

#include "agent/adapter_install.h"
#include "agent/orvik_install.h"
#include "agent/test_support/fake_tools.h"
#include "base/bounded_json.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

class LaunchRecipesTest : public ::testing::Test {
protected:
    TempDir root{"recipes"};
    ScopedEnv state{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    ScopedEnv path{"PATH", (root / "bin").string()};
    ScopedEnv home{"HOME", std::nullopt};

    void SetUp() override {
        testing::write_fake_npm(root / "bin");
        testing::write_script(root / "bin/node", "#!/bin/sh\n");
    }
    std::string joined() { return *join_search_path(agent_search_path()); }
};

TEST_F(LaunchRecipesTest, CodexRunsThePackageProgramWithNode) {
    auto command = prepare_adapter_command(stores, Harness::Codex, std::nullopt, ChildCancel{});
    ASSERT_TRUE(command.ok()) << command.error().to_string();
    EXPECT_EQ(command->program, root / "bin/node");
    auto install = *adapter_install_dir("@agentclientprotocol/codex-acp@2.2.2");
    EXPECT_EQ(command->args,
              (std::vector<std::string>{
                  (install / "node_modules/@agentclientprotocol/codex-acp/bin/run.js").string()}));
    EXPECT_EQ(command->env, (std::map<std::string, std::string>{{"PATH", joined()}}));
}

TEST_F(LaunchRecipesTest, BinObjectsPickTheirProgram) {
    ScopedEnv manifest("FAKE_NPM_PACKAGE_JSON", R"({"bin":{"first":7,"second":"cli/main.js"}})");
    auto codex = harness_launch_command(stores, Harness::Codex, agent_search_path(), ChildCancel{});
    ASSERT_TRUE(codex.ok()) << codex.error().to_string();
    EXPECT_EQ(std::filesystem::path(codex->args[0]).filename(), "main.js");
    auto pi = prepare_adapter_command(stores, Harness::Pi, std::nullopt, ChildCancel{});
    ASSERT_TRUE(pi.ok()) << pi.error().to_string();
    EXPECT_EQ(std::filesystem::path(pi->env.at("PI_ACP_PI_COMMAND")).filename(), "first");
    std::vector<std::string> names;
    for (const auto& [name, value] : pi->env)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"PATH", "PI_ACP_DEV", "PI_ACP_PI_COMMAND",
                                               "PI_ACP_PI_EXTENSION"}));
    EXPECT_EQ(pi->env.at("PI_ACP_DEV"), "0");
    EXPECT_EQ(std::filesystem::path(pi->args[0]).filename().string().rfind("pi-acp-", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(pi->args[0]));
    EXPECT_TRUE(std::filesystem::is_regular_file(pi->env.at("PI_ACP_PI_EXTENSION")));
}

TEST_F(LaunchRecipesTest, PiCommandNameFromPackageNameWhenBinIsText) {
    auto pi = harness_launch_command(stores, Harness::Pi, agent_search_path(), ChildCancel{});
    ASSERT_TRUE(pi.ok()) << pi.error().to_string();
    EXPECT_EQ(pi->env.at("PI_ACP_PI_COMMAND"),
              (*adapter_install_dir("@earendil-works/pi-coding-agent@1.0.4") /
               "node_modules/.bin/pi-coding-agent")
                  .string());
}

// A manifest nested deeper than any package's is unreadable, as a malformed one is.
TEST_F(LaunchRecipesTest, AManifestNestedTooDeeplyIsUnreadable) {
    ScopedEnv manifest("FAKE_NPM_PACKAGE_JSON", R"({"bin":{"first":"cli/main.js"},"x":)" +
                                                    std::string(kJsonDepthLimit, '[') +
                                                    std::string(kJsonDepthLimit, ']') + "}");
    auto r = harness_launch_command(stores, Harness::Codex, agent_search_path(), ChildCancel{});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_string().find("nesting deeper than"), std::string::npos)
        << r.error().to_string();
}

TEST_F(LaunchRecipesTest, EmptyBinHasNoProgram) {
    ScopedEnv manifest("FAKE_NPM_PACKAGE_JSON", R"({"bin":{}})");
    auto r = harness_launch_command(stores, Harness::Claude, agent_search_path(), ChildCancel{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "@agentclientprotocol/claude-agent-acp@0.95.0 has no program");
}

TEST_F(LaunchRecipesTest, WorkingFolderStaysOneArgument) {
    auto command = prepare_adapter_command(stores, Harness::Codex,
                                           std::filesystem::path("/tmp/x y"), ChildCancel{});
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(command->program, "/bin/sh");
    ASSERT_EQ(command->args.size(), 6u);
    EXPECT_EQ(command->args[0], "-c");
    EXPECT_EQ(command->args[1], R"(cd -- "$1" && shift && exec "$@")");
    EXPECT_EQ(command->args[2], "sh");
    EXPECT_EQ(command->args[3], "/tmp/x y");
    EXPECT_EQ(command->args[4], (root / "bin/node").string());
}

TEST_F(LaunchRecipesTest, MissingNode) {
    std::filesystem::remove(root / "bin/node");
    ScopedEnv only("PATH", (root / "bin").string());
    auto r = harness_launch_command(stores, Harness::Codex, {root / "bin"}, ChildCancel{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Node.js is not installed");
}

TEST_F(LaunchRecipesTest, OrvikRunsItsInstalledExecutable) {
    testing::write_script(root / "state/harnesses/orvik/0.0.20/orvik", "#!/bin/sh\n");
    auto command = prepare_adapter_command(stores, Harness::Orvik, std::nullopt, ChildCancel{});
    ASSERT_TRUE(command.ok()) << command.error().to_string();
    EXPECT_EQ(command->program, root / "state/harnesses/orvik/0.0.20/orvik");
    EXPECT_EQ(command->args, (std::vector<std::string>{"acp"}));
    auto login = orvik_login_command(stores, {"login"}, ChildCancel{});
    ASSERT_TRUE(login.ok());
    EXPECT_EQ(login->args.size(), 1u);
    ASSERT_EQ(login->env.size(), 1u);
    EXPECT_EQ(login->env[0].first, "PATH");
}

// A package's manifest is outside input: what it names to start stays inside the package.
TEST(PackageManifest, ProgramsStayInsideThePackage) {
    struct Case {
        const char* manifest;
        std::optional<std::string> program;
        std::optional<std::string> command;
    } cases[] = {
        {R"({"bin":"dist/index.js"})", "dist/index.js", "codex-acp"},
        {R"({"bin":{"pi":"cli.js","other":"x.js"}})", "cli.js", "pi"},
        {R"({"bin":{"n":1,"m":"./m.js"}})", "./m.js", "n"},
        {R"({"bin":"/usr/bin/evil"})", std::nullopt, "codex-acp"},
        {R"({"bin":"../../../../bin/sh"})", std::nullopt, "codex-acp"},
        {R"({"bin":"dist/../../x.js"})", std::nullopt, "codex-acp"},
        {R"({"bin":{"../../evil":"a.js"}})", "a.js", std::nullopt},
        {R"({"bin":{"a/b":"a.js"}})", "a.js", std::nullopt},
        {R"({"bin":{"..":"a.js"}})", "a.js", std::nullopt},
        {R"({"bin":""})", std::nullopt, "codex-acp"},
        {R"({"bin":{}})", std::nullopt, std::nullopt},
        {R"({"bin":7})", std::nullopt, std::nullopt},
        {R"({"name":"x"})", std::nullopt, std::nullopt},
        {R"([1])", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Json manifest = Json::parse(c.manifest);
        EXPECT_EQ(manifest_program(manifest), c.program) << c.manifest;
        EXPECT_EQ(manifest_command_name(manifest, "@agentclientprotocol/codex-acp"), c.command)
            << c.manifest;
    }
}

}  // namespace
}  // namespace zephrin::agent
