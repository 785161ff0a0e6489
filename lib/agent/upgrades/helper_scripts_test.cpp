#include "agent/upgrades/helper_scripts.h"

#include <gtest/gtest.h>

#include <array>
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

// Newer adapter releases export only their server from the package entry, no settings reader:
// the catalog still reaches the Claude program through the SDK.
TEST(HelperScriptsOnRealPackages, TheClaudeCatalogNeedsNoSettingsReaderFromTheAdapter) {
    RealClaudeInstall real;
    const std::string missing = real.lay_out();
    ASSERT_EQ(missing, "");
    auto install = adapter_install_dir(*adapter_package_spec(Harness::Claude));
    ASSERT_TRUE(install);
    const auto entry =
        *install / "node_modules" / "@agentclientprotocol" / "claude-agent-acp" / "dist" / "lib.js";
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ofstream(entry, std::ios::trunc) << "export function serveAcp() {}\n";
    AgentStores stores;
    ChildCancel cancel;
    auto command = model_catalog_command(stores, Harness::Claude, real.dir.path(), cancel);
    ASSERT_TRUE(command) << command.error().to_string();
    auto ran = run_to_completion(command->command, cancel, command->cwd);
    ASSERT_TRUE(ran) << ran.error().to_string();
    EXPECT_TRUE(real.program_ran()) << ran->err;
    EXPECT_EQ(ran->err.find("not a constructor"), std::string::npos) << ran->err;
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

// A Claude session saved as Claude saves it, in the projects folder of a home of the test's own,
// and the history script run on it against the real packages, as the application runs it.
struct SavedClaudeSession {
    RealClaudeInstall& real;
    ScopedEnv home{"HOME", real.dir.path().string()};
    ScopedEnv config{"CLAUDE_CONFIG_DIR", std::nullopt};
    std::string session = "3f2b8a9e-1c4d-4e5f-9a6b-7c8d9e0f1a2b";
    std::filesystem::path cwd = real.dir.path() / "project";

    std::filesystem::path folder() const {
        std::string key = cwd.string();
        for (char& c : key)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '-';
        return real.dir.path() / ".claude/projects" / key;
    }
    // Entries of (uuid suffix, type, extra members, content JSON), each the child of the one
    // before.
    void write(const std::vector<std::array<std::string, 4>>& entries) {
        std::filesystem::create_directories(cwd);
        std::filesystem::create_directories(folder());
        std::ofstream out(folder() / (session + ".jsonl"));
        std::string parent = "null";
        for (const auto& [suffix, type, extra, content] : entries) {
            const std::string uuid = "\"aaaaaaaa-0000-4000-8000-00000000000" + suffix + "\"";
            out << R"({"type":")" << type << R"(","uuid":)" << uuid << R"(,"parentUuid":)" << parent
                << extra << R"(,"sessionId":")" << session << R"(","cwd":")" << cwd.string()
                << R"(","message":{"role":")" << type << R"(","content":)" << content << "}}\n";
            parent = uuid;
        }
    }
    // Runs the script on `request` (the application adds the session and the folder).
    Result<ProcessOutput> run(Json request) {
        request["session"] = session;
        request["cwd"] = cwd.string();
        auto install = adapter_install_dir(*adapter_package_spec(Harness::Claude));
        if (!install)
            return install.error();
        const std::filesystem::path script = real.dir.path() / "claude-history.mjs";
        std::ofstream(script) << helper_script(HelperScript::ClaudeHistory);
        const std::filesystem::path file = real.dir.path() / "request.json";
        std::ofstream(file) << request.dump();
        ChildCommand command;
        command.program = "/bin/sh";
        command.args = {
            "-c", "exec node \"$0\" \"$1\" < \"$2\"", script.string(),
            adapter_package_json(*install, "@agentclientprotocol/claude-agent-acp").string(),
            file.string()};
        return run_to_completion(command, ChildCancel{});
    }
};

// Claude's history is read through the SDK's session import: of the session's user entries, the
// ones no person typed (here a meta entry) are named, the typed one is not.
TEST(HelperScriptsOnRealPackages, TheClaudeHistoryNamesTheUserEntriesNoPersonTyped) {
    RealClaudeInstall real;
    const std::string missing = real.lay_out();
    ASSERT_EQ(missing, "");
    SavedClaudeSession saved{real};
    saved.write(
        {{"1", "user", "", R"("hello")"}, {"2", "user", R"(,"isMeta":true)", R"("caveat")"}});
    auto ran = saved.run(Json{{"operation", "non-human-users"}});
    ASSERT_TRUE(ran) << ran.error().to_string();
    ASSERT_TRUE(ran->success()) << ran->err;
    EXPECT_EQ(Json::parse(ran->out),
              Json::parse(R"({"uuids":["aaaaaaaa-0000-4000-8000-000000000002"]})"));
}

// Editing an earlier Claude message forks the saved session just before it: the prompts sent are
// matched with Claude's saved user messages, and the new session ends with the reply before the
// edited message. Prompts that do not match Claude's messages leave everything as it was.
TEST(HelperScriptsOnRealPackages, TheClaudeHistoryForksJustBeforeTheEditedMessage) {
    RealClaudeInstall real;
    const std::string missing = real.lay_out();
    ASSERT_EQ(missing, "");
    SavedClaudeSession saved{real};
    saved.write({{"1", "user", "", R"("first")"},
                 {"2", "assistant", "", R"([{"type":"text","text":"one"}])"},
                 {"3", "user", "", R"([{"type":"text","text":"second"}])"},
                 {"4", "assistant", "", R"([{"type":"text","text":"two"}])"}});
    auto text = [](const std::string& t) { return Json::array({{{"type", "text"}, {"text", t}}}); };
    auto fork = [&](const std::string& second) {
        Json target = {{"message", nullptr},
                       {"after", nullptr},
                       {"before", nullptr},
                       {"index", 1},
                       {"prompts", Json::array({text("first"), text(second)})}};
        return saved.run(Json{{"target", target}});
    };

    auto ran = fork("second");
    ASSERT_TRUE(ran) << ran.error().to_string();
    ASSERT_TRUE(ran->success()) << ran->err;
    Json answer = Json::parse(ran->out);
    ASSERT_TRUE(answer.is_string()) << ran->out;
    std::ifstream branch(saved.folder() / (answer.get<std::string>() + ".jsonl"));
    ASSERT_TRUE(branch) << answer;
    std::stringstream lines;
    lines << branch.rdbuf();
    EXPECT_NE(lines.str().find(R"("text":"one")"), std::string::npos) << lines.str();
    EXPECT_EQ(lines.str().find("second"), std::string::npos) << lines.str();

    auto changed = fork("something else");
    ASSERT_TRUE(changed) << changed.error().to_string();
    EXPECT_FALSE(changed->success());
    EXPECT_EQ(std::string(trim_whitespace(changed->err)),
              "The sent message could not be matched to Claude's saved history. Reopen the "
              "conversation before editing.");
}

}  // namespace
}  // namespace zephrin::agent
