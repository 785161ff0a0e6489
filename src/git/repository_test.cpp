#include "git/repository.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "git/commands.h"
#include "git/diff_sides.h"
#include "git/operations.h"
#include "git/test_repo.h"

namespace zephrin::git {
namespace {

using namespace std::chrono_literals;
using testing::TestRepo;
using testing::WrappedGit;

TEST(DiscoverRepository, AFolderOutsideAnyRepositoryHasNoneAndNoError) {
    zephrin::testing::TempDir outside("outside");
    auto found = discover_repository(outside.path(), CancellationToken());
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_FALSE(*found);
}

TEST(DiscoverRepository, WithoutGitSaysToInstallIt) {
    zephrin::testing::TempDir empty("nogit");
    override_git_path_for_testing(empty.path().string());
    auto found = discover_repository(empty.path(), CancellationToken());
    override_git_path_for_testing(std::nullopt);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(), "Cannot run Git. Install Git to use source control.");
    ASSERT_TRUE(found.error().cause());
    EXPECT_EQ(found.error().cause()->message(), "Cannot start Git process");
}

TEST(DiscoverRepository, ALinkedFolderSharesTheStateOfItsTarget) {
    TestRepo repo;
    repo.init();
    zephrin::testing::TempDir links("links");
    std::filesystem::create_directory_symlink(repo.path(), links / "alias");
    auto a = discover_repository(repo.path(), CancellationToken());
    auto b = discover_repository(links / "alias", CancellationToken());
    ASSERT_TRUE(a && *a && b && *b);
    EXPECT_EQ((*a)->root, (*b)->root);
    EXPECT_EQ((*a)->shared, (*b)->shared);
    EXPECT_EQ((*a)->git_dir, std::filesystem::canonical(repo / ".git"));
}

// A handle made from a live one, without running git, knows what the discovery found.
TEST(LiveRepository, KnowsTheDirectoriesOfTheHandleThatHoldsIt) {
    TestRepo repo;
    repo.init();
    const Repository held = repo.open();
    auto live = live_repository(held.root, CancellationToken());
    ASSERT_TRUE(live);
    EXPECT_EQ(live->git_dir, held.git_dir);
    EXPECT_EQ(live->common_dir, held.common_dir);
    EXPECT_EQ(live->shared, held.shared);
}

TEST(ReadRepositoryStatus, ReportsBranchFilesStashesAndFlags) {
    TestRepo repo;
    repo.init();
    auto handle = repo.open();
    auto unborn = read_repository_status(handle);
    ASSERT_TRUE(unborn) << unborn.error().to_string();
    EXPECT_EQ(unborn->head, "main");
    EXPECT_FALSE(unborn->head_oid);
    repo.write("a.txt", "one\n");
    repo.write("b.txt", "two\n");
    repo.commit_all("first");
    repo.git({"branch", "feature"});
    repo.write("a.txt", "changed\n");
    repo.git({"stash", "push", "-q", "-m", "saved work"});
    repo.write("a.txt", "staged\n");
    repo.git({"add", "a.txt"});
    repo.write("a.txt", "staged then changed\n");
    repo.write("new file.txt", "new\n");
    auto status = read_repository_status(handle);
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(status->head, "main");
    EXPECT_TRUE(status->head_oid);
    EXPECT_EQ(status->branches,
              (std::vector<Branch>{{"feature", false, false}, {"main", false, true}}));
    ASSERT_EQ(status->files.size(), 2u);
    EXPECT_EQ(status->files[0], (FileStatus{"a.txt", std::nullopt, 'M', 'M', false, false}));
    EXPECT_EQ(status->files[1], (FileStatus{"new file.txt", std::nullopt, '?', '?', true, false}));
    ASSERT_EQ(status->stashes.size(), 1u);
    EXPECT_EQ(status->stashes[0].message, "On main: saved work");
    EXPECT_FALSE(status->has_remote);
    EXPECT_FALSE(status->merging);
    EXPECT_FALSE(status->attributes_file);

    repo.git({"checkout", "-q", "--detach", "HEAD"});
    auto detached = read_repository_status(handle);
    ASSERT_TRUE(detached);
    EXPECT_TRUE(detached->detached);
    EXPECT_EQ(detached->head, detached->head_oid->substr(0, 8) + " (detached)");
}

TEST(CachedRepositoryStatus, ReusesASnapshotUntilTheGenerationMoves) {
    TestRepo repo;
    repo.init();
    auto handle = repo.open();
    ASSERT_TRUE(cached_repository_status(handle));
    ASSERT_TRUE(cached_repository_status(handle));
    EXPECT_EQ(handle.shared->status_reads.load(), 1u);
    handle.shared->status_generation.fetch_add(1);
    ASSERT_TRUE(cached_repository_status(handle));
    EXPECT_EQ(handle.shared->status_reads.load(), 2u);
}

// The snapshot a read may take at once is one read since the generation last moved: a rename
// staged right after a status read (git run in a terminal, which the panel's watch sees) is
// read anew, so the new name opened at once is compared with its old one.
TEST(FreshRepositoryStatus, IsASnapshotReadSinceTheGenerationLastMoved) {
    TestRepo repo;
    repo.init();
    repo.write("old.txt", "one\ntwo\n");
    repo.commit_all("first");
    auto handle = repo.open();
    EXPECT_EQ(fresh_repository_status(handle).get(), nullptr) << "nothing read yet";
    auto read = cached_repository_status(handle);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(fresh_repository_status(handle).get(), read->get());
    repo.git({"mv", "old.txt", "new.txt"});
    handle.shared->status_generation.fetch_add(1);
    EXPECT_EQ(fresh_repository_status(handle).get(), nullptr)
        << "a snapshot from before the rename";
    auto staged = load_diff_sides(handle, {handle.root, "new.txt", true});
    ASSERT_TRUE(staged) << staged.error().to_string();
    EXPECT_TRUE((*staged)->old_exists);
    EXPECT_EQ((*staged)->old_text, "one\ntwo\n");
    EXPECT_EQ((*staged)->new_text, "one\ntwo\n");
}

TEST(LockWithDeadline, GivesUpWhenCancelledOrPastTheDeadline) {
    TestRepo repo;
    repo.init();
    auto handle = repo.open();
    std::unique_lock held(handle.shared->operation_mutex);
    auto past = handle;
    past.deadline = SteadyClock::now() - 1ms;
    auto timed = lock_with_deadline(past, past.shared->operation_mutex);
    ASSERT_FALSE(timed);
    EXPECT_EQ(find_interrupted(timed.error()), GitInterrupted::TimedOut);
    auto cancelled = handle.with_cancellation(CancellationToken());
    cancelled.token.cancel();
    auto c = lock_with_deadline(cancelled, cancelled.shared->operation_mutex);
    ASSERT_FALSE(c);
    EXPECT_EQ(find_interrupted(c.error()), GitInterrupted::Cancelled);
}

TEST(RunGitWithInput, APassedDeadlineStartsNothing) {
    TestRepo repo;
    repo.init();
    auto handle = repo.open();
    handle.deadline = SteadyClock::now() - 1s;
    auto out = run_git(handle, {"status"});
    ASSERT_FALSE(out);
    EXPECT_EQ(find_interrupted(out.error()), GitInterrupted::TimedOut);
    EXPECT_EQ(*run_timeout(handle.with_cancellation(CancellationToken())), kRunTimeout);
}

TEST(RunGitWithPathspecs, AnEmptyListRunsNoGitAndStagesNothing) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    auto handle = repo.open();
    ASSERT_TRUE(run_git_with_pathspecs(handle, {"add", "--all"}, {}));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
    // The same through the panel's operation.
    auto outcome = run_git_operation(handle, StageOp{});
    ASSERT_TRUE(outcome.result);
    ASSERT_TRUE(outcome.status);
    EXPECT_EQ((*outcome.status)->files[0].index_status, '?');
}

TEST(RunGitWithPathspecs, RefusesPathsThatLeaveTheRepositoryBeforeGitRuns) {
    TestRepo repo;
    repo.init();
    repo.write("ok file.txt", "a\n");
    auto handle = repo.open();
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "./ok file.txt", "."}) {
        auto r = run_git_with_pathspecs(handle, {"add", "--all"}, {"ok file.txt", bad});
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().to_string(), "Invalid repository path") << bad;
    }
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
    ASSERT_TRUE(run_git_with_pathspecs(handle, {"add", "--all"}, {"ok file.txt"}));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "ok file.txt\n");
}

TEST(Commands, HeadConfigFingerprintAndPrefix) {
    TestRepo repo;
    repo.init();
    auto handle = repo.open();
    EXPECT_FALSE(*head_exists(handle));
    auto empty = staged_fingerprint(handle);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, std::string("\0\0", 2));
    EXPECT_EQ(*git_config_get(handle, "user.name"), "Test");
    EXPECT_EQ(*git_config_get(handle, "no.such-key"), std::nullopt);
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    EXPECT_TRUE(*head_exists(handle));
    auto before = *staged_fingerprint(handle);
    repo.write("a.txt", "edited\n");
    EXPECT_EQ(*staged_fingerprint(handle), before) << "an unstaged edit leaves it alone";
    repo.git({"add", "a.txt"});
    EXPECT_NE(*staged_fingerprint(handle), before);
    // A merge in progress is part of what is staged: its start changes the print.
    auto staged = *staged_fingerprint(handle);
    std::ofstream(handle.git_dir / "MERGE_HEAD") << "0123456789abcdef0123456789abcdef01234567\n";
    EXPECT_NE(*staged_fingerprint(handle), staged);
    EXPECT_EQ(strip_heads_prefix("refs/heads/refs/heads/x"), "x");
    EXPECT_EQ(strip_heads_prefix("refs/remotes/origin/x"), "refs/remotes/origin/x");
}

// The git directory and the common one are asked for side by side, not one after the other.
TEST(DiscoverRepository, AsksForTheGitDirectoryAndTheCommonOneSideBySide) {
    TestRepo repo;
    repo.init();
    WrappedGit git;
    git.wait("gitdir", "commondir");
    auto found = discover_repository(repo.path(), CancellationToken());
    ASSERT_TRUE(found && *found) << (found ? "no repository" : found.error().to_string());
    EXPECT_FALSE(git.alone("gitdir")) << "the common directory was asked for only afterwards";
    EXPECT_EQ((*found)->git_dir, std::filesystem::canonical(repo / ".git"));
    EXPECT_EQ((*found)->common_dir, std::filesystem::canonical(repo / ".git"));
}

// A folder that is the root itself has its git directories asked for beside the root, not after.
TEST(DiscoverRepository, AtTheRootAsksForTheRootAndItsDirectoriesSideBySide) {
    TestRepo repo;
    repo.init();
    WrappedGit git;
    git.wait("toplevel", "gitdir commondir");
    auto found = discover_repository(std::filesystem::canonical(repo.path()), CancellationToken());
    ASSERT_TRUE(found && *found) << (found ? "no repository" : found.error().to_string());
    EXPECT_FALSE(git.alone("toplevel")) << "the git directories were asked for only afterwards";
}

// At a root nobody holds yet, the configuration listing the status read starts with is read
// beside the root; the status read that follows takes it, a later one reads its own.
TEST(DiscoverRepository, AtAnUnheldRootReadsTheStatussConfigurationBesideTheRoot) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    WrappedGit git;
    git.wait("toplevel", "listing");
    auto found = discover_repository(std::filesystem::canonical(repo.path()), CancellationToken());
    ASSERT_TRUE(found && *found) << (found ? "no repository" : found.error().to_string());
    EXPECT_FALSE(git.alone("toplevel")) << "the configuration was read only afterwards";
    git.reset();
    auto status = cached_repository_status(**found);
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ((*status)->head, "main");
    EXPECT_FALSE(git.started("listing")) << "the status read the configuration again";
    (*found)->shared->status_generation.fetch_add(1);
    ASSERT_TRUE(cached_repository_status(**found));
    EXPECT_TRUE(git.started("listing")) << "a later status read took a listing read long before";
}

// A listing read ahead serves only the status read that follows it within moments: one read
// long before is read again, so a configuration changed meanwhile is what the status sees.
TEST(DiscoverRepository, AListingReadAheadLongBeforeIsReadAgain) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    auto found = discover_repository(std::filesystem::canonical(repo.path()), CancellationToken());
    ASSERT_TRUE(found && *found) << (found ? "no repository" : found.error().to_string());
    RepositoryShared& shared = *(*found)->shared;
    {
        std::lock_guard lock(shared.drivers_mutex);
        ASSERT_TRUE(shared.listing_ahead) << "the discovery read no listing ahead";
        shared.listing_ahead_at -= std::chrono::seconds(3);
    }
    WrappedGit git;
    ASSERT_TRUE(cached_repository_status(**found));
    EXPECT_TRUE(git.started("listing")) << "the status took a listing read long before";
}

// Whatever folder of a working tree is asked about, the handle names its root and the git
// directories of that root, a linked worktree's own one included.
TEST(DiscoverRepository, EveryFolderOfAWorkingTreeGivesItsRootsDirectories) {
    TestRepo repo;
    repo.init();
    repo.write("sub/a.txt", "a\n");
    repo.commit_all("first");
    zephrin::testing::TempDir other("linked");
    const Path linked = other / "tree";
    repo.git({"worktree", "add", "-q", linked.string()});
    const Path main_git = std::filesystem::canonical(repo / ".git");
    const Path root = std::filesystem::canonical(repo.path());
    const Path linked_root = std::filesystem::canonical(linked);
    const struct {
        Path folder, root, git_dir, common_dir;
    } cases[] = {
        {root, root, main_git, main_git},
        {root / "sub", root, main_git, main_git},
        {repo.path() / "sub" / "..", root, main_git, main_git},
        {linked_root, linked_root, main_git / "worktrees" / "tree", main_git},
        {linked_root / "sub", linked_root, main_git / "worktrees" / "tree", main_git},
    };
    for (const auto& c : cases) {
        auto found = discover_repository(c.folder, CancellationToken());
        ASSERT_TRUE(found && *found) << c.folder;
        EXPECT_EQ((*found)->root, c.root) << c.folder;
        EXPECT_EQ((*found)->git_dir, c.git_dir) << c.folder;
        EXPECT_EQ((*found)->common_dir, c.common_dir) << c.folder;
    }
}

// Asked side by side, the runs still fail as one after the other would: the root's question
// first, then the git directory's, then the common one's.
TEST(DiscoverRepository, TheFirstFailingQuestionInOrderGivesTheError) {
    TestRepo repo;
    repo.init();
    const Path root = std::filesystem::canonical(repo.path());
    WrappedGit git;
    const struct {
        std::vector<std::string> failing;
        std::string error;
    } cases[] = {
        {{"commondir", "gitdir", "toplevel"}, "toplevel refused"},
        {{"commondir", "gitdir"}, "gitdir refused"},
        {{"commondir"}, "commondir refused"},
    };
    for (const Path& folder : {root, root / ".." / root.filename()}) {
        for (const auto& c : cases) {
            git.reset();
            for (const auto& read : c.failing)
                git.fail(read);
            auto found = discover_repository(folder, CancellationToken());
            ASSERT_FALSE(found) << c.error;
            EXPECT_EQ(found.error().to_string(), c.error);
        }
    }
}

// After the configuration listing, the status's five reads run side by side; the result is that
// of the reads one after the other.
TEST(RepositoryStatus, ReadsAfterTheConfigurationRunSideBySide) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.git({"branch", "second"});
    repo.write("a.txt", "stashed\n");
    repo.git({"stash", "-q"});
    repo.write("b.txt", "new\n");
    auto handle = repo.open();
    WrappedGit git;
    git.wait("status", "for-each-ref attributes remote stash");
    auto status = read_repository_status(handle);
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_FALSE(git.alone("status")) << "the other reads waited for the status";
    EXPECT_EQ(status->head, "main");
    ASSERT_EQ(status->files.size(), 1u);
    EXPECT_EQ(status->files[0].path, "b.txt");
    ASSERT_EQ(status->branches.size(), 2u);
    EXPECT_EQ(status->stashes.size(), 1u);
    EXPECT_FALSE(status->has_remote);
    EXPECT_FALSE(status->attributes_file);
}

// The reads that run no filter do not wait for the configuration listing: they start beside it.
TEST(RepositoryStatus, ReadsThatRunNoFilterStartBesideTheConfiguration) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    auto handle = repo.open();
    // Takes the listing the discovery read ahead.
    ASSERT_TRUE(read_repository_status(handle));
    WrappedGit git;
    git.wait("listing", "for-each-ref attributes remote stash");
    auto status = read_repository_status(handle);
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_FALSE(git.alone("listing")) << "the other reads waited for the configuration";
    EXPECT_EQ(status->head, "main");
    EXPECT_EQ(status->branches.size(), 1u);
}

// The reads run together, yet a failure is reported as if they ran in order: the first failing
// read in the order configuration, status, branches, attributes, remotes, stashes gives the error.
TEST(RepositoryStatus, TheFirstFailingReadInOrderGivesTheError) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    auto handle = repo.open();
    // Takes the listing the discovery read ahead.
    ASSERT_TRUE(read_repository_status(handle));
    WrappedGit git;
    const struct {
        std::vector<std::string> failing;
        std::string error;
    } cases[] = {
        {{"stash", "status", "listing"}, "listing refused"},
        {{"stash", "status"}, "status refused"},
        {{"remote", "for-each-ref"}, "for-each-ref refused"},
        {{"stash", "attributes"}, "attributes refused"},
        {{"stash", "remote"}, "remote refused"},
        {{"stash"}, "stash refused"},
    };
    for (const auto& c : cases) {
        git.reset();
        for (const auto& read : c.failing)
            git.fail(read);
        auto status = read_repository_status(handle);
        ASSERT_FALSE(status) << c.error;
        EXPECT_EQ(status.error().to_string(), c.error);
    }
}

// Beside the files, the status tells of a configured attributes file, a remote and a merge in
// progress; without them each is unset (see ReportsBranchFilesStashesAndFlags).
TEST(ReadRepositoryStatus, ReportsTheAttributesFileARemoteAndAMergeInProgress) {
    TestRepo repo;
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.git({"config", "core.attributesFile", "/srv/shared attributes"});
    repo.git({"remote", "add", "origin", "https://example.invalid/project.git"});
    auto handle = repo.open();
    std::ofstream(handle.git_dir / "MERGE_HEAD") << repo.git({"rev-parse", "HEAD"});
    auto status = read_repository_status(handle);
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(status->attributes_file, Path("/srv/shared attributes"));
    EXPECT_TRUE(status->has_remote);
    EXPECT_TRUE(status->merging);
}

}  // namespace
}  // namespace zephrin::git
