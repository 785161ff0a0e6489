#pragma once

// The alert sound: a short WAV clip played through the desktop's sound output (Qt Multimedia over
// GStreamer). A plain C entry point, called on the main thread while the application runs.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Starts playing `wav` from its beginning (a call while it plays restarts it) and returns at once.
// False when there is no application, no clip or no sound output, or the player refused the clip.
// The bytes must stay valid for the rest of the process.
bool zephrin_play_sound(const unsigned char* wav, size_t size);

#ifdef __cplusplus
}
#endif
