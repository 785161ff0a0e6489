#pragma once

// The player's own failure texts, shown by the video view exactly as they are.

namespace zephrin::video::text {

inline constexpr const char* kNotMainThread = "Video must open on the main thread";
inline constexpr const char* kInvalidPath = "Invalid video path";
inline constexpr const char* kNoVideoTrack = "This file has no video track";
inline constexpr const char* kUnsupportedSurface = "Unsupported video surface format";
inline constexpr const char* kCouldNotPlay = "Could not play this video";

// Written to the log, once, when a video plays on a machine with nowhere to send its sound.
inline constexpr const char* kNoAudioOutput =
    "No audio output could be opened: videos play without sound";

}  // namespace zephrin::video::text
