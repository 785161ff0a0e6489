/*
 * Fixed texts and names for the settings code; config_test.cpp spells several messages out word
 * for word, so rewording one here means changing the test too.
 */
#pragma once

// The user-facing texts of the settings, in one place.

#include <string_view>

namespace zephrin::settings::texts {

inline constexpr std::string_view kTabSidebarWidth =
    "Tab sidebar width must be between 0 and 10000";
inline constexpr std::string_view kFileTreeWidth = "File tree width must be between 0 and 10000";
inline constexpr std::string_view kFontSizes = "Font sizes must be between 8 and 40";
inline constexpr std::string_view kNoParentDirectory = "Config has no parent directory";
inline constexpr std::string_view kConfigTooLarge = "Config exceeds 64 KiB";
// Ends in a colon and a space so that a reason can be appended directly.
inline constexpr std::string_view kSettingsUnavailable = "Settings unavailable: ";
inline constexpr std::string_view kCannotSaveSettings = "Cannot save settings";
inline constexpr std::string_view kWriterThread = "settings-writer";
inline constexpr std::string_view kConfigFileName = "config.json";

}  // namespace zephrin::settings::texts
