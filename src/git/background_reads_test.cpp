// A repository whose configuration names programs (a file-system monitor, filter drivers, a text
// conversion, an external diff, a pager, a signature checker, hooks, the programs of a transport)
// runs none of them for what the program reads by itself: the status, the stashes, a discovery,
// the sides of a diff. What the user asks for (staging through the filter, a commit with its
// hook) runs them as git does.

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

// Programs that leave a mark named after themselves when run.
struct Markers {
    zephrin::testing::TempDir programs{"hostile-programs"};
    zephrin::testing::TempDir marks{"hostile-marks"};

    // An executable that marks, then runs `then` (a shell line).
    std::string make(const std::string& name, const std::string& then = "exit 1") const {
        const auto file = programs / name;
        std::ofstream(file) << "#!/bin/sh\ntouch '" << marks.path().string() << "/" << name << "'\n"
                            << then << "\n";
        ::chmod(file.c_str(), 0755);
        return file.string();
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
};

struct HostileRepo : Markers {
    TestRepo repo{"hostile-repo"};

    // A filter passes its input through; a text conversion prints the file it is given.
    std::string program(const std::string& mark) const { return make(mark, "exec cat"); }

    HostileRepo() {
        repo.init();
        repo.write("a.txt", "one\n");
        repo.write(".gitattributes", "*.txt filter=evil diff=evil\n");
        repo.commit_all("first");
        repo.git({"config", "core.fsmonitor", make("fsmonitor")});
        repo.git({"config", "filter.evil.clean", program("clean")});
        repo.git({"config", "filter.evil.smudge", program("smudge")});
        repo.git({"config", "filter.evil.required", "true"});
        repo.git({"config", "diff.evil.textconv", make("textconv", "exec cat \"$1\"")});
        repo.git({"config", "diff.evil.command", make("diff-command", "exit 0")});
        repo.git({"config", "diff.external", make("diff-external", "exit 0")});
        repo.git({"config", "core.pager", make("pager", "exec cat")});
        for (const char* command : {"status", "log", "stash", "diff", "ls-files", "cat-file"})
            repo.git({"config", std::string("pager.") + command, "true"});
        repo.git({"config", "log.showSignature", "true"});
        repo.git({"config", "gpg.program", make("gpg", "exec cat")});
        repo.git({"config", "gpg.ssh.program", make("gpg-ssh", "exec cat")});
        repo.git({"config", "gpg.x509.program", make("gpg-x509", "exec cat")});
        repo.git({"config", "credential.helper", make("credential")});
        repo.git({"config", "core.askPass", make("askpass")});
        repo.git({"config", "core.sshCommand", make("ssh")});
        for (const char* hook : {"post-index-change", "reference-transaction"}) {
            const auto file = repo / ".git/hooks" / hook;
            std::filesystem::copy_file(make(hook, "exit 0"), file);
        }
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
    EXPECT_EQ(status->stashes[0].message, "On main: signed");
}

// A partial clone fetches a missing object from its promisor remote when a read needs it; the
// transport would run what the repository names (an ssh command, the remote's upload program, an
// "ext::" command), even where it allows a protocol by name. A background read fetches nothing:
// the diff that needs the missing object fails instead.
TEST(BackgroundReads, APartialCloneFetchesNothingForARead) {
    Markers markers;
    TestRepo source{"promisor-source"};
    source.init();
    source.git({"config", "uploadpack.allowFilter", "true"});
    source.write("a.txt", "one\n");
    source.commit_all("one");
    source.git({"switch", "-q", "-c", "other"});
    source.write("a.txt", "two\n");
    source.commit_all("two");
    source.git({"switch", "-q", "main"});
    struct Case {
        std::string url;
        std::vector<std::pair<std::string, std::string>> config;
    };
    const Case cases[] = {
        {"ssh://example.invalid/repo", {{"core.sshCommand", markers.make("ssh")}}},
        {"file://" + source.path().string(),
         {{"remote.origin.uploadpack", markers.make("upload-pack")},
          {"protocol.file.allow", "always"}}},
        {"ext::" + markers.make("ext") + " %S", {{"protocol.ext.allow", "always"}}},
    };
    for (const Case& c : cases) {
        TestRepo clone{"promisor-clone"};
        source.git({"clone", "-q", "--no-local", "--filter=blob:none",
                    "file://" + source.path().string(), clone.path().string()});
        // HEAD moves to a commit whose blob was never fetched; the index keeps the checked-out one.
        clone.git({"reset", "-q", "--soft", "origin/other"});
        clone.git({"remote", "set-url", "origin", c.url});
        for (const auto& [key, value] : c.config)
            clone.git({"config", key, value});
        markers.clear();
        auto handle = clone.open();
        auto status = read_repository_status(handle);
        ASSERT_TRUE(status) << status.error().to_string();
        auto sides = load_diff_sides(handle, {handle.root, "a.txt", true});
        EXPECT_FALSE(sides) << c.url;
        EXPECT_EQ(markers.left(), std::vector<std::string>{}) << c.url;
    }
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
