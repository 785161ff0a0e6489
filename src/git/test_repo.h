#pragma once

// A throwaway repository for tests of the git layer and the views over it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/testing/env.h"
#include "git/repository.h"

namespace zephrin::git::testing {

class TestRepo {
public:
    explicit TestRepo(std::string_view tag = "repo") : dir_(tag) {}

    const Path& path() const { return dir_.path(); }
    Path operator/(std::string_view child) const { return dir_ / child; }

    // Runs git in the repository; fails the test when git refuses.
    std::string git(std::vector<std::string> args) const {
        agent::ChildCommand c = git_command(path());
        c.args.insert(c.args.end(), args.begin(), args.end());
        auto out = run_git_blocking(c, std::nullopt, CancellationToken(), std::chrono::seconds(30));
        EXPECT_TRUE(out) << out.error().to_string();
        if (!out)
            return {};
        auto checked = git_check_exit(*out);
        EXPECT_TRUE(checked) << checked.error().to_string();
        return checked ? *checked : std::string();
    }
    void init() const {
        git({"init", "-q", "-b", "main"});
        git({"config", "user.name", "Test"});
        git({"config", "user.email", "test@example.com"});
        git({"config", "commit.gpgsign", "false"});
    }
    void write(std::string_view name, std::string_view text) const {
        std::filesystem::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    void commit_all(const std::string& message) const {
        git({"add", "--all"});
        git({"commit", "-q", "-m", message});
    }
    Repository open() const {
        auto found = discover_repository(path(), CancellationToken());
        EXPECT_TRUE(found && *found);
        return found && *found ? **found : Repository{};
    }

private:
    zephrin::testing::TempDir dir_;
};

}  // namespace zephrin::git::testing
