/*
 * Holds the wording of panics, log lines, menus and dialogs as constants shared by all that
 * include it. They are plain character pointers, so compare them as strings and not by address.
 */
#pragma once

// The texts of the window model, in one place.

namespace zephrin::workbench::texts {

// Used as a panic message: it names the condition that was expected to hold, so the panic means
// the opposite was found.
inline constexpr const char* kActiveWorkspaceExists = "the active workspace exists";
inline constexpr const char* kTabExists = "the tab exists";
inline constexpr const char* kDormantTabExists = "the dormant tab exists";
// Ends in a colon and a space so that the detail can be appended directly.
inline constexpr const char* kClearingInactiveChatDraft = "Clearing inactive chat draft: ";
inline constexpr const char* kUntitledTab = "New Tab";

// The new-tab menu.
inline constexpr const char* kNewChat = "Chat";
inline constexpr const char* kNewTerminal = "Terminal";
inline constexpr const char* kNewBrowser = "Browser";
inline constexpr const char* kNewFile = "File";
inline constexpr const char* kNewSimulator = "Simulator";

// The workspace appearance chooser.
inline constexpr const char* kIconAndColor = "Icon & color";
inline constexpr const char* kNoIcon = "No icon";

// The workspace dialog.
inline constexpr const char* kWorkspaceName = "Workspace Name";
// The ellipsis is one character outside ASCII, so the file has to stay UTF-8.
inline constexpr const char* kSearchFolders = "Search folders…";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kChoose = "Choose";
inline constexpr const char* kOpen = "Open";
inline constexpr const char* kHomeUnavailable = "Home directory is unavailable";
inline constexpr const char* kNotADirectory = "Choose a directory, not a file";

// The close confirmation.
inline constexpr const char* kClosePane = "Close pane?";
inline constexpr const char* kCloseTab = "Close tab?";
inline constexpr const char* kCloseWindow = "Close window?";
inline constexpr const char* kConvertPane = "Convert pane?";
inline constexpr const char* kCloseWorkspace = "Close workspace?";
inline constexpr const char* kSaveBeforeClosing = "Save changes before closing?";
inline constexpr const char* kSaveBeforeConverting = "Save changes before converting?";
inline constexpr const char* kUnsavedWillBeSaved = "Unsaved changes will be saved.";
inline constexpr const char* kClose = "Close";
inline constexpr const char* kConvert = "Convert";
inline constexpr const char* kSave = "Save";
// The apostrophe is the typographic one. A search or comparison with the plain ASCII apostrophe
// does not match this text.
inline constexpr const char* kDontSave = "Don’t Save";

}  // namespace zephrin::workbench::texts
