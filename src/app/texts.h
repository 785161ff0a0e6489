#pragma once

// Every text the application shell shows or prints, in one place.

#include "document/texts.h"

namespace zephrin::app::text {

// Process entry and start sequence.
inline constexpr const char* kOpenFileLimit = "Cannot raise the open-file limit: ";
inline constexpr const char* kOpenSession = "Cannot open Zephrin session: ";
inline constexpr const char* kCrashLoggingUnavailable = "Crash logging unavailable: ";
inline constexpr const char* kWatchdogStart = "Cannot start crash watchdog: ";
inline constexpr const char* kNoShutdownHandler = "could not install shutdown handler";
inline constexpr const char* kNoShutdownThread = "could not start shutdown handler";
inline constexpr const char* kHomeUnavailable = "Home directory is unavailable";
inline constexpr const char* kNoMainWindow = "Cannot open the main window: ";
inline constexpr const char* kNoDisplay = "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
inline constexpr const char* kWindowTitle = "Zephrin";

// Single instance and activation.
inline constexpr const char* kAlreadyOwner = "This process already owns a session";
inline constexpr const char* kLockNotRegular = "Instance lock must be a regular file";
inline constexpr const char* kNotAccepting =
    "Zephrin owns this session but is not accepting activation requests";
inline constexpr const char* kCannotActivate = "Cannot activate the running Zephrin";
inline constexpr const char* kEndpointNotSocket = "Instance endpoint must be a socket";
inline constexpr const char* kCannotListen = "Cannot listen for Zephrin launches";
inline constexpr const char* kCannotReceiveActivation = "Cannot receive Zephrin activation: ";

// Bringing closed work back.
inline constexpr const char* kRecoveringClosedChat = "Recovering a closed chat: ";
inline constexpr const char* kRecoveringClosedChatPane = "Recovering a closed chat pane: ";
inline constexpr const char* kClearingInactiveChat = "Clearing inactive chat: ";
inline constexpr const char* kCannotRecoverConversation = "Couldn’t recover the conversation: ";

// Quit.
inline constexpr const char* kNoCleanupThread = "could not start cleanup thread";
inline constexpr const char* kNoAdapterUpdateThread = "failed to spawn thread: ";
inline constexpr const char* kCleanupExceededTwoSeconds =
    "Process/watcher cleanup exceeded two seconds; finishing shutdown";

// Reports.
inline constexpr const char* kReportTitle = "Zephrin 1.0.69 \u2014 ";
inline constexpr const char* kCrashBody =
    "The app exited without completing a normal shutdown. It may have crashed or been "
    "force-quit.\nSee app.log and any panic reports in this folder.";
inline constexpr const char* kCannotSavePanicReport = "Cannot save panic report: ";
inline constexpr const char* kReportNoDirectory = "Report has no directory";
inline constexpr const char* kReportNoRoot = "Report has no root";
inline constexpr const char* kCannotOpenCrashFolder = "Could not open crash folder in Finder";

// Terms acceptance.
inline constexpr const char* kTermsHeading = "Terms of Service";
inline constexpr const char* kTermsBody =
    "By choosing Agree and continue, you agree to the Terms of Service and acknowledge the "
    "Privacy Policy.";
inline constexpr const char* kTermsQuit = "Quit";
inline constexpr const char* kTermsLinkLabel = "Terms of Service";
inline constexpr const char* kPrivacyLinkLabel = "Privacy Policy";
// Where the two links lead (deployment configuration).
inline constexpr const char* kTermsAddress = "https://zephrin.dev/terms";
inline constexpr const char* kPrivacyAddress = "https://zephrin.dev/privacy";
inline constexpr const char* kTermsAccept = "Agree and continue";
inline constexpr const char* kCancel = "Cancel";

// The intro cards' frame until their own cards exist.
inline constexpr const char* kOnboardingHeading = "Welcome to Zephrin";
inline constexpr const char* kOnboardingNext = "Next";
inline constexpr const char* kOnboardingFinish = "Get started";
inline constexpr const char* kOnboardingSkip = "Skip";

// The palette's titles, as the shortcuts overlay names its modes.
inline constexpr const char* kCommandPalette = "Command Palette";
inline constexpr const char* kSearchFiles = "Search Files";
inline constexpr const char* kSwitchWorkspace = "Switch Workspace";
inline constexpr const char* kEnterPath = "Enter a file or directory path";
inline constexpr const char* kNotADirectory = "Choose a directory, not a file";

// Saving to a new file.
// Writing a new file (the documents' own texts).
using document::text::kEnterFilename;
using document::text::kChooseDirectory;
using document::text::kFileExists;
inline constexpr const char* kSaveNamePlaceholder = "Name";
// A document that could not be written before a close; the confirmation stays.
inline constexpr const char* kCannotSaveDocument = "Cannot save ";

}  // namespace zephrin::app::text
