#pragma once

// The texts of the tab sidebar, in one place.

namespace zephrin::tab_strip::texts {

inline constexpr const char* kNewTab = "New tab";
inline constexpr const char* kUntitled = "New Tab";
inline constexpr const char* kInactive = "Inactive";
inline constexpr const char* kFilter = "Filter tabs";

// The rail.
inline constexpr const char* kHome = "Home";
inline constexpr const char* kHistory = "History";
inline constexpr const char* kSettings = "Settings";

// The tab menu and the workspace menu (a pane kind's own entries come with its record).
inline constexpr const char* kPinTab = "Pin Tab";
inline constexpr const char* kUnpinTab = "Unpin Tab";
inline constexpr const char* kRenameTab = "Rename Tab";
inline constexpr const char* kOpenInBrowser = "Open in Browser";
inline constexpr const char* kMoveToInactive = "Move to Inactive";
inline constexpr const char* kCloseTab = "Close Tab";
inline constexpr const char* kRenameWorkspace = "Rename workspace";
inline constexpr const char* kChangeFolder = "Change folder…";
inline constexpr const char* kCloseWorkspace = "Close Workspace";

}  // namespace zephrin::tab_strip::texts
