// The system's player through its module (media_module.h), loaded on first use. Without the
// module a video cannot be played, which the player reports as it does any file it cannot play.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "base/log.h"
#include "gui/platform/qt/qt_application.h"
#include "video/frame_convert.h"
#include "video/media_module.h"
#include "video/platform_player.h"
#include "video/texts.h"

namespace zephrin::video {
namespace {

constexpr const char* kModuleName = "libzephrin_media.so";

// Beside the running executable first (where an installed build keeps it), then where this
// build put it. Main thread only; a module that failed to load is looked for again next time.
const MediaModule* media_module() {
    static const MediaModule* loaded = nullptr;
    if (loaded)
        return loaded;
    std::string candidates[2];
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        if (auto slash = path.rfind('/'); slash != std::string::npos)
            candidates[0] = path.substr(0, slash + 1) + kModuleName;
    }
#ifdef ZEPHRIN_MEDIA_MODULE
    candidates[1] = ZEPHRIN_MEDIA_MODULE;
#endif
    for (const std::string& path : candidates) {
        if (path.empty())
            continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        auto entry =
            reinterpret_cast<ZephrinMediaModuleEntry>(::dlsym(module, "zephrin_media_module"));
        if (entry && (loaded = entry(convert_picture)))
            return loaded;
        ::dlclose(module);
    }
    return nullptr;
}

// Whether sound has anywhere to go; the first time it has not, the log says that videos play
// without sound (once a process: every video would say it again).
bool sound_output_available(const MediaModule& module) {
    static std::atomic<bool> said{false};
    if (module.audio_output_available())
        return true;
    if (!said.exchange(true))
        log::warn("zephrin::video", "{}", text::kNoAudioOutput);
    return false;
}

}  // namespace

bool system_audio_output_available() {
    gui::ensure_qt_application();
    const MediaModule* module = media_module();
    return module && module->audio_output_available();
}

PlatformFactory system_player_factory() {
    return [](const std::string& path) -> Result<std::unique_ptr<PlatformPlayer>> {
        gui::ensure_qt_application();
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return Error(text::kNotMainThread);
        const MediaModule* module = media_module();
        if (!module)
            return Error(text::kCouldNotPlay);
        return std::unique_ptr<PlatformPlayer>(module->open(path, sound_output_available(*module)));
    };
}

void process_platform_events(int milliseconds) {
    gui::ensure_qt_application();
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace zephrin::video
