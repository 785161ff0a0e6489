/*
 * Gathers the user-visible strings of pane titles, menus, headers and the pop-out placeholder as
 * compile-time constants, shared by all files that include them. Some hold characters outside
 * ASCII, so their byte length is larger than the number of characters shown.
 */
#pragma once

// The texts panes show, in one place.

#include <string_view>

#include "app_state/pane_item_state.h"

namespace zephrin::pane_group::texts {

inline constexpr const char* kSimulatorUnavailable = "The iOS simulator needs macOS";

// Pane titles.
inline constexpr const char* kTerminal = "Terminal";
inline constexpr const char* kUntitled = "Untitled";
// The spaces are part of the text, so the parts of a title are joined without adding more.
inline constexpr const char* kTitleSeparator = " · ";
inline constexpr const char* kStaged = "Staged";
inline constexpr const char* kChanges = "Changes";
// Already ends in the separator, so what follows is appended directly; adding the title separator
// too would show it twice.
inline constexpr const char* kFilesPrefix = "Files · ";
inline constexpr const char* kBrowser = "Browser";
inline constexpr const char* kNewChat = "New Chat";
inline constexpr const char* kSearch = "Search";
inline constexpr const char* kReadOnly = "Read-only";

// Pane menus.
inline constexpr const char* kCopyConversation = "Copy Conversation";
inline constexpr const char* kCopyAllText = "Copy all text";
inline constexpr const char* kReload = "Reload";
inline constexpr const char* kDuplicatePage = "Duplicate Page";
inline constexpr const char* kPopOut = "Pop Out";
inline constexpr const char* kPinTab = "Pin Tab";
inline constexpr const char* kUnpinTab = "Unpin Tab";
inline constexpr const char* kMoveToNewTab = "Move to New Tab";
inline constexpr const char* kMoveToInactive = "Move to Inactive";
inline constexpr const char* kConvertTo = "Convert to";
inline constexpr const char* kClosePane = "Close pane";
inline constexpr const char* kCloseTab = "Close tab";
// Some of these match pane titles word for word but stay separate constants, so a menu entry can
// be reworded without changing a title.
inline constexpr const char* kConvertChat = "Chat";
inline constexpr const char* kConvertTerminal = "Terminal";
inline constexpr const char* kConvertBrowser = "Browser";
inline constexpr const char* kConvertFile = "File";

// Pane headers.
inline constexpr const char* kSave = "Save";
// Ends in the single ellipsis character, not three dots, which matters when comparing text.
inline constexpr const char* kSaving = "Saving…";
inline constexpr const char* kDiffOptions = "Diff options";
inline constexpr const char* kOpenFile = "Open file";

// The diff options menu.
inline constexpr const char* kSyncScrolling = "Sync scrolling";
inline constexpr const char* kCollapseUnchanged = "Collapse unchanged lines";
inline constexpr const char* kContextLines = "Context lines";

// The placeholder of a popped-out pane.
inline constexpr const char* kShowPopout = "Show Pop-out";
inline constexpr const char* kReturn = "Return";
// The pop-out tests find the controls by element id, not by these labels.
inline constexpr const char* kReturnToTile = "Return to Tile";

}  // namespace zephrin::pane_group::texts
