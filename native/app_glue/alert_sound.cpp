#include "app_glue/alert_sound.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace {

using Play = bool (*)(const unsigned char*, size_t);

constexpr const char* kModuleName = "libzephrin_sound.so";

// Beside the running executable first (where an installed build keeps it), then where this
// build put it.
Play load_player() {
    std::string candidates[2];
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        if (auto slash = path.rfind('/'); slash != std::string::npos)
            candidates[0] = path.substr(0, slash + 1) + kModuleName;
    }
#ifdef ZEPHRIN_SOUND_MODULE
    candidates[1] = ZEPHRIN_SOUND_MODULE;
#endif
    for (const std::string& path : candidates) {
        if (path.empty())
            continue;
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (auto play = reinterpret_cast<Play>(::dlsym(module, "zephrin_sound_module_play")))
                return play;
            ::dlclose(module);
        }
    }
    return nullptr;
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
