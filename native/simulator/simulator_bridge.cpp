/*
 * Turns an opaque handle into a heap-allocated session and forwards calls to the device, capture
 * or input it holds. Opening loads the frameworks, finds a booted device by its UDID, starts the
 * capture on its own queue and then tries to build the input; closing stops the capture on that
 * same queue before freeing the session. Chrome and screenshot calls need no session: they go
 * through a table of function pointers taken from a shared library on first use and kept for the
 * life of the process.
 */
#include "simulator/simulator_bridge.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "simulator/capabilities.h"
#include "simulator/capture.h"
#include "simulator/input.h"
#include "simulator/services.h"

namespace {

using namespace zephrin::sim_bridge;

constexpr const char* kServicesUnavailable = "Simulator services are unavailable in this Xcode";
constexpr const char* kNotFound = "Simulator not found";
constexpr const char* kNotRunning = "Simulator is not running";
constexpr const char* kNoDisplay = "Simulator display is unavailable";
constexpr const char* kBooted = "Booted";

// One opened display: the device, its capture and, when it could be set up, its input.
struct Session {
    std::shared_ptr<Device> device;
    std::shared_ptr<Capture> capture;
    std::shared_ptr<Input> input;
};

// The cast is unchecked, so the handle must come from `zephrin_sim_open` and not be closed yet.
// Null passes through as null, which the callers test for.
Session* session_of(void* handle) {
    return static_cast<Session*>(handle);
}

// Text as given, with invalid UTF-8 repaired rather than refused.
std::string repaired(const char* text) {
    if (!text)
        return {};
    std::string_view in(text);
    if (zephrin::utf8::is_valid(in))
        return std::string(in);
    std::string out;
    for (char32_t c : zephrin::utf8::decode_all(in))
        zephrin::utf8::append(out, c);
    return out;
}

// No value means there is no device set, which differs from a set with no devices.
// `zephrin_sim_open` reports both as a simulator that was not found.
std::optional<std::vector<std::shared_ptr<Device>>> listed_devices(Services& layer,
                                                                   const std::string& dir) {
    auto set = layer.default_device_set(dir);
    if (!set)
        return std::nullopt;
    return set->devices();
}

// The device chrome and screenshots live in a module of their own (chrome/chrome_module.cpp):
// its PDF reader and the libraries that come with it are loaded on first use, not at launch.
struct ChromeModule {
    void* (*load)(const char* bundle_path, const char* chrome_folder);
    bool (*framed)(void* chrome);
    uint8_t* (*overlay)(void* chrome, int32_t quarter_turns, double geometry[6]);
    void (*release)(void* chrome);
    uint8_t* (*screenshot)(const ZephrinSimFrame* frame, void* chrome, int32_t mode,
                           int32_t quarter_turns, intptr_t* length);
};

constexpr const char* kChromeModuleName = "libzephrin_simchrome.so";

// `F` is deduced from the field passed as `out`, so the symbol is cast to whatever type that field
// declares. Nothing checks it against the module, so a changed export needs the same change in
// `ChromeModule`.
template <typename F>
bool bind(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(handle, name));
    return out != nullptr;
}

std::optional<ChromeModule> load_chrome_module() {
    // Beside the running executable first (where an installed build keeps it), then where this
    // build put it.
    std::string candidates[2];
    char exe[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length. A failed
    // call gives -1 and leaves the first candidate empty.
    if (ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1); n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        // The slash is kept: "/opt/app/tool" becomes "/opt/app/" plus the module name.
        if (auto slash = path.rfind('/'); slash != std::string::npos)
            candidates[0] = path.substr(0, slash + 1) + kChromeModuleName;
    }
#ifdef ZEPHRIN_SIMCHROME_MODULE
    candidates[1] = ZEPHRIN_SIMCHROME_MODULE;
#endif
    for (const std::string& path : candidates) {
        if (path.empty())
            continue;
        // RTLD_NOW resolves the module's undefined functions here, so one with a missing
        // dependency fails now and the next candidate is tried, rather than failing in the middle
        // of a later call.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            continue;
        ChromeModule m{};
        // A single missing symbol rejects the library, which is closed before the next candidate
        // is tried. On success the handle stays open, because closing it would leave the pointers
        // in `m` dangling.
        if (bind(handle, "zephrin_simchrome_load", m.load) &&
            bind(handle, "zephrin_simchrome_framed", m.framed) &&
            bind(handle, "zephrin_simchrome_overlay", m.overlay) &&
            bind(handle, "zephrin_simchrome_release", m.release) &&
            bind(handle, "zephrin_simchrome_screenshot", m.screenshot))
            return m;
        ::dlclose(handle);
    }
    return std::nullopt;
}

// The module, loaded once; one that could not be loaded is looked for again next time.
const ChromeModule* chrome_module() {
    static std::mutex lock;
    static std::optional<ChromeModule> module;
    // The lock covers both the test and the load, so two first callers cannot load the module
    // twice. The returned pointer is used after the lock is dropped, which works because the table
    // is not changed once it is set.
    std::lock_guard<std::mutex> guard(lock);
    if (!module)
        module = load_chrome_module();
    return module ? &*module : nullptr;
}

}  // namespace

extern "C" {

// The frameworks are loaded before the layer is asked for its service context or device set.
// Opening repeats the loading itself, so it does not depend on this call.
bool zephrin_sim_prepare(const char* developer_dir) {
    const std::string dir = repaired(developer_dir);
    auto layer = services();
    layer->load_frameworks(framework_paths(dir));
    return layer->has_service_context() && layer->default_device_set(dir) != nullptr;
}

void* zephrin_sim_open(const char* developer_dir, const char* udid,
                       ZephrinSimFrameCallback callback, void* context, char** error) {
    // Copies the text with strdup so that the caller can free() it like other returned text.
    // `error` is written only on failure; a successful open leaves it as it was.
    auto fail = [error](const char* text) -> void* {
        if (error)
            *error = strdup(text);
        return nullptr;
    };
    const std::string dir = repaired(developer_dir);
    const std::string id = repaired(udid);
    auto layer = services();
    layer->load_frameworks(framework_paths(dir));
    if (!layer->has_service_context())
        return fail(kServicesUnavailable);
    std::shared_ptr<Device> device;
    if (auto devices = listed_devices(*layer, dir))
        for (const auto& d : *devices)
            if (d && d->udid() == id) {
                device = d;
                break;
            }
    if (!device)
        return fail(kNotFound);
    if (device->state() != kBooted)
        return fail(kNotRunning);
    auto io = device->io();
    if (!io)
        return fail(kNoDisplay);
    // Stays empty when the device names no type bundle; the capture then has no expected size to
    // choose its surface by.
    std::vector<DisplaySize> expected;
    if (auto bundle = device->device_type_bundle_path())
        expected = expected_display_sizes(*bundle);
    // The callback receives the frame together with its reference. Without a callback nobody else
    // would give that reference up, so it is released here.
    auto capture =
        std::make_shared<Capture>(layer->make_queue(kCaptureQueueLabel), std::move(io),
                                  std::move(expected), [callback, context](ZephrinSimFrame* frame) {
                                      if (callback)
                                          callback(context, frame);
                                      else
                                          zephrin_sim_frame_release(frame);
                                  });
    // Starting on the capture queue keeps it in order with the stop in `zephrin_sim_close`, and
    // sync means the start has run before the handle is returned.
    capture->queue().sync([&] { capture->start(); });
    // `device` is copied here because the session takes it on the next line. A null input does not
    // fail the open: the session still delivers frames and reports no capabilities.
    auto input = Input::create(layer->make_queue(kInputQueueLabel), device, id, dir, layer);
    return new Session{std::move(device), std::move(capture), std::move(input)};
}

void zephrin_sim_close(void* handle) {
    Session* s = session_of(handle);
    if (!s)
        return;
    // The stop waits its turn behind work already on the capture queue, and the session is deleted
    // only once it has run. Called from that queue, this would wait for itself.
    s->capture->queue().sync([capture = s->capture] { capture->stop(); });
    // Input work already queued keeps its input; the rest goes with the session.
    delete s;
}

bool zephrin_sim_booted(void* handle) {
    Session* s = session_of(handle);
    return s && s->device->state() == kBooted;
}

uint32_t zephrin_sim_capabilities(void* handle) {
    Session* s = session_of(handle);
    if (!s || !s->input)
        return 0;
    return s->input->keyboard_supported() ? 3u : 1u;
}

void zephrin_sim_touch(void* handle, int32_t phase, double x, double y, uint32_t edge) {
    if (Session* s = session_of(handle); s && s->input)
        s->input->touch(phase, x, y, edge);
}

void zephrin_sim_scroll(void* handle, int32_t phase, double dx, double dy, double x, double y) {
    // The order changes here: the C function takes the deltas first, `Input::scroll` the position
    // first. All four are doubles, so the compiler would not notice a swap.
    if (Session* s = session_of(handle); s && s->input)
        s->input->scroll(phase, x, y, dx, dy);
}

void zephrin_sim_key(void* handle, uint32_t usage, bool down) {
    if (Session* s = session_of(handle); s && s->input)
        s->input->key(usage, down);
}

void zephrin_sim_press(void* handle, int32_t button) {
    if (Session* s = session_of(handle); s && s->input)
        s->input->press(button);
}

bool zephrin_sim_orient(void* handle, uint32_t orientation) {
    Session* s = session_of(handle);
    return s && s->input && s->input->orient(orientation);
}

void* zephrin_sim_chrome_load(const char* bundle_path) {
    const ChromeModule* module = chrome_module();
    if (!module || !bundle_path)
        return nullptr;
    // Null has three causes the caller cannot tell apart: no module, no path, or a bundle the
    // module could not load.
    return module->load(bundle_path, services()->device_chrome_folder().c_str());
}

bool zephrin_sim_chrome_framed(void* chrome) {
    const ChromeModule* module = chrome_module();
    return module && chrome && module->framed(chrome);
}

uint8_t* zephrin_sim_chrome_overlay(void* chrome, int32_t quarter_turns, double geometry[6]) {
    const ChromeModule* module = chrome_module();
    return module && chrome ? module->overlay(chrome, quarter_turns, geometry) : nullptr;
}

void zephrin_sim_chrome_release(void* chrome) {
    if (const ChromeModule* module = chrome_module(); module && chrome)
        module->release(chrome);
}

uint8_t* zephrin_sim_screenshot(const ZephrinSimFrame* frame, void* chrome, int32_t mode,
                                int32_t quarter_turns, intptr_t* length) {
    // Only the low two bits count for the permission, so 5 is asked about as 1 and -1 as 3, while
    // the module gets the value unmasked. Asking first means a refusal does not load the module.
    if (!services()->screenshot_allowed(mode, quarter_turns & 3))
        return nullptr;
    const ChromeModule* module = chrome_module();
    // Unlike in the other chrome calls, a null `chrome` is passed on, since a screenshot can be
    // made without one.
    return module ? module->screenshot(frame, chrome, mode, quarter_turns, length) : nullptr;
}

}  // extern "C"
