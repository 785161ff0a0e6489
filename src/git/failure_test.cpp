/*
 * Checks classify_git_error along its three routes: interruption payloads, the push mismatch
 * payload and phrases in plain text. The errors come from the same helpers the program uses, or
 * from bare strings for the phrase cases, so no git process is run.
 */
#include "git/failure.h"

#include <gtest/gtest.h>

#include "git/git_runner.h"

namespace zephrin::git {
namespace {

using K = GitFailureKind;

// The added context "x" shows that the payload is still found beneath it. The caller's title is
// dropped, while the output keeps the context in front.
TEST(ClassifyGitError, InterruptionsReplaceTheTitle) {
    auto cancelled = classify_git_error("Could not push commits",
                                        interrupted_error(GitInterrupted::Cancelled).context("x"));
    EXPECT_EQ(cancelled.title, "Git operation cancelled");
    EXPECT_EQ(cancelled.kind, K::Cancelled);
    EXPECT_EQ(cancelled.output, "x: Git operation cancelled");
    auto timed = classify_git_error("t", interrupted_error(GitInterrupted::TimedOut));
    EXPECT_EQ(timed.title, "Git operation timed out");
    EXPECT_EQ(timed.kind, K::TimedOut);
}

// The error's text matches no row of the phrase table, so the Branch kind can only come from the
// payload. The message is rebuilt from the three names, and the output stays the original text.
TEST(ClassifyGitError, APushMismatchIsABranchFailure) {
    auto f = classify_git_error("Could not push commits",
                                push_mismatch_error({"feature", "origin", "main"}));
    EXPECT_EQ(f.kind, K::Branch);
    EXPECT_EQ(f.title, "Could not push commits");
    EXPECT_EQ(f.message,
              "feature tracks origin/main. Push was stopped because the branch names differ. Push "
              "this branch to a same-named remote branch, or choose an explicit destination in "
              "Git.");
    EXPECT_EQ(f.output,
              "Push stopped: local branch feature tracks differently named destination "
              "origin/main");
}

// Several texts would fit two rows and so pin the order: "unmerged paths; authentication failed"
// must give Conflicts, and "Branch no longer exists" must not fall to the later "no longer exists"
// row. Mixed case in the inputs covers the lowercasing, and "x.lock" alone must not count as a
// lock.
TEST(ClassifyGitError, PhrasesDecideInTableOrder) {
    struct Case {
        const char* text;
        K kind;
        const char* message_start;
    } cases[] = {
        {"error: Your local changes would be overwritten by checkout", K::LocalChanges, "Local"},
        {"unmerged paths; authentication failed", K::Conflicts, "Resolve the conflicted"},
        {"fatal: Authentication failed for 'x'", K::Authentication, "Git could not authenticate"},
        {"Could not resolve host: example.com", K::Network, "Git could not reach"},
        {"! [rejected] main -> main (non-fast-forward)", K::Remote, "The remote has changes"},
        {"! [remote rejected] main (pre-receive hook declined)", K::Remote, "The remote rejected"},
        {"fatal: Unable to create '/r/.git/index.lock': File exists.", K::Locked, "Another Git"},
        {"the file x.lock is here", K::Other, "Git could not complete"},
        {"Author identity unknown *** Please tell me who you are.", K::Identity, "Set your Git"},
        {"error: gpg failed to sign the data", K::Signing, "Git could not sign"},
        {"fatal: a branch named 'x' already exists", K::Branch, "A branch with this name"},
        {"Invalid branch name", K::Branch, "Choose a valid branch name"},
        {"Branch no longer exists", K::Branch, "This branch no longer exists"},
        {"Cannot run Git. Install Git to use source control.", K::Other, "Git is unavailable"},
        {"Switch to a branch before pushing", K::Branch, "Check out or create"},
        {"fatal: not a git repository", K::Other, "The repository or requested item"},
        {"something else entirely", K::Other, "Git could not complete"},
    };
    // The EXPECT macros let the loop go on after a failure, so the text is printed to tell which
    // case broke.
    for (const auto& c : cases) {
        auto f = classify_git_error("Title", Error(c.text));
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_TRUE(f.message.starts_with(c.message_start)) << c.text << " -> " << f.message;
        EXPECT_EQ(f.title, "Title");
        EXPECT_EQ(f.output, c.text);
    }
}

}  // namespace
}  // namespace zephrin::git
