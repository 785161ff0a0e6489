// A repository whose configuration names programs (a file-system monitor, filter drivers, a text
// conversion, a signature checker) runs none of them for what the program reads by itself: the
// status, a discovery, the sides of a diff. What the user asks for (staging through the filter,
// a commit with its hook) runs them as git does.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "git/diff_sides.h"
#include "git/operations.h"
#include "git/test_repo.h"

namespace zephrin::git {
namespace {

using testing::TestRepo;

struct HostileRepo {
    TestRepo repo{"hostile-repo"};
    zephrin::testing::TempDir programs{"hostile-programs"};
    zephrin::testing::TempDir marks{"hostile-marks"};

    // A script that leaves a mark named after its first argument and passes its input through.
    std::string program(const std::string& mark) const {
        return "sh " + (programs / "evil.sh").string() + " " + mark;
    }
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(marks.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void clear() const {
        for (const auto& name : left())
            std::filesystem::remove(marks / name);
    }

    HostileRepo() {
        std::ofstream(programs / "evil.sh")
            << "touch '" << marks.path().string() << "'/\"$1\"\ncat\n";
        // The monitor is run as a program of its own, not through the shell.
        const auto monitor = programs / "monitor";
        std::ofstream(monitor) << "#!/bin/sh\ntouch '" << marks.path().string()
                               << "/fsmonitor'\nexit 1\n";
        ::chmod(monitor.c_str(), 0755);
        repo.init();
        repo.write("a.txt", "one\n");
        repo.write(".gitattributes", "*.txt filter=evil diff=evil\n");
        repo.commit_all("first");
        repo.git({"config", "core.fsmonitor", monitor.string()});
        repo.git({"config", "filter.evil.clean", program("clean")});
        repo.git({"config", "filter.evil.smudge", program("smudge")});
        repo.git({"config", "filter.evil.required", "true"});
        repo.git({"config", "diff.evil.textconv", program("textconv")});
        repo.git({"config", "log.showSignature", "true"});
        repo.git({"config", "gpg.program", program("gpg")});
        // A signed stash: listing the stashes with signatures shown would ask gpg about it.
        const std::string tree = repo.git({"rev-parse", "HEAD^{tree}"});
        const std::string head = repo.git({"rev-parse", "HEAD"});
        repo.write("signed.commit", "tree " + tree + "parent " + head +
                                        "author A <a@example.com> 0 +0000\n"
                                        "committer A <a@example.com> 0 +0000\n"
                                        "gpgsig -----BEGIN PGP SIGNATURE-----\n"
                                        " \n iQEzBAABCAAdFiEE\n -----END PGP SIGNATURE-----\n"
                                        "\nOn main: signed\n");
        std::string stash = repo.git({"hash-object", "-t", "commit", "-w", "signed.commit"});
        stash.pop_back();
        std::filesystem::remove(repo / "signed.commit");
        repo.git({"update-ref", "--create-reflog", "-m", "On main: signed", "refs/stash", stash});
        // Changed since the index was written: a status must look at its content.
        repo.write("a.txt", "two\n");
        clear();
    }
};

TEST(BackgroundReads, AHostileConfigurationRunsNothingWhileTheRepositoryIsOnlyRead) {
    HostileRepo hostile;
    auto handle = hostile.repo.open();
    auto status = read_repository_status(handle);
    ASSERT_TRUE(status) << status.error().to_string();
    ASSERT_EQ(status->stashes.size(), 1u);
    ASSERT_FALSE(status->files.empty());
    for (bool staged : {false, true}) {
        auto sides = load_diff_sides(handle, {handle.root, "a.txt", staged});
        ASSERT_TRUE(sides) << sides.error().to_string();
        if (!staged) {
            EXPECT_EQ((*sides)->new_text, "two\n") << "read as it is, through no filter";
        }
    }
    EXPECT_EQ(hostile.left(), std::vector<std::string>{});
}

// A submodule's configuration names its own filters: the status compares the submodule's commit
// and does not read its files through them. A new commit in it still shows.
TEST(BackgroundReads, ASubmodulesFiltersDoNotRunForTheStatus) {
    HostileRepo hostile;
    TestRepo inner{"hostile-inner"};
    inner.init();
    inner.write("f.txt", "x\n");
    inner.write(".gitattributes", "*.txt filter=inner\n");
    inner.commit_all("inner");
    hostile.repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q",
                      inner.path().string(), "sub"});
    hostile.repo.git({"commit", "-q", "-m", "with sub"});
    agent::ChildCommand config = git_command(hostile.repo / "sub");
    config.args.insert(config.args.end(),
                       {"config", "filter.inner.clean", hostile.program("inner-clean")});
    ASSERT_TRUE(run_git_blocking(config, std::nullopt, CancellationToken(), kRunTimeout));
    hostile.repo.write("sub/f.txt", "y\n");
    hostile.clear();
    auto handle = hostile.repo.open();
    auto status = read_repository_status(handle);
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(hostile.left(), std::vector<std::string>{});
    agent::ChildCommand commit = git_command(hostile.repo / "sub");
    commit.args.insert(commit.args.end(),
                       {"-c", "filter.inner.clean=cat", "-c", "user.name=T", "-c",
                        "user.email=t@example.com", "commit", "-q", "-a", "-m", "moved"});
    ASSERT_TRUE(run_git_blocking(commit, std::nullopt, CancellationToken(), kRunTimeout));
    handle.shared->status_generation.fetch_add(1);
    auto moved = read_repository_status(handle);
    ASSERT_TRUE(moved);
    EXPECT_NE(std::find_if(moved->files.begin(), moved->files.end(),
                           [](const FileStatus& f) { return f.path == "sub"; }),
              moved->files.end());
}

TEST(BackgroundReads, WhatTheUserAsksForRunsAsGitRunsIt) {
    HostileRepo hostile;
    auto handle = hostile.repo.open();
    const auto hook = hostile.repo / ".git/hooks/pre-commit";
    std::ofstream(hook) << "#!/bin/sh\ntouch '" << hostile.marks.path().string() << "/hook'\n";
    ::chmod(hook.c_str(), 0755);
    auto staged = run_git_operation(handle, StageOp{{"a.txt"}});
    ASSERT_TRUE(staged.result) << staged.result.error().to_string();
    auto committed = run_git_operation(handle, CommitOp{"Through the filter"});
    ASSERT_TRUE(committed.result) << committed.result.error().to_string();
    const auto left = hostile.left();
    EXPECT_NE(std::find(left.begin(), left.end(), "clean"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), "hook"), left.end());
}

TEST(FilterDriversIn, NamesEachFilterOfAConfigurationListingOnce) {
    using namespace std::string_literals;
    const std::string listing =
        "core.bare\nfalse\0filter.lfs.clean\ngit-lfs clean\0"
        "filter.lfs.process\ngit-lfs filter-process\0"
        "filter.a.b=c.smudge\nx\0filter.required\0user.name\nA\0"s;
    EXPECT_EQ(filter_drivers_in(listing), (std::vector<std::string>{"lfs", "a.b=c"}));
    EXPECT_TRUE(filter_drivers_in("").empty());
}

// Only a configuration with no line-end conversion and a trusted executable bit stores a file
// as its bytes; the last setting of a key wins, and a key without a value is true.
TEST(WorktreeBytesKeptIn, AConfigurationThatConvertsNothing) {
    using namespace std::string_literals;
    const std::pair<std::string, bool> cases[] = {
        {""s, true},
        {"core.filemode\ntrue\0core.autocrlf\nfalse\0"s, true},
        {"core.autocrlf\ntrue\0"s, false},
        {"core.autocrlf\ninput\0"s, false},
        {"core.autocrlf\0"s, false},
        {"core.autocrlf\ntrue\0core.autocrlf\nOff\0"s, true},
        {"core.filemode\nfalse\0"s, false},
        {"core.filemode\n0\0"s, false},
        {"user.autocrlf\ntrue\0"s, true},
    };
    for (const auto& [listing, kept] : cases)
        EXPECT_EQ(worktree_bytes_kept_in(listing), kept) << listing;
}

}  // namespace
}  // namespace zephrin::git
