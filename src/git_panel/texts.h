#pragma once

// The texts of the git panel, its branch picker and its commit-message generator, in one place.

#include <string_view>

namespace zephrin::git_panel::texts {

// The change groups and what a row or a group offers.
inline constexpr const char* kConflicts = "Conflicts";
inline constexpr const char* kStagedChanges = "Staged Changes";
inline constexpr const char* kChanges = "Changes";
inline constexpr const char* kStageAll = "Stage All";
inline constexpr const char* kUnstageAll = "Unstage All";
inline constexpr const char* kMarkResolved = "Mark Resolved";
inline constexpr const char* kStage = "Stage";
inline constexpr const char* kUnstage = "Unstage";
inline constexpr const char* kApplyStash = "Apply Stash";

// The tooltip of the cancel button while an operation runs, and once it was pressed.
inline constexpr const char* kCancelStaging = "Cancel Staging";
inline constexpr const char* kCancelUnstaging = "Cancel Unstaging";
inline constexpr const char* kCancelCommit = "Cancel Commit";
inline constexpr const char* kCancelPush = "Cancel Push";
inline constexpr const char* kCancelSwitch = "Cancel Switch";
inline constexpr const char* kCancelApplyStash = "Cancel Apply Stash";
inline constexpr const char* kCancelCreateBranch = "Cancel Create Branch";
inline constexpr const char* kCancelling = "Cancelling…";

// The commit box and its menu.
inline constexpr const char* kCommitMessage = "Commit message";
inline constexpr const char* kCommit = "Commit";
inline constexpr const char* kCommitMerge = "Commit Merge";
inline constexpr const char* kCommitAndPush = "Commit & Push";
inline constexpr const char* kCommitMergeAndPush = "Commit Merge & Push";
inline constexpr const char* kPush = "Push";
inline constexpr const char* kResolveConflictsFirst = "Resolve conflicts first";
inline constexpr const char* kNoStagedChanges = "No staged changes";
inline constexpr const char* kStageToGenerate = "Stage changes to generate a commit message";

// A folder outside any repository.
inline constexpr const char* kNotARepository = "Not a Git repository";
inline constexpr const char* kInitialize = "Initialize";

// The titles of a failed operation; a branch's name follows the two that end in "to ".
inline constexpr const char* kCouldNotStage = "Could not stage changes";
inline constexpr const char* kCouldNotUnstage = "Could not unstage changes";
inline constexpr const char* kCouldNotCommit = "Could not commit changes";
inline constexpr const char* kCouldNotPush = "Could not push commits";
inline constexpr const char* kCouldNotSwitchTo = "Could not switch to ";
inline constexpr const char* kCouldNotStashAndSwitchTo = "Could not stash and switch to ";
inline constexpr const char* kCouldNotApplyStash = "Could not apply stash";
inline constexpr const char* kCouldNotCreateBranch = "Could not create branch";
inline constexpr const char* kCouldNotRefresh = "Could not refresh Git";
inline constexpr const char* kCouldNotInitialize = "Could not initialize repository";

// What a failed operation's notice says, and the recovery it offers.
inline constexpr const char* kSwitchWouldOverwrite =
    "Switching would overwrite your local changes. Stash them to switch anyway.";
inline constexpr const char* kApplyWouldOverwrite =
    "Applying this stash would overwrite your local changes. Commit or stash them first. The "
    "stash is kept.";
inline constexpr const char* kLocalChangesPrevent =
    "Local changes prevent this operation. Commit or stash them before trying again.";
inline constexpr const char* kLocalCommitsSaved = " Your local commits are still saved.";
inline constexpr const char* kStashPartlyApplied =
    "The stash could not be fully applied. Review the changed and conflicted files before "
    "continuing. The saved stash is still available.";
inline constexpr const char* kStashedButNotSwitched =
    "Your changes were saved in a stash, but Git could not finish switching branches. Use Apply "
    "Stash to recover them when ready. See command output for the switch error.";
inline constexpr const char* kStashAndSwitch = "Stash & Switch";

// The branch picker; a typed name follows "Create branch ".
inline constexpr const char* kSwitchOrCreateBranch = "Switch or create branch";
inline constexpr const char* kSearchBranches = "Search...";
inline constexpr const char* kCreateBranch = "Create branch ";
inline constexpr const char* kLocal = "Local";
inline constexpr const char* kRemote = "Remote";

// The commit-message generator and its model chooser; a model's name precedes
// kNoLongerAvailable.
inline constexpr std::string_view kChooseModelNotice = "Choose a model for commit messages";
inline constexpr std::string_view kStoppedUnexpectedly =
    "The generator stopped unexpectedly. Try again.";
inline constexpr std::string_view kNoLongerAvailable =
    " is no longer available. Choose another model.";
inline constexpr const char* kNotConnected = "Not connected";
inline constexpr const char* kConnecting = "Connecting…";
inline constexpr const char* kNoModels = "No models";
inline constexpr const char* kDefaultModel = "Default";

}  // namespace zephrin::git_panel::texts
