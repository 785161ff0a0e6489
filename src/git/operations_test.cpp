/*
 * Runs git operations against real repositories made for each test and checks three things: the
 * error text, the status that comes back, and what git itself then reports. Most tests build a
 * history with `TestRepo`, open a handle, pass it with an operation to `run_git_operation`, and
 * read the outcome through `run_error`. The order of steps matters, because later operations in a
 * test start from the index, branch and stashes that earlier ones left. Where the outcome alone
 * could mislead, a direct git command confirms the effect, or its absence.
 */
#include "git/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "git/commands.h"
#include "git/failure.h"
#include "git/test_repo.h"

namespace zephrin::git {
namespace {

using testing::TestRepo;

// Success gives an empty string, so comparing with an expected message also fails when an
// operation unexpectedly succeeds.
std::string run_error(const OperationOutcome& o) {
    return o.result ? std::string() : o.result.error().to_string();
}

TEST(RunGitOperation, StagesAndCommitsTheMessageAsTyped) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    // The handle is passed by value, so a deadline set inside one operation stays in that
    // operation's copy and the same handle can serve the next one.
    auto handle = repo.open();
    // Nothing is staged yet either, so this error also pins the order of the checks: a message of
    // only white space is refused before the index is considered.
    auto refused = run_git_operation(handle, CommitOp{"  \n"});
    EXPECT_EQ(run_error(refused), "Enter a commit message");
    EXPECT_EQ(run_error(run_git_operation(handle, CommitOp{"Add a"})),
              "Stage changes before committing");
    auto staged = run_git_operation(handle, StageOp{{"a.txt"}});
    ASSERT_TRUE(staged.result) << run_error(staged);
    ASSERT_TRUE(staged.status);
    EXPECT_EQ((*staged.status)->files[0].index_status, 'A');
    auto committed = run_git_operation(handle, CommitOp{"Add a\n\nWith a body"});
    ASSERT_TRUE(committed.result) << run_error(committed);
    // Git stores the message with one closing line feed and the log format adds another, hence two
    // at the end.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Add a\n\nWith a body\n\n");
    // The status must be taken after the commit: a snapshot kept from the staging above would
    // still list a.txt.
    ASSERT_TRUE(committed.status);
    EXPECT_TRUE((*committed.status)->files.empty());
}

TEST(RunGitOperation, UnstagingARenameUnstagesBothNames) {
    TestRepo repo;
    repo.init();
    repo.write("old.txt", "content\n");
    repo.commit_all("first");
    repo.git({"mv", "old.txt", "new.txt"});
    auto handle = repo.open();
    // Only the new name is given. In the index a rename is old.txt deleted and new.txt added, so
    // resetting new.txt alone would leave the deletion staged and the diff below would print
    // old.txt.
    auto outcome = run_git_operation(handle, UnstageOp{{"new.txt"}});
    ASSERT_TRUE(outcome.result) << run_error(outcome);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}

// Before the first commit there is no HEAD to restore index entries from, so unstaging has to work
// without one; the file then goes back to being untracked.
TEST(RunGitOperation, UnstagesOnAnUnbornBranch) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.git({"add", "a.txt"});
    auto handle = repo.open();
    auto outcome = run_git_operation(handle, UnstageOp{{"a.txt"}});
    ASSERT_TRUE(outcome.result) << run_error(outcome);
    EXPECT_TRUE((*outcome.status)->files[0].untracked);
}

TEST(RunGitOperation, CreatesAndSwitchesBranchesAndRefusesBadNames) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    auto handle = repo.open();
    for (const char* bad : {"-x", "a@{b", "two words", "a..b", "-"}) {
        EXPECT_EQ(run_error(run_git_operation(handle, CreateBranchOp{bad})), "Invalid branch name")
            << bad;
    }
    // A leading dash or "@{" is refused before git is asked; other names are git's to judge.
    for (const auto& [name, asked] :
         {std::pair{"-x", false}, {"a@{b", false}, {"-a@{", false}, {"two words", true}}) {
        testing::WrappedGit git;
        EXPECT_EQ(run_error(run_git_operation(handle, CreateBranchOp{name})),
                  "Invalid branch name");
        // Both kinds of refusal carry the same text, so only whether git was started tells them
        // apart.
        EXPECT_EQ(git.started("check-ref-format"), asked) << name;
    }
    auto created = run_git_operation(handle, CreateBranchOp{"topic"});
    ASSERT_TRUE(created.result) << run_error(created);
    // Creating a branch also switches to it.
    EXPECT_EQ((*created.status)->head, "topic");
    auto back = run_git_operation(handle, SwitchOp{{"main", false, false}});
    ASSERT_TRUE(back.result) << run_error(back);
    EXPECT_EQ((*back.status)->head, "main");
    EXPECT_EQ(run_error(run_git_operation(handle, SwitchOp{{"gone", false, false}})),
              "Branch no longer exists");
}

// A branch named by bytes that are not UTF-8 no longer stops the status: it is listed with a
// replacement character, and only what would have to name it to git refuses (switching to it,
// pushing it); committing on it and switching away work.
TEST(RunGitOperation, ABranchNameNotInUtf8IsListedAndOnlyNamingItIsRefused) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    // The byte E9 opens a three-byte UTF-8 sequence that never follows, so the name cannot be
    // decoded.
    repo.git({"branch", "caf\xe9"});
    auto handle = repo.open();
    auto status = read_repository_status(handle);
    ASSERT_TRUE(status) << status.error().to_string();
    // The replacement character stands in for the lost byte, so this text is for display only:
    // given to git, it would name a different branch. The last flag marks such an entry.
    const Branch odd{"caf\uFFFD", false, false, true};
    EXPECT_NE(std::find(status->branches.begin(), status->branches.end(), odd),
              status->branches.end());
    EXPECT_EQ(run_error(run_git_operation(handle, SwitchOp{odd})),
              "This branch name is not valid UTF-8");
    EXPECT_EQ(run_error(run_git_operation(handle, StashAndSwitchOp{odd})),
              "This branch name is not valid UTF-8");

    // Standing on it: the head shows the same way; a commit works, a push does not.
    repo.git({"remote", "add", "origin", (repo / "nowhere").string()});
    repo.git({"switch", "-q", "caf\xe9"});
    repo.write("a.txt", "b\n");
    ASSERT_TRUE(run_git_operation(handle, StageOp{{"a.txt"}}).result);
    auto committed = run_git_operation(handle, CommitOp{"On the odd branch"});
    ASSERT_TRUE(committed.result) << run_error(committed);
    ASSERT_TRUE(committed.status);
    EXPECT_EQ((*committed.status)->head, "caf\uFFFD");
    EXPECT_TRUE((*committed.status)->head_undecodable);
    // A remote is configured above, so the refusal comes from the branch name and not from having
    // nowhere to push.
    EXPECT_EQ(run_error(run_git_operation(handle, PushOp{})),
              "This branch name is not valid UTF-8");
    auto away = run_git_operation(handle, SwitchOp{{"main", false, false}});
    ASSERT_TRUE(away.result) << run_error(away);
    EXPECT_EQ((*away.status)->head, "main");
}

TEST(RunGitOperation, StashAndSwitchKeepsTheChangesInAStash) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.git({"switch", "-q", "-c", "other"});
    repo.write("a.txt", "other\n");
    repo.commit_all("other");
    repo.git({"switch", "-q", "main"});
    // The file differs between main and other, so git will not switch over this uncommitted edit.
    repo.write("a.txt", "local edit\n");
    auto handle = repo.open();
    auto refused = run_git_operation(handle, SwitchOp{{"other", false, false}});
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(classify_git_error("t", refused.result.error()).kind, GitFailureKind::LocalChanges);
    // A branch gone since it was listed is refused before anything is stashed.
    auto gone = run_git_operation(handle, StashAndSwitchOp{{"gone", false, false}});
    ASSERT_FALSE(gone.result);
    EXPECT_EQ(run_error(gone), kBranchGone);
    // A failed operation still brings back a status, which here shows that no stash was left
    // behind.
    EXPECT_TRUE((*gone.status)->stashes.empty());
    EXPECT_EQ(repo.git({"diff", "--name-only"}), "a.txt\n") << "the edit stays in place";
    auto moved = run_git_operation(handle, StashAndSwitchOp{{"other", false, false}});
    ASSERT_TRUE(moved.result) << run_error(moved);
    EXPECT_EQ((*moved.status)->head, "other");
    ASSERT_EQ((*moved.status)->stashes.size(), 1u);
    // Git puts "On main: " before the message it is given; the rest names the branch left and the
    // one entered.
    EXPECT_EQ((*moved.status)->stashes[0].message,
              "On main: Zephrin: main before switching to other");
}

TEST(RunGitOperation, PushesToTheOnlyRemoteAndStopsOnADifferentlyNamedUpstream) {
    TestRepo remote("remote");
    remote.git({"init", "-q", "--bare", "-b", "main"});
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.git({"remote", "add", "origin", remote.path().string()});
    auto handle = repo.open();
    auto pushed = run_git_operation(handle, PushOp{});
    ASSERT_TRUE(pushed.result) << run_error(pushed);
    EXPECT_EQ(remote.git({"log", "-1", "--format=%s", "main"}), "first\n");
    // The new branch tracks origin/main, so a push to its upstream would send feature to main. The
    // operation stops and hands back both names and the remote in the error's payload.
    repo.git({"switch", "-q", "-c", "feature", "--track", "origin/main"});
    auto mismatch = run_git_operation(handle, PushOp{});
    ASSERT_FALSE(mismatch.result);
    const auto* m = mismatch.result.error().find_payload<PushMismatch>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->source, "feature");
    EXPECT_EQ(m->remote, "origin");
    EXPECT_EQ(m->destination, "main");
}

// Without push configuration, a branch goes to the only remote, else to one named origin, else
// nowhere; a configured push remote is taken over all of these. A first push makes the remote
// the branch's upstream.
TEST(RunGitOperation, ThePushRemoteIsTheOnlyOneOrOriginAndAFirstPushSetsTheUpstream) {
    const struct {
        std::vector<std::string> remotes;
        std::vector<std::string> config;  // a key and its value, or none
        std::string pushed_to;            // empty: refused
    } cases[] = {
        {{"upstream"}, {}, "upstream"},
        {{"fork", "origin"}, {}, "origin"},
        {{"fork", "mirror"}, {}, ""},
        {{"fork", "origin"}, {"remote.pushDefault", "fork"}, "fork"},
        {{"fork", "mirror"}, {"branch.main.pushRemote", "mirror"}, "mirror"},
    };
    for (const auto& c : cases) {
        TestRepo repo;
        repo.init();
        repo.write("a.txt", "a\n");
        repo.commit_all("first");
        // Holds the remotes until the end of the iteration, since the push and the checks after it
        // use their directories.
        std::vector<std::unique_ptr<TestRepo>> bare;
        for (const auto& name : c.remotes) {
            bare.push_back(std::make_unique<TestRepo>(name));
            bare.back()->git({"init", "-q", "--bare", "-b", "main"});
            repo.git({"remote", "add", name, bare.back()->path().string()});
        }
        if (!c.config.empty())
            repo.git({"config", c.config[0], c.config[1]});
        auto handle = repo.open();
        auto pushed = run_git_operation(handle, PushOp{});
        if (c.pushed_to.empty()) {
            ASSERT_FALSE(pushed.result);
            EXPECT_EQ(run_error(pushed), "Configure a push remote before pushing");
            continue;
        }
        ASSERT_TRUE(pushed.result) << c.pushed_to << ": " << run_error(pushed);
        // Each remote is looked at, not just the expected one: with fork and origin and no
        // configuration, origin must hold main and fork must list nothing.
        for (size_t i = 0; i < c.remotes.size(); ++i)
            EXPECT_EQ(bare[i]->git({"for-each-ref", "--format=%(refname)"}),
                      c.remotes[i] == c.pushed_to ? "refs/heads/main\n" : "")
                << c.remotes[i];
        EXPECT_EQ(repo.git({"config", "branch.main.remote"}), c.pushed_to + "\n")
            << "the first push sets the upstream";
    }
}

// A branch pushed to another remote than its upstream's goes there under its own name.
TEST(RunGitOperation, ABranchPushedElsewhereThanItsUpstreamKeepsItsName) {
    TestRepo origin("origin"), fork("fork");
    origin.git({"init", "-q", "--bare", "-b", "main"});
    fork.git({"init", "-q", "--bare", "-b", "main"});
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.git({"remote", "add", "origin", origin.path().string()});
    repo.git({"remote", "add", "fork", fork.path().string()});
    // Creates origin/main, which the next command needs as something to track.
    repo.git({"push", "-q", "origin", "main"});
    repo.git({"switch", "-q", "-c", "feature", "--track", "origin/main"});
    // The push now goes to fork while the upstream is on origin, so the upstream's name main does
    // not apply: fork receives feature and origin keeps only main.
    repo.git({"config", "remote.pushDefault", "fork"});
    auto handle = repo.open();
    auto pushed = run_git_operation(handle, PushOp{});
    ASSERT_TRUE(pushed.result) << run_error(pushed);
    EXPECT_EQ(fork.git({"for-each-ref", "--format=%(refname)"}), "refs/heads/feature\n");
    EXPECT_EQ(origin.git({"for-each-ref", "--format=%(refname)"}), "refs/heads/main\n");
}

TEST(RunGitOperation, ACancelledOperationNeverRunsItsCommands) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    auto handle = repo.open().with_cancellation(CancellationToken());
    // Cancelled before the operation starts, so the empty index below shows that the add never
    // ran, not that it was undone.
    handle.token.cancel();
    auto outcome = run_git_operation(handle, StageOp{{"a.txt"}});
    ASSERT_FALSE(outcome.result);
    // A timeout is an interruption too, so the kind is checked and not merely the failure.
    EXPECT_EQ(find_interrupted(outcome.result.error()), GitInterrupted::Cancelled);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}

TEST(GitInit, MakesARepository) {
    zephrin::testing::TempDir dir("init");
    // Takes a folder and a token rather than a handle, as there is no repository to open yet.
    ASSERT_TRUE(git_init(dir.path(), CancellationToken()));
    EXPECT_TRUE(std::filesystem::exists(dir / ".git"));
}

}  // namespace
}  // namespace zephrin::git
