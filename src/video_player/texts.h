#pragma once

// The video view's own texts; the player's failure texts are in video/texts.h.

namespace zephrin::video_player::text {

inline constexpr const char* kLoading = "Loading…";
inline constexpr const char* kNoDuration = "–:––";
inline constexpr const char* kNotRegularVideo = "Not a regular video file";
// In the control bar while a video plays on a machine with no audio output.
inline constexpr const char* kNoSound = "No audio output: playing without sound";

}  // namespace zephrin::video_player::text
