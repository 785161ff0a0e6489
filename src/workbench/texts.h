#pragma once

// The texts of the window model, in one place.

namespace zephrin::workbench::texts {

inline constexpr const char* kActiveWorkspaceExists = "the active workspace exists";
inline constexpr const char* kTabExists = "the tab exists";
inline constexpr const char* kDormantTabExists = "the dormant tab exists";
inline constexpr const char* kClearingInactiveChatDraft = "Clearing inactive chat draft: ";
inline constexpr const char* kUntitledTab = "New Tab";

}  // namespace zephrin::workbench::texts
