/*
 * Holds the updater's labels, refusals and log prefixes as compile-time constants in one place;
 * the updater tests spell several of them out literally, so a changed wording has to change there
 * too.
 */
#pragma once

#include "zephrin_version.h"

namespace zephrin::updater::texts {

inline constexpr const char* kLargerThanAnnounced = "Update larger than announced";
inline constexpr const char* kDownloadDamaged = "Update download damaged";
inline constexpr const char* kSignatureInvalid = "Update signature invalid";
// The refusal an install attempt meets; kNoReleaseKey below is the label the update control shows
// for the same condition.
inline constexpr const char* kNoVerifyingKey = "Update refused: this build has no release key";
// Ends in a space because the entry's path follows, as in "unsafe entry: ../evil".
inline constexpr const char* kUnsafeEntry = "Update archive has an unsafe entry: ";
inline constexpr const char* kFeedTooLarge = "Release feed too large";
inline constexpr const char* kFeedInvalid = "invalid release feed";
inline constexpr const char* kNotNewer = "Update is not newer than this build";
inline constexpr const char* kNoInstallFolder = "Install has no folder";
inline constexpr const char* kInstallReadOnly = "Install folder is read-only";
inline constexpr const char* kVersionMismatch = "Update version mismatch";
inline constexpr const char* kNoExecutable = "Update has no executable";
// A prefix: the updater prints it directly before the error's own text, so the trailing space has
// to stay.
inline constexpr const char* kUpdateFailed = "Zephrin update failed: ";

// The update controls and the answers to a manual check.
inline constexpr const char* kUpdate = "Update";
inline constexpr const char* kRestart = "Restart";
inline constexpr const char* kChecking = "Checking for updates\u2026";
inline constexpr const char* kUpdating = "Updating\u2026";
inline constexpr const char* kRestartToUpdate = "Restart to update";
inline constexpr const char* kUpdateReadOnly = "Updates need a writable install folder";
inline constexpr const char* kNoReleaseKey = "Updates are off: this build has no release key";
inline constexpr const char* kUpToDate = "Zephrin is up to date";
// Adjacent literals are joined at compile time, which requires ZEPHRIN_VERSION to be a string
// literal.
inline constexpr const char* kCurrentVersionBody = "Version " ZEPHRIN_VERSION;
inline constexpr const char* kCouldntCheck = "Couldn't check for updates";
inline constexpr const char* kUpToDateIcon = "icons/arrow-up-circle-fill.svg";
inline constexpr const char* kFailedIcon = "icons/alert-fill.svg";
inline constexpr const char* kRestartIcon = "icons/refresh-1-line.svg";

}  // namespace zephrin::updater::texts
