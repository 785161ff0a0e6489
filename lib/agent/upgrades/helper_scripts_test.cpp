#include "agent/upgrades/helper_scripts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "agent/adapter_install.h"
#include "agent/catalog/model_catalog.h"
#include "agent/limits/account_limits.h"
#include "agent/test_support/fake_tools.h"
#include "agent/test_support/real_claude_adapter.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// A state folder whose Claude install folder holds the real pinned packages, and a stand-in for
// the Claude Code program the SDK starts: it notes that it ran and fails with a message of its own.
// A script that reaches the stand-in has found and loaded the real adapter and SDK.
struct RealClaudeInstall {
    TempDir dir{"real-claude"};
    ScopedEnv state{"ZEPHRIN_STATE_DIR", (dir.path() / "state").string()};
    ScopedEnv program{"CLAUDE_CODE_EXECUTABLE", (dir.path() / "claude").string()};
    std::filesystem::path marker = dir.path() / "claude-ran";

    std::string lay_out() {
        testing::write_script(dir.path() / "claude", "#!/bin/sh\necho ran >> '" + marker.string() +
                                                         "'\necho 'stand-in Claude Code "
                                                         "refused' >&2\nexit 3\n");
        auto install = adapter_install_dir(*adapter_package_spec(Harness::Claude));
        if (!install)
            return install.error().to_string();
        return testing::lay_out_real_claude_adapter(*install);
    }
    bool program_ran() const { return std::filesystem::exists(marker); }
};

// The model catalog of Claude is read through the adapter package, which exports its entry for
// `import` only: the script resolves it as an import does and gets as far as the Claude program.
TEST(HelperScriptsOnRealPackages, TheClaudeCatalogLoadsTheAdapterAndTheSdk) {
    RealClaudeInstall real;
    const std::string missing = real.lay_out();
    ASSERT_EQ(missing, "");
    AgentStores stores;
    ChildCancel cancel;
    auto command = model_catalog_command(stores, Harness::Claude, real.dir.path(), cancel);
    ASSERT_TRUE(command) << command.error().to_string();
    auto ran = run_to_completion(command->command, cancel, command->cwd);
    ASSERT_TRUE(ran) << ran.error().to_string();
    EXPECT_FALSE(ran->success());
    EXPECT_TRUE(real.program_ran()) << ran->err;
    EXPECT_NE(ran->err.find("stand-in Claude Code refused"), std::string::npos) << ran->err;
    EXPECT_EQ(ran->err.find("exports"), std::string::npos) << ran->err;
}

// The usage helper asks the real SDK for the plan usage; the program's refusal is its error.
TEST(HelperScriptsOnRealPackages, TheClaudeUsageReachesTheSdkAndReportsItsFailure) {
    RealClaudeInstall real;
    const std::string missing = real.lay_out();
    ASSERT_EQ(missing, "");
    AgentStores stores;
    auto usage = read_account_limits(stores, Harness::Claude, ChildCancel{});
    ASSERT_FALSE(usage);
    EXPECT_TRUE(real.program_ran()) << usage.error().to_string();
    const std::string error = usage.error().to_string();
    EXPECT_NE(error.find("stand-in Claude Code refused"), std::string::npos) << error;
    EXPECT_EQ(error.find("is not a function"), std::string::npos) << error;
}

// Claude's history is read through the SDK's session import: of the session's user entries, the
// ones no person typed (here a meta entry) are named, the typed one is not.
TEST(HelperScriptsOnRealPackages, TheClaudeHistoryNamesTheUserEntriesNoPersonTyped) {
    RealClaudeInstall real;
    const std::string missing = real.lay_out();
    ASSERT_EQ(missing, "");
    ScopedEnv home("HOME", real.dir.path().string());
    ScopedEnv config("CLAUDE_CONFIG_DIR", std::nullopt);
    const std::string session = "3f2b8a9e-1c4d-4e5f-9a6b-7c8d9e0f1a2b";
    const std::filesystem::path cwd = real.dir.path() / "project";
    std::filesystem::create_directories(cwd);
    std::string key = cwd.string();
    for (char& c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '-';
    const std::filesystem::path folder = real.dir.path() / ".claude/projects" / key;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (session + ".jsonl"))
        << R"({"type":"user","uuid":"aaaaaaaa-0000-4000-8000-000000000001","parentUuid":null,)"
           R"("sessionId":")"
        << session << R"(","message":{"role":"user","content":"hello"}})"
        << "\n"
        << R"({"type":"user","uuid":"aaaaaaaa-0000-4000-8000-000000000002","parentUuid":)"
           R"("aaaaaaaa-0000-4000-8000-000000000001","isMeta":true,"sessionId":")"
        << session << R"(","message":{"role":"user","content":"caveat"}})"
        << "\n";
    auto install = adapter_install_dir(*adapter_package_spec(Harness::Claude));
    ASSERT_TRUE(install);
    const std::filesystem::path script = real.dir.path() / "claude-history.mjs";
    std::ofstream(script) << helper_script(HelperScript::ClaudeHistory);
    const std::filesystem::path request = real.dir.path() / "request.json";
    std::ofstream(request) << R"({"operation":"non-human-users","session":")" << session
                           << R"(","cwd":")" << cwd.string() << R"("})";
    ChildCommand command;
    command.program = "/bin/sh";
    command.args = {
        "-c", "exec node \"$0\" \"$1\" < \"$2\"", script.string(),
        adapter_package_json(*install, "@agentclientprotocol/claude-agent-acp").string(),
        request.string()};
    auto ran = run_to_completion(command, ChildCancel{});
    ASSERT_TRUE(ran) << ran.error().to_string();
    ASSERT_TRUE(ran->success()) << ran->err;
    EXPECT_EQ(Json::parse(ran->out),
              Json::parse(R"({"uuids":["aaaaaaaa-0000-4000-8000-000000000002"]})"));
}

}  // namespace
}  // namespace zephrin::agent
