#pragma once

// The video view's own texts; the player's failure texts are in video/texts.h.

namespace zephrin::video_player::text {

inline constexpr const char* kLoading = "Loading…";
inline constexpr const char* kNoDuration = "–:––";
inline constexpr const char* kNotRegularVideo = "Not a regular video file";

}  // namespace zephrin::video_player::text
