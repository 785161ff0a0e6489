#include "agent/upgrades/helper_scripts.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zephrin::agent
