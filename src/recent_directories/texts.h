#pragma once

// The texts of the recent-folders store, in one place.

#include <string_view>

namespace zephrin::recent_directories::texts {

inline constexpr std::string_view kUnavailable = "Recent directories unavailable: ";
inline constexpr std::string_view kCannotSave = "Cannot save recent directory: ";
inline constexpr std::string_view kNotADirectory = "Recent path is not a directory";
inline constexpr std::string_view kNotUtf8 = "Directory path is not UTF-8";
inline constexpr std::string_view kFileName = "history.sqlite3";

}  // namespace zephrin::recent_directories::texts
