#pragma once

// The simulator bridge's C entry points. On a Mac they drive the developer tools' private
// simulator frameworks; this machine has none, so the shipped bridge answers as a Mac without
// the developer tools does: `zephrin_sim_prepare` is false and `zephrin_sim_open` gives no
// session. Behind the same entry points a fake backend serves tests only: it opens any UDID the
// test registered as booted, delivers frames of a test pattern and records the input calls. Only
// `zephrin_sim_fake_install`, which tests call, selects it.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A display frame: BGRA pixels, rows top to bottom. The callback owns one reference and gives
// it up with `zephrin_sim_frame_release`.
typedef struct ZephrinSimFrame {
    int32_t width;
    int32_t height;
    const uint8_t* bgra;
} ZephrinSimFrame;

typedef void (*ZephrinSimFrameCallback)(void* context, ZephrinSimFrame* frame);

bool zephrin_sim_prepare(const char* developer_dir);
// On failure, NULL; `error` (when given) receives a text the caller frees with free().
void* zephrin_sim_open(const char* developer_dir, const char* udid,
                       ZephrinSimFrameCallback callback, void* context, char** error);
// Stops the frames and releases the handle; no callback runs after it returns.
void zephrin_sim_close(void* session);
bool zephrin_sim_booted(void* session);
// Bit 0 input, bit 1 keyboard.
uint32_t zephrin_sim_capabilities(void* session);
void zephrin_sim_touch(void* session, int32_t phase, double x, double y, uint32_t edge);
void zephrin_sim_scroll(void* session, int32_t phase, double dx, double dy, double x, double y);
void zephrin_sim_key(void* session, uint32_t usage, bool down);
void zephrin_sim_press(void* session, int32_t button);
bool zephrin_sim_orient(void* session, uint32_t orientation);
void zephrin_sim_frame_release(ZephrinSimFrame* frame);

// ---- Device chrome and screenshots. Every call is made holding the caller's chrome lock.

// The chrome of a device type bundle, or NULL when its profile cannot be read. This machine has
// no reader for the developer tools' property lists and PDF artwork, so a readable profile gives
// a chrome without frame artwork or screen mask.
void* zephrin_sim_chrome_load(const char* bundle_path);
bool zephrin_sim_chrome_framed(void* chrome);
// The frame overlay turned by `quarter_turns` (BGRA, straight alpha; the caller frees it), and in
// `geometry` the unturned width and height and the screen as fractions of them; NULL without
// frame artwork.
uint8_t* zephrin_sim_chrome_overlay(void* chrome, int32_t quarter_turns, double geometry[6]);
void zephrin_sim_chrome_release(void* chrome);
// A PNG of the frame (mode 0 bare, 1 rounded, 2 framed), turned by `quarter_turns`; the caller
// frees it. NULL when it cannot be made; `length` is then left alone.
uint8_t* zephrin_sim_screenshot(const ZephrinSimFrame* frame, void* chrome, int32_t mode,
                                int32_t quarter_turns, intptr_t* length);

// ---- The fake backend, for tests only

// Selects the fake backend for the rest of the process (or the real answer again with false).
void zephrin_sim_fake_install(bool on);
// A booted device the fake opens, with its display size and capabilities.
void zephrin_sim_fake_add_device(const char* udid, int32_t width, int32_t height,
                                 uint32_t capabilities);
// Marks a registered device as booted or stopped (outside the application).
void zephrin_sim_fake_set_booted(const char* udid, bool booted);
// Delivers one test-pattern frame to every open session (synchronously, on the caller's thread).
void zephrin_sim_fake_emit_frames(void);
// The input calls so far, one line each ("touch 0 0.5 0.5 3"), joined by line feeds; the caller
// frees the text with free().
char* zephrin_sim_fake_calls(void);
// Open sessions of the fake.
int32_t zephrin_sim_fake_open_sessions(void);
void zephrin_sim_fake_reset(void);
// Makes `zephrin_sim_screenshot` fail (answer NULL) until the reset.
void zephrin_sim_fake_fail_screenshots(bool fail);

#ifdef __cplusplus
}
#endif
