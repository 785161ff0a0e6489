#include "ignore_rules/scope.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::ignore_rules {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

struct ScopeTest : ::testing::Test {
    TempDir dir{"ignore-scope"};
    ScopedEnv home{"HOME", (dir.path() / "home").string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir.path() / "xdg").string()};
    ScopedEnv no_system{"GIT_CONFIG_NOSYSTEM", "1"};
    fs::path root = dir.path() / "project";
};

// Within one folder ".ignore" speaks before ".gitignore"; a deeper folder before a higher one.
TEST_F(ScopeTest, DotIgnoreWinsOverGitignoreAndDeeperWinsOverHigher) {
    write_file(root / ".git" / "HEAD", "x");
    write_file(root / ".gitignore", "*.log\n");
    write_file(root / ".ignore", "!keep.log\n");
    write_file(root / "sub" / ".gitignore", "!*.log\n");
    const auto top = Scope::open(root);
    EXPECT_TRUE(top->ignores("a.log", EntryKind::File));
    EXPECT_EQ(top->match("keep.log", EntryKind::File).verdict(), Verdict::Kept);
    const auto sub = top->enter("sub");
    EXPECT_EQ(sub->match("a.log", EntryKind::File).verdict(), Verdict::Kept);
    EXPECT_EQ(sub->relative(), "sub");
}

// Without a repository the ignore files of every folder above the start apply, each to the paths
// below its own folder.
TEST_F(ScopeTest, FoldersAboveTheStartApplyWithoutARepository) {
    write_file(dir.path() / ".gitignore", "project/generated\n*.tmp\n");
    write_file(root / "a.txt", "x");
    const auto scope = Scope::open(root);
    EXPECT_TRUE(scope->ignores("generated", EntryKind::Folder));
    EXPECT_TRUE(scope->ignores("x.tmp", EntryKind::File));
    EXPECT_FALSE(scope->ignores("a.txt", EntryKind::File));
    EXPECT_TRUE(scope->enter("deep")->ignores("y.tmp", EntryKind::File));
}

// Without a repository the global excludes file speaks for the folder the walk starts in: an
// anchored pattern in it names a path below that folder.
TEST_F(ScopeTest, WithoutARepositoryTheGlobalExcludesAnchorAtTheStart) {
    write_file(dir.path() / "xdg" / "git" / "ignore", "/out\n");
    write_file(root / "out" / "a.txt", "x");
    write_file(root / "sub" / "out" / "b.txt", "x");
    const auto scope = Scope::open(root);
    EXPECT_TRUE(scope->ignores("out", EntryKind::Folder));
    EXPECT_FALSE(scope->enter("sub")->ignores("out", EntryKind::Folder));
}

// A repository's top ends the climb: ignore files above it are not git's and do not apply.
TEST_F(ScopeTest, IgnoreFilesAboveARepositoryDoNotApply) {
    write_file(dir.path() / ".gitignore", "*.tmp\n");
    write_file(root / ".git" / "HEAD", "x");
    write_file(root / "src" / ".gitignore", "out/\n");
    const auto scope = Scope::open(root / "src");
    EXPECT_FALSE(scope->ignores("x.tmp", EntryKind::File));
    EXPECT_TRUE(scope->ignores("out", EntryKind::Folder));
    EXPECT_EQ(scope->relative(), "src");
}

// The repository's exclude file comes after every ".gitignore", the global excludes last; the
// global file is the one core.excludesFile names, with "~/" taken from HOME.
TEST_F(ScopeTest, OutsideFilesComeLastInTheirOrder) {
    write_file(root / ".git" / "info" / "exclude", "secret\n!both\n");
    write_file(dir.path() / "home" / ".gitconfig",
               "[user]\n\tname = x\n[core]\n\texcludesFile = \"~/my ignore\" ; set\n");
    write_file(dir.path() / "home" / "my ignore", "*.bak\nboth\n");
    write_file(root / ".gitignore", "!x.bak\n");
    const auto scope = Scope::open(root);
    EXPECT_TRUE(scope->ignores("secret", EntryKind::File));
    EXPECT_TRUE(scope->ignores("y.bak", EntryKind::File));
    EXPECT_FALSE(scope->ignores("x.bak", EntryKind::File));
    const Match both = scope->match("both", EntryKind::File);
    EXPECT_EQ(both.verdict(), Verdict::Kept);
    EXPECT_EQ(both.file->source(), ".git/info/exclude");
}

// A linked worktree's ".git" file leads to the shared folder that holds "info/exclude".
TEST_F(ScopeTest, ALinkedWorktreeReadsTheSharedExcludeFile) {
    const fs::path main = dir.path() / "main";
    write_file(main / ".git" / "info" / "exclude", "shared-secret\n");
    write_file(main / ".git" / "worktrees" / "wt" / "commondir", "../..\n");
    write_file(root / ".git", "gitdir: " + (main / ".git" / "worktrees" / "wt").string() + "\n");
    EXPECT_TRUE(Scope::open(root)->ignores("shared-secret", EntryKind::File));
}

// A ".gitignore" that is a symbolic link is not read, as git refuses it; the walk goes on and the
// problem is there for the caller's log.
TEST_F(ScopeTest, ALinkedGitignoreIsNotFollowed) {
    write_file(dir.path() / "elsewhere", "*\n");
    fs::create_directories(root);
    fs::create_symlink(dir.path() / "elsewhere", root / ".gitignore");
    const auto scope = Scope::open(root);
    EXPECT_FALSE(scope->ignores("a.txt", EntryKind::File));
    ASSERT_EQ(scope->problems().size(), 1u);
}

// A folder the rules ignore takes everything below it along, and a "!" line cannot bring a path
// back out of it; the walk-style match asks only of the entry itself; "//" counts as one "/".
TEST_F(ScopeTest, CheckPathFollowsIgnoredFolders) {
    write_file(root / ".git" / "HEAD", "x");
    write_file(root / ".gitignore", "build/\n!build/keep\n");
    write_file(root / "build" / "keep", "x");
    const auto scope = Scope::open(root);
    const PathCheck check = check_path(scope, "build/keep", EntryKind::File);
    EXPECT_TRUE(check.match.ignored());
    EXPECT_EQ(check.match.rule->written, "build/");
    EXPECT_EQ(scope->enter("build")->match("keep", EntryKind::File).verdict(), Verdict::Kept);
    EXPECT_EQ(check_path(scope, "src/a", EntryKind::File).match.verdict(), Verdict::Unmatched);
    // An empty component, as in "a//b", names no folder of its own: the path is "a/b".
    write_file(root / "docs" / ".gitignore", "/drafts/*.md\n");
    EXPECT_TRUE(check_path(scope, "docs/drafts//x.md", EntryKind::File).match.ignored());
}

}  // namespace
}  // namespace zephrin::ignore_rules
