#pragma once

// The native app glue: what the UI framework does not offer about the application itself. Plain
// C entry points, called on the main thread; callbacks run on the main thread too and must stay
// valid for the rest of the process (observers are never removed).
//
// On Linux the icon is the application's window icon; wake, sleep and the session's active and
// locked state come from logind over the system D-Bus. Without D-Bus or logind the glue reports
// "awake, active, unlocked" once and stays quiet.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void zephrin_set_app_icon(void);
void zephrin_observe_system_wake(void (*callback)(void));
// The callback receives true exactly when the machine is awake, this session is the active one
// and the screen is unlocked; it is called once before this function returns.
void zephrin_observe_idle_clock(void (*callback)(bool));
// Plays a sound clip (WAV) from its beginning, cutting off the one still playing; true when
// playback started. The bytes must stay valid for the rest of the process.
bool zephrin_play_sound(const unsigned char* bytes, unsigned long length);

#ifdef __cplusplus
}
#endif
