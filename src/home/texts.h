#pragma once

// The texts of the home page, in one place.

namespace zephrin::home::texts {

inline constexpr const char* kRunning = "Running";
inline constexpr const char* kRecent = "Recent";
inline constexpr const char* kNoAgentsRunning = "No agents running";
inline constexpr const char* kUsage = "Usage";
// Until the usage store exists the dashboard reads an empty source.
inline constexpr const char* kNoRecordedUsage = "No recorded usage";

}  // namespace zephrin::home::texts
