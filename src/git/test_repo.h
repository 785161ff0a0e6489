#pragma once

// A throwaway repository for tests of the git layer and the views over it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// A git on the PATH in front of the real one: every run leaves "<read>.started" in a folder, where
// <read> names what it asks (toplevel, gitdir, commondir, listing, status, for-each-ref,
// attributes, remote, stash, ls-files, cat-file, batch for a `cat-file --batch`). A file
// "wait-<read>" there names reads that must have started before this one answers; after 5 s without
// them it leaves "<read>.alone" and answers anyway. A file "fail-<read>" makes it refuse with
// "<read> refused" on standard error, and a file "answer-<read>" is printed in place of git's
// answer. A file "after-<read>" is a shell script run once git has answered (where `$marks` names
// the folder, so that it can leave marks of its own for the waits).
class WrappedGit {
public:
    WrappedGit() {
        std::string real;
        const char* path = std::getenv("PATH");
        std::stringstream dirs(path ? path : "/usr/bin:/bin");
        for (std::string dir; real.empty() && std::getline(dirs, dir, ':');)
            if (!dir.empty() && ::access((dir + "/git").c_str(), X_OK) == 0)
                real = dir + "/git";
        const auto script = bin_ / "git";
        std::ofstream(script)
            << "#!/bin/sh\n"
            << "marks='" << marks_.path().string() << "'\n"
            << "sub= ; skip=0\n"
            << "for a in \"$@\"; do\n"
            << "  if [ $skip = 1 ]; then skip=0; continue; fi\n"
            << "  case \"$a\" in -c|-C) skip=1 ;; -*) ;; *) sub=$a; break ;; esac\n"
            << "done\n"
            << "case \"$*\" in\n"
            << "  *--show-toplevel*) sub=toplevel ;;\n"
            << "  *--absolute-git-dir*) sub=gitdir ;;\n"
            << "  *--git-common-dir*) sub=commondir ;;\n"
            << "  *--list*) sub=listing ;;\n"
            << "  *core.attributesFile*) sub=attributes ;;\n"
            << "  *--batch*) sub=batch ;;\n"
            << "esac\n"
            << "touch \"$marks/$sub.started\"\n"
            << "if [ -e \"$marks/fail-$sub\" ]; then echo \"$sub refused\" >&2; exit 2; fi\n"
            << "if [ -e \"$marks/answer-$sub\" ]; then cat >/dev/null; cat \"$marks/answer-$sub\"; "
               "exit 0; fi\n"
            << "if [ -e \"$marks/wait-$sub\" ]; then\n"
            << "  n=0\n"
            << "  while :; do\n"
            << "    all=1\n"
            << "    for w in $(cat \"$marks/wait-$sub\"); do\n"
            << "      [ -e \"$marks/$w.started\" ] || all=0\n"
            << "    done\n"
            << "    [ $all = 1 ] && break\n"
            << "    n=$((n + 1))\n"
            << "    if [ $n -ge 100 ]; then touch \"$marks/$sub.alone\"; break; fi\n"
            << "    sleep 0.05\n"
            << "  done\n"
            << "fi\n"
            << "if [ -e \"$marks/after-$sub\" ]; then\n"
            << "  '" << real << "' \"$@\"; rc=$?\n"
            << "  . \"$marks/after-$sub\"\n"
            << "  exit $rc\n"
            << "fi\n"
            << "exec '" << real << "' \"$@\"\n";
        ::chmod(script.c_str(), 0755);
        override_git_path_for_testing(bin_.path().string() + ":/usr/bin:/bin");
    }
    ~WrappedGit() { override_git_path_for_testing(std::nullopt); }

    void wait(const std::string& read, const std::string& for_reads) const {
        std::ofstream(marks_ / ("wait-" + read)) << for_reads << "\n";
    }
    void fail(const std::string& read) const { std::ofstream(marks_ / ("fail-" + read)); }
    // Answers `read` with `output` (its input read and dropped) instead of asking git.
    void answer(const std::string& read, const std::string& output) const {
        std::ofstream(marks_ / ("answer-" + read), std::ios::binary) << output;
    }
    // Runs `script` (shell) after each `read` has answered.
    void after(const std::string& read, const std::string& script) const {
        std::ofstream(marks_ / ("after-" + read)) << script << "\n";
    }
    bool started(const std::string& read) const {
        return std::filesystem::exists(marks_ / (read + ".started"));
    }
    bool alone(const std::string& read) const {
        return std::filesystem::exists(marks_ / (read + ".alone"));
    }
    void reset() const {
        for (const auto& e : std::filesystem::directory_iterator(marks_.path()))
            std::filesystem::remove(e.path());
    }

private:
    zephrin::testing::TempDir bin_{"wrapped-git"};
    zephrin::testing::TempDir marks_{"wrapped-git-marks"};
};

}  // namespace zephrin::git::testing
