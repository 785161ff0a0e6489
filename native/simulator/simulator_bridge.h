#pragma once

// The simulator bridge's C entry points: opening the display of a booted simulator device with a
// frame callback, its input, and the device chrome and screenshots. The steps are the bridge's own
// (capture.h, input.h, and the chrome), written over a layer in place of the developer tools'
// simulator services (services.h). This machine has none of those services, so the bridge answers
// as a developer directory without them does: `zephrin_sim_prepare` is false and
// `zephrin_sim_open` gives no session. Tests install a fake layer (test_support/fake_simulator.h).
//
// Text goes in as NUL-terminated UTF-8 borrowed for the call; text and bytes come back in memory
// of the C allocator, which the caller frees with free().

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZEPHRIN_SIM_PIXEL_FORMAT_BGRA 0x42475241u

// A display frame: a pixel buffer over the display's surface, rows top to bottom. The callback
// owns one reference and gives it up with `zephrin_sim_frame_release`.
typedef struct ZephrinSimFrame {
    int32_t width;
    int32_t height;
    int32_t bytes_per_row;
    // A four-character code; ZEPHRIN_SIM_PIXEL_FORMAT_BGRA for 32-bit little-endian BGRA.
    uint32_t pixel_format;
    const uint8_t* pixels;
} ZephrinSimFrame;

// Called on the display's capture queue, never concurrently with itself.
typedef void (*ZephrinSimFrameCallback)(void* context, ZephrinSimFrame* frame);

bool zephrin_sim_prepare(const char* developer_dir);
// On failure, NULL; `error` (when given) receives a text the caller frees with free(). The
// context stays the caller's, valid until `zephrin_sim_close` has returned.
void* zephrin_sim_open(const char* developer_dir, const char* udid,
                       ZephrinSimFrameCallback callback, void* context, char** error);
// Stops the frames and releases the handle; no callback runs after it returns. It waits for the
// capture queue, so it never runs on it (nor on the main thread).
void zephrin_sim_close(void* session);
bool zephrin_sim_booted(void* session);
// Bit 0 input, bit 1 keyboard.
uint32_t zephrin_sim_capabilities(void* session);
// Touch, scroll, key and press are queued on the session's input queue and return at once.
// Positions and deltas are fractions 0..1 of the unturned screen.
void zephrin_sim_touch(void* session, int32_t phase, double x, double y, uint32_t edge);
void zephrin_sim_scroll(void* session, int32_t phase, double dx, double dy, double x, double y);
void zephrin_sim_key(void* session, uint32_t usage, bool down);
// 0 home, 1 lock, 2 volume up, 3 volume down.
void zephrin_sim_press(void* session, int32_t button);
// Quarter turns (the low two bits); true when the device was told.
bool zephrin_sim_orient(void* session, uint32_t orientation);
void zephrin_sim_frame_release(ZephrinSimFrame* frame);

// ---- Device chrome and screenshots. Every call is made holding the caller's chrome lock.

// The chrome of a device type bundle, or NULL when its profile cannot be read.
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

#ifdef __cplusplus
}
#endif
