#pragma once

// Every text the application shell shows or prints, in one place.

#include "document/texts.h"

namespace zephrin::app::text {

// Bringing closed work back.
inline constexpr const char* kRecoveringClosedChat = "Recovering a closed chat: ";
inline constexpr const char* kRecoveringClosedChatPane = "Recovering a closed chat pane: ";
inline constexpr const char* kClearingInactiveChat = "Clearing inactive chat: ";
inline constexpr const char* kCannotRecoverConversation = "Couldn’t recover the conversation: ";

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

// The palette's titles, as the shortcuts overlay names its modes.
inline constexpr const char* kCommandPalette = "Command Palette";
inline constexpr const char* kSearchFiles = "Search Files";
inline constexpr const char* kSwitchWorkspace = "Switch Workspace";
inline constexpr const char* kOpenSimulator = "Open iOS Simulator";
inline constexpr const char* kEnterPath = "Enter a file or directory path";
inline constexpr const char* kNotADirectory = "Choose a directory, not a file";

// Saving to a new file.
// Writing a new file (the documents' own texts).
using document::text::kChooseDirectory;
using document::text::kEnterFilename;
using document::text::kFileExists;
inline constexpr const char* kSaveNamePlaceholder = "Name";
// A document that could not be written before a close; the confirmation stays.
inline constexpr const char* kCannotSaveDocument = "Cannot save ";

}  // namespace zephrin::app::text
