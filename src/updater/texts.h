#pragma once

namespace zephrin::updater::texts {

inline constexpr const char* kLargerThanAnnounced = "Update larger than announced";
inline constexpr const char* kDownloadDamaged = "Update download damaged";
inline constexpr const char* kSignatureInvalid = "Update signature invalid";
inline constexpr const char* kUnsafeEntry = "Update archive has an unsafe entry: ";
inline constexpr const char* kFeedTooLarge = "Release feed too large";
inline constexpr const char* kFeedInvalid = "invalid release feed";

}  // namespace zephrin::updater::texts
