#pragma once

// A simulator for tests (linked into test programs only), installed in place of the developer
// tools' services (services.h): it lists the devices a test adds, gives each a display port whose
// surface a test fills with frames of a test pattern, and records what the bridge sends it, one
// line each:
//   "mouse 1 0.5 0.25 0"    a mouse message: event type, x, y, edge
//   "button 1 1 51"         a button message: source, direction, target
//   "hid 50 12 233 1"       a HID message: target, usage page, usage, direction
//   "key 4 1"               a keyboard message: usage, direction
//   "launch P A… DEVELOPER_DIR=D"  a program started, with the developer directory it was given
//   "orient 4"              an orientation message with its value
//   "screenshot 1 0"        a screenshot asked for: mode, quarter turns

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Installs the fake for the rest of the process (or this machine's services again with false).
void zephrin_sim_fake_install(bool on);
// A booted device with a display of this size; `input` says whether a HID client can be made.
// Its display has no frame until the first `zephrin_sim_fake_emit_frames`.
void zephrin_sim_fake_add_device(const char* udid, int32_t width, int32_t height, bool input);
// Gives the device another display port, of this size, after those it has; its surface gets
// frames with the device's.
void zephrin_sim_fake_add_display(const char* udid, int32_t width, int32_t height);
// The device type bundle the device answers (none unless a test gives one).
void zephrin_sim_fake_set_device_type(const char* udid, const char* bundle_path);
// Whether the keyboard message function is found (it is, unless a test says otherwise).
void zephrin_sim_fake_set_keyboard(bool present);
// Where the device chrome bundles are looked for (a folder name ending in a separator).
void zephrin_sim_fake_set_chrome_folder(const char* folder);
// Marks a device as booted or stopped (outside the application).
void zephrin_sim_fake_set_booted(const char* udid, bool booted);
// Gives every added device a new frame of the test pattern and tells the captures, returning
// once they have delivered it.
void zephrin_sim_fake_emit_frames(void);
// What the bridge sent so far (after the work queued on the bridge's queues has run), one line
// each, joined by line feeds; the caller frees the text with free().
char* zephrin_sim_fake_calls(void);
// Displays the bridge has open (screen callbacks registered).
int32_t zephrin_sim_fake_open_sessions(void);
void zephrin_sim_fake_reset(void);
// Makes `zephrin_sim_screenshot` fail (answer NULL) until the reset.
void zephrin_sim_fake_fail_screenshots(bool fail);

#ifdef __cplusplus
}
#endif
