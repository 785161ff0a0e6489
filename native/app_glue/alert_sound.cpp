#include "app_glue/alert_sound.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string_view>

#include "base/module_loader.h"

namespace {

using Play = bool (*)(const unsigned char*, size_t);

constexpr const char* kModuleName = "libzephrin_sound.so";

// Beside the running executable first (where an installed build keeps it), then where this
// build put it.
Play load_player() {
#ifdef ZEPHRIN_SOUND_MODULE
    constexpr std::string_view kBuildPath = ZEPHRIN_SOUND_MODULE;
#else
    constexpr std::string_view kBuildPath;
#endif
    return reinterpret_cast<Play>(
        zephrin::open_shipped_module(kModuleName, kBuildPath, "zephrin_sound_module_play").symbol);
}

}  // namespace

extern "C" bool zephrin_play_sound(const unsigned char* wav, size_t size) {
    if (!wav || size == 0)
        return false;
    // Main thread only; a module that failed to load is looked for again next time.
    static Play play = nullptr;
    if (!play)
        play = load_player();
    return play && play(wav, size);
}
