#pragma once

// The texts of the tab sidebar, in one place.

namespace zephrin::tab_strip::texts {

inline constexpr const char* kNewTab = "New tab";
inline constexpr const char* kUntitled = "New Tab";
inline constexpr const char* kInactive = "Inactive";
inline constexpr const char* kFilter = "Filter tabs";

}  // namespace zephrin::tab_strip::texts
