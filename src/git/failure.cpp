/*
 * Turns a failed git run into a title, a message, a kind and the full error text.
 * classify_git_error first asks the error for typed payloads, an interruption before a push
 * mismatch, then lowercases the whole text and walks the table from rows() until a row matches.
 * The lock test is coded inside that walk rather than in the table, and a text that nothing claims
 * gets the fallback message. push_mismatch_error and stash_switch_failed work from the other end:
 * they build errors that carry a payload next to the readable text.
 */
#include "git/failure.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "base/lowercase.h"
#include "git/git_runner.h"

namespace zephrin::git {
namespace {

// One way to recognise a failure by its text. The views point at string literals in the table, so
// a row owns no text and a phrase built at run time must not be put here.
struct Row {
    // One hit is enough. Phrases must be in lower case, because the search is case-sensitive and
    // runs on lowercased text: "Fetch first" would never match here.
    std::vector<std::string_view> any;
    GitFailureKind kind;
    std::string_view message;
    // When set, the row matches only when the text also holds one of these.
    std::vector<std::string_view> also;
};

bool contains(std::string_view text, std::string_view phrase) {
    return text.find(phrase) != std::string_view::npos;
}

// Built once, on the first call, and read in order, so an earlier row wins. "branch no longer
// exists" has to stay above the row with "no longer exists", which would otherwise claim the same
// text with kind Other. The identity row has index 6, and classify_git_error runs its lock test at
// that index, so adding or removing a row above it means changing that number too.
const std::vector<Row>& rows() {
    using K = GitFailureKind;
    static const std::vector<Row> table = {
        {{"would be overwritten by checkout", "would be overwritten by merge",
          "would be overwritten by switch"},
         K::LocalChanges,
         "Local changes would be overwritten.",
         {}},
        {{"unmerged", "unresolved conflict", "resolve your current index", "conflict (",
          "conflicts in index", "try without --index"},
         K::Conflicts,
         "Resolve the conflicted files and stage the results before continuing.",
         {}},
        {{"authentication failed", "permission denied (publickey", "could not read username",
          "could not read password", "terminal prompts disabled", "invalid username or token",
          "http basic: access denied"},
         K::Authentication,
         "Git could not authenticate with the remote. Check your Git credentials or SSH key, then "
         "try again.",
         {}},
        {{"could not resolve host", "could not resolve hostname", "failed to connect",
          "network is unreachable", "connection timed out", "connection reset", "unable to access"},
         K::Network,
         "Git could not reach the remote. Check your connection and the remote address, then try "
         "again.",
         {}},
        {{"non-fast-forward", "fetch first"},
         K::Remote,
         "The remote has changes you do not have locally. Pull and integrate those changes before "
         "pushing again.",
         {}},
        {{"[remote rejected]", "pre-receive hook declined", "protected branch", "hook declined"},
         K::Remote,
         "The remote rejected the push. Check the command output for the repository's "
         "requirements.",
         {}},
        // Row 7 is written out in `classify_git_error`: two phrases together, or a third.
        {{"please tell me who you are", "unable to auto-detect email", "author identity unknown",
          "empty ident name"},
         K::Identity,
         "Set your Git user.name and user.email before committing.",
         {}},
        {{"failed to sign", "gpg failed", "couldn't load public key", "cannot run gpg"},
         K::Signing,
         "Git could not sign the commit. Check your signing key and signing tool, then try again.",
         {}},
        {{"already checked out at", "already used by worktree"},
         K::Branch,
         "This branch is already checked out in another worktree. Open that worktree or choose "
         "another branch.",
         {}},
        {{"a branch named"},
         K::Branch,
         "A branch with this name already exists. Choose it from the branch picker or use a "
         "different name.",
         {"already exists"}},
        {{"invalid branch name", "not a valid branch name"},
         K::Branch,
         "Choose a valid branch name without spaces or Git revision syntax.",
         {}},
        {{"branch no longer exists"},
         K::Branch,
         "This branch no longer exists. Refresh Git and choose another branch.",
         {}},
        {{"stage changes before committing"},
         K::Other,
         "Stage the files you want to include, then commit again.",
         {}},
        {{"enter a commit message"}, K::Other, "Enter a commit message before committing.", {}},
        {{"cannot run git. install git"},
         K::Other,
         "Git is unavailable. Install Git and try again.",
         {}},
        {{"dubious ownership"},
         K::Other,
         "Git does not trust this repository's ownership. Verify its location and ownership before "
         "marking it safe in Git.",
         {}},
        {{"configure a push remote", "configure a git remote"},
         K::Other,
         "Configure a remote for this branch before pushing.",
         {}},
        {{"switch to a branch before pushing"},
         K::Branch,
         "Check out or create a branch before pushing.",
         {}},
        {{"no longer exists", "not a git repository"},
         K::Other,
         "The repository or requested item is no longer available. Refresh Git and try again.",
         {}},
    };
    return table;
}

constexpr std::string_view kLockedMessage =
    "Another Git operation may be running. Wait for it to finish, then try again. If this "
    "persists, check the command output.";
constexpr std::string_view kFallback =
    "Git could not complete this operation. Check the command output for details.";

// Expects text that is already lowercased. With "a branch named" in `any` and "already exists" in
// `also`, "fatal: a branch named 'x' already exists" matches, while a text with only the first
// phrase is left to later rows.
bool matches(const Row& row, std::string_view text) {
    bool any = std::any_of(row.any.begin(), row.any.end(),
                           [&](std::string_view p) { return contains(text, p); });
    if (!any)
        return false;
    return row.also.empty() || std::any_of(row.also.begin(), row.also.end(),
                                           [&](std::string_view p) { return contains(text, p); });
}

}  // namespace

Error push_mismatch_error(PushMismatch m) {
    // The names are copied into the text before m is moved into the payload, so this order must
    // stay.
    std::string text = "Push stopped: local branch " + m.source +
                       " tracks differently named destination " + m.remote + "/" + m.destination;
    // classify_git_error reads the three names back from this payload instead of parsing them out
    // of the text.
    return Error(std::move(text)).with_payload(std::move(m));
}

// Consumes the cause and puts the stash text in front of it. That prefix holds none of the table's
// phrases, so it cannot select a row by itself when the error is classified by text.
Error stash_switch_failed(Error cause) {
    return std::move(cause)
        .context(std::string(kStashSwitchFailedText))
        .with_payload(StashSwitchFailed{});
}

GitFailure classify_git_error(std::string_view title, const Error& error) {
    GitFailure failure;
    // Filled before the first branch so that each return carries the whole text, added context
    // included.
    failure.output = error.to_string();
    // Checked first because it also replaces the caller's title; once this payload is found,
    // phrases in the text have no say.
    if (auto why = find_interrupted(error)) {
        if (*why == GitInterrupted::Cancelled) {
            failure.title = std::string(kCancelledText);
            failure.message =
                "Git operation cancelled. Review the refreshed repository state before trying "
                "again.";
            failure.kind = GitFailureKind::Cancelled;
        } else {
            failure.title = std::string(kTimedOutText);
            failure.message =
                "Git or one of its helpers did not finish in time. Review the repository state "
                "before trying again.";
            failure.kind = GitFailureKind::TimedOut;
        }
        return failure;
    }
    failure.title = std::string(title);
    if (const auto* m = error.find_payload<PushMismatch>()) {
        failure.kind = GitFailureKind::Branch;
        failure.message = m->source + " tracks " + m->remote + "/" + m->destination +
                          ". Push was stopped because the branch names differ. Push this branch "
                          "to a same-named remote branch, or choose an explicit destination in "
                          "Git.";
        return failure;
    }
    // Only the search copy is lowercased, and failure.output keeps its case for display. Context
    // added to the error is part of this text and can match a row as well.
    const std::string lower = ascii_lowercase(failure.output);
    const auto& table = rows();
    // A text reaches index 6 only after rows 0 to 5 did not match, so one that names both an
    // unreachable network and a lock file is reported as Network.
    for (size_t i = 0; i < table.size(); ++i) {
        // The lock row sits between the remote rows and the identity row.
        if (i == 6 && ((contains(lower, ".lock") &&
                        (contains(lower, "file exists") || contains(lower, "unable to create"))) ||
                       contains(lower, "another git process"))) {
            // "unable to create '/r/.git/index.lock': file exists" gets here, while "the file
            // x.lock is here" lacks a second phrase and goes on to the remaining rows.
            failure.kind = GitFailureKind::Locked;
            failure.message = std::string(kLockedMessage);
            return failure;
        }
        if (matches(table[i], lower)) {
            failure.kind = table[i].kind;
            failure.message = std::string(table[i].message);
            return failure;
        }
    }
    // An empty text ends here too, since no phrase can be found in it.
    failure.kind = GitFailureKind::Other;
    failure.message = std::string(kFallback);
    return failure;
}

}  // namespace zephrin::git
